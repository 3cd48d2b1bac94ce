// Document signatures of e-cheques and e-bills: one signature per role, each covering the document as it stood.
// Methods still pending answer E_NOTIMPL (ComponentPending.h).
#include "KestrelComponent/Component.h"

#include "KestrelComponent/ComponentMethods.h"
#include "KestrelComponent/ComponentPending.h"

namespace kestrel {

HRESULT KestrelObject::signTrnsf(BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signDep(BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signTrnBck(BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signCncl(BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signDiscnt(BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signCnclDiscnt(BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signDrwr(LONG, BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::verifyDrwrByPart(LONG, LONG, BSTR, BSTR, LONG, LONG, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::verifyPayingBk(BSTR, BSTR, LONG, LONG, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::verifyAcptBk(BSTR, BSTR, LONG, LONG, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::verifyGrntBk(BSTR, BSTR, LONG, LONG, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::verifyVisaBk(BSTR, BSTR, LONG, LONG, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::countDrwr(LONG, BSTR, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::getSignCert(BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::getSignTimestamp(BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::verifyWdlBk(BSTR, BSTR, LONG, LONG, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::verifyAllDrwr(BSTR, BSTR, LONG, LONG, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signTrnsfEx(BSTR, BSTR, LONG, LONG, BSTR, BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signDepEx(BSTR, BSTR, LONG, LONG, BSTR, BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signTrnBckEx(BSTR, BSTR, LONG, LONG, BSTR, BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signCnclEx(BSTR, BSTR, LONG, LONG, BSTR, BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signDiscntEx(BSTR, BSTR, LONG, LONG, BSTR, BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signCnclDiscntEx(BSTR, BSTR, LONG, LONG, BSTR, BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signDrwrEx(LONG, BSTR, BSTR, LONG, LONG, BSTR, BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signDrwrUpdate(LONG, BSTR, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signDepUpdate(BSTR, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signTrnsfUpdate(BSTR, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signTrnBckUpdate(BSTR, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signCnclUpdate(BSTR, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signDiscntUpdate(BSTR, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::signCnclDiscntUpdate(BSTR, BSTR* result) {
  return notImplemented(result);
}

}  // namespace kestrel
