// XML signatures: KESTRELIFXSign and its forms, signature templates, verification.
// Methods still pending answer E_NOTIMPL (ComponentPending.h).
#include "KestrelComponent/Component.h"

#include "KestrelComponent/ComponentMethods.h"
#include "KestrelComponent/ComponentPending.h"

namespace kestrel {

HRESULT KestrelObject::KESTRELIFXSign(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::KESTRELIFXVerify(BSTR, BSTR, LONG, LONG, LONG, LONG* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::KESTRELSignTemplate(BSTR, BSTR, BSTR, BSTR, LONG, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::KESTRELIFXSignEx(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, LONG, LONG, BSTR, BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::KESTRELSignTemplateEx(BSTR, BSTR, BSTR, BSTR, LONG, LONG, BSTR, BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::KESTRELIFXSignUpdate(BSTR, BSTR, BSTR, BSTR* result) {
  return notImplemented(result);
}

HRESULT KestrelObject::KESTRELIFXGetCertificate(BSTR, LONG, BSTR* result) {
  return notImplemented(result);
}

}  // namespace kestrel
