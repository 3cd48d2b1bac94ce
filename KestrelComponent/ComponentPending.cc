// Methods the component does not offer yet: they answer E_NOTIMPL, with their
// output cleared so a caller never frees an undefined value.
#include "KestrelComponent/Component.h"

namespace kestrel {
namespace {

// Overload for text outputs: a non-null out pointer is set to a null BSTR, which SysFreeString
// accepts without effect. A null pointer is skipped, so the caller still gets E_NOTIMPL and not
// E_POINTER.
HRESULT notImplemented(BSTR* result) {
  if (result != nullptr) *result = nullptr;
  return E_NOTIMPL;
}

// Overload for number outputs. Overload resolution on the type of result picks it for every LONG*
// method below, which then reads 0 alongside E_NOTIMPL.
HRESULT notImplemented(LONG* result) {
  if (result != nullptr) *result = 0;
  return E_NOTIMPL;
}

}  // namespace

// The input arguments are unnamed and never read; the only memory touched is the out parameter,
// through the BSTR or LONG overload chosen by its type.
HRESULT KestrelObject::Init(BSTR, BSTR, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::GetServerAuth(BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::VerifyServerResponse(BSTR, LONG* result) {
  return notImplemented(result);
}

// Text-producing methods like this one hand back a null BSTR with E_NOTIMPL whatever XML, PIN or
// flag values were passed.
HRESULT KestrelObject::KESTRELIFXSign(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

// Only the LONG out parameter is written. The inputs, including the ones named like a password,
// are neither read nor kept.
HRESULT KestrelObject::CAPIExportPKCS12(BSTR, LONG, LONG, BSTR, BSTR, BSTR, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPIRegisterCertificate(BSTR, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPIMultiSignInit(BSTR, LONG, LONG* result) {
  return notImplemented(result);
}

// There is no out parameter here, so nothing needs clearing and E_NOTIMPL is returned directly.
HRESULT KestrelObject::CAPIMultiSignEnd(LONG) {
  return E_NOTIMPL;
}

HRESULT KestrelObject::CAPIPFXImportSC(BSTR, BSTR, BSTR, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPIChangeP12Pwd(BSTR, BSTR, BSTR, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPIPFXSign(BSTR, BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPIUnRegisterCertificate(BSTR, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::KESTRELIFXVerify(BSTR, BSTR, LONG, LONG, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::KESTRELSignTemplate(BSTR, BSTR, BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

// The wider Ex form behaves exactly like the shorter one: the extra reader and list arguments
// change nothing.
HRESULT KestrelObject::KESTRELIFXSignEx(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, LONG, LONG, BSTR, BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::KESTRELSignTemplateEx(BSTR, BSTR, BSTR, BSTR, LONG, LONG, BSTR, BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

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

// Number-producing verification methods leave *result at 0 together with E_NOTIMPL, so the
// HRESULT, not the number, tells the caller that nothing was checked.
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

// No signing context is consulted, so this answers the same before or after any signing call.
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

// The Update forms need no earlier context: they fail the same way whether or not an initial
// signing call was made.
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

// Thirteen parameters, but the result is only ever 0 and E_NOTIMPL.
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

// Takes only the out parameter; with a null pointer it still reports E_NOTIMPL.
HRESULT KestrelObject::MultiSignFinal(LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::KESTRELIFXSignUpdate(BSTR, BSTR, BSTR, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::KESTRELIFXGetCertificate(BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::DetectToken(BSTR, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPIPureSignUpdate(BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

// The path arguments are never opened or examined; the result is a null BSTR.
HRESULT KestrelObject::CAPI_GetFilePath(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR* result) {
  return notImplemented(result);
}

// No file is read: the BSTR out is cleared and E_NOTIMPL returned.
HRESULT KestrelObject::CAPI_ReadFile(BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

}  // namespace kestrel
