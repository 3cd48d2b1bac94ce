// Keys and files: PKCS#12 export and password change, signing with a PKCS#12 file, moving one to a token, registering certificates, and files the user picks.
// Methods still pending answer E_NOTIMPL (ComponentPending.h).
#include "KestrelComponent/Component.h"

#include "KestrelComponent/ComponentMethods.h"
#include "KestrelComponent/ComponentPending.h"

namespace kestrel {

HRESULT KestrelObject::CAPIExportPKCS12(BSTR, LONG, LONG, BSTR, BSTR, BSTR, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPIRegisterCertificate(BSTR, LONG, LONG* result) {
  return notImplemented(result);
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

HRESULT KestrelObject::CAPI_GetFilePath(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::CAPI_ReadFile(BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

}  // namespace kestrel
