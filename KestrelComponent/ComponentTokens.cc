// Several signatures on one PIN, raw signatures, token presence and replugging, and the session settings Init, GetServerAuth and VerifyServerResponse.
// Methods still pending answer E_NOTIMPL (ComponentPending.h).
#include "KestrelComponent/Component.h"

#include "KestrelComponent/ComponentMethods.h"
#include "KestrelComponent/ComponentPending.h"

namespace kestrel {

HRESULT KestrelObject::Init(BSTR, BSTR, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::GetServerAuth(BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::VerifyServerResponse(BSTR, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPIMultiSignInit(BSTR, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPIMultiSignEnd(LONG) {
  return E_NOTIMPL;
}

HRESULT KestrelObject::CAPIPureSignEx(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, LONG, LONG, LONG, BSTR, BSTR, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPIGetRtnSignature(BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPIGetRtnCert(BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::DetectReplug(BSTR, LONG, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::DetectReplugEx(BSTR, LONG, BSTR, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::MultiSignInit(BSTR, BSTR, BSTR, BSTR, LONG, LONG, BSTR, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::MultiSignFinal(LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::DetectToken(BSTR, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPIPureSignUpdate(BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

}  // namespace kestrel
