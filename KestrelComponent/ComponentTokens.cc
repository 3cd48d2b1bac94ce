// Several signatures on one PIN, raw signatures, token presence and replugging, and the session settings Init, GetServerAuth and VerifyServerResponse.
// Methods still pending answer E_NOTIMPL (ComponentPending.h).
#include "KestrelComponent/Component.h"

#include "KestrelComponent/ComponentMethods.h"
#include "KestrelComponent/ComponentPending.h"
#include "KestrelComponent/PinPrompt.h"

namespace kestrel {

Status KestrelObject::openIdentity(const Selection& selection, const std::string& pin, Identity* identity) {
  ErrorCode code = providers().open(selection, pin, identity);
  if (code != kWrongPin || !pin.empty()) return code;
  PinRequest request;
  request.title = "KESTREL";
  request.description = selection.provider.empty() ? "Enter the PIN of the signing key." :
                                                     "Enter the PIN of " + selection.provider + ".";
  request.prompt = "PIN:";
  SecretText asked;
  Status status = askPin(request, &asked);
  if (!status.ok()) return status;
  return providers().open(selection, asked.value(), identity);
}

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
