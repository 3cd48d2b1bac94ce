// Keys and files: PKCS#12 export and password change, signing with a PKCS#12 file, moving one to a token, registering certificates, and files the user picks.
#include "KestrelComponent/Component.h"

#include <openssl/x509v3.h>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/BoundedFile.h"
#include "KestrelComponent/ComponentMethods.h"
#include "KestrelComponent/FileChooser.h"
#include "KestrelComponent/HashAlgorithm.h"
#include "KestrelComponent/PinPrompt.h"
#include "KestrelComponent/Pkcs12File.h"
#include "KestrelComponent/Pkcs12Import.h"
#include "KestrelComponent/UserFiles.h"

namespace kestrel {
namespace {

// CAPIPFXSign's iFlags bit: bData is Base64 of the bytes to sign.
constexpr int32_t kPfxDataBase64 = 0x10;

bool keyUsageFits(X509* certificate, int32_t wanted) {
  if (wanted == 0) return true;
  uint32_t usage = X509_get_key_usage(certificate);  // all bits when the extension is absent
  uint32_t bits = static_cast<uint32_t>(wanted) & 0xFFFFu;
  return (usage & bits) == bits;
}

// A PKCS#12 file a page names, opened with its password.
Status openPkcs12File(const std::string& path, const std::string& password, Identity* identity) {
  if (path.empty()) return kInvalidParameter;
  SecretText content;
  if (!readBoundedFile(path, kMaxPkcs12FileBytes, &content)) return kFileError;
  return openPkcs12(content.value(), password, identity);
}

}  // namespace

Status KestrelObject::openStoreIdentity(const Selection& selection, const std::string& password, Identity* identity) {
  Status status = openIdentity(selection, password, identity);
  // The password for the new file is not the one the identity was imported
  // with: ask for that one (an empty PIN makes openIdentity ask).
  if (status.code == kWrongPin && !password.empty()) status = openIdentity(selection, std::string(), identity);
  return status;
}

HRESULT KestrelObject::CAPIExportPKCS12(BSTR strSubject, LONG, LONG iKeyUsage, BSTR strPassword, BSTR strFilePath,
                                        BSTR strFileName, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    Arguments args;
    Selection selection;
    selection.subject = args.text(strSubject);
    selection.keyUsage = iKeyUsage;
    std::string folder = args.text(strFilePath);
    std::string name = args.text(strFileName);
    SecretText password;
    if (!utf8FromBstr(strPassword, &password) || !args.valid()) return kInvalidParameter;
    // A blank subject would pick nearly any identity; a key is never written unprotected.
    if (blank(selection.subject) || password.value().empty()) return kInvalidParameter;
    selection.provider = kSoftwareProviderName;
    if (providers().find(selection).empty()) {
      Selection anywhere = selection;
      anywhere.provider.clear();
      // A token's key never leaves the token.
      return providers().find(anywhere).empty() ? kCertNotFound : kNotSupported;
    }
    // The place is checked before anyone is asked for a password.
    Status status = checkNewUserFile(folder, name);
    if (!status.ok()) return status;
    Identity identity;
    status = openStoreIdentity(selection, password.value(), &identity);
    if (!status.ok()) return status;
    return exportPkcs12(identity, password.value(), folder, name);
  });
}

HRESULT KestrelObject::CAPIChangeP12Pwd(BSTR strPFXFilepath, BSTR strOldPwd, BSTR strNewPwd, LONG, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    Arguments args;
    std::string path = args.text(strPFXFilepath);
    SecretText oldPassword, newPassword;
    if (!utf8FromBstr(strOldPwd, &oldPassword) || !utf8FromBstr(strNewPwd, &newPassword) || !args.valid())
      return kInvalidParameter;
    return changePkcs12Password(path, oldPassword.value(), newPassword.value());
  });
}

HRESULT KestrelObject::CAPIPFXSign(BSTR sPFXfilepath, BSTR strPasswd, BSTR bData, LONG iFlags, LONG iKeyUsage,
                                   BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    // Like CAPISign: the kept identity is replaced, or gone after a failure.
    session_.clear();
    Arguments args;
    std::string path = args.text(sPFXfilepath);
    SecretText password, data;
    if (!utf8FromBstr(strPasswd, &password) || !utf8FromBstr(bData, &data) || !args.valid() || path.empty())
      return kInvalidParameter;
    const EVP_MD* digest = digestByName(settings_.hashAlgorithm);
    if (digest == nullptr) return kNotSupported;
    SecretText bytes;
    if (iFlags & kPfxDataBase64) {
      bytes.value().reserve(data.value().size());
      if (!base64Decode(data.value(), &bytes.value())) return kInvalidParameter;
    } else {
      bytes.value().swap(data.value());
    }
    auto identity = std::make_unique<Identity>();
    Status status = openPkcs12File(path, password.value(), identity.get());
    if (!status.ok()) return status;
    if (!keyUsageFits(identity->certificate.get(), iKeyUsage)) return kKeyUsageMismatch;
    return session_.sign(std::move(identity), bytes.value(), digest, iFlags, out);
  });
}

HRESULT KestrelObject::CAPIPFXImportSC(BSTR sPFXfilepath, BSTR strPasswd, BSTR strCSP, LONG, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    Arguments args;
    std::string path = args.text(sPFXfilepath);
    std::string token = args.text(strCSP);
    SecretText password;
    if (!utf8FromBstr(strPasswd, &password) || !args.valid() || path.empty() || blank(token))
      return kInvalidParameter;
    Identity identity;
    Status status = openPkcs12File(path, password.value(), &identity);
    if (!status.ok()) return status;
    // A token logged in by an earlier call needs no PIN; otherwise the user gives it.
    status = providers().storeOnToken(token, identity, std::string());
    if (status.code != kWrongPin) return status;
    PinRequest request;
    request.title = "KESTREL";
    request.description = "Enter the PIN of " + token + " to store the certificate " +
                          nameText(X509_get_subject_name(identity.certificate.get())) + " on it.";
    request.prompt = "PIN:";
    SecretText pin;
    status = askPin(request, &pin);
    if (!status.ok()) return status;
    return providers().storeOnToken(token, identity, pin.value());
  });
}

HRESULT KestrelObject::CAPIRegisterCertificate(BSTR strProvider, LONG iDisableFlag, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    Arguments args;
    std::string provider = args.text(strProvider);
    if (!args.valid() || blank(provider)) return kInvalidParameter;
    if (iDisableFlag != 0) return providers().unregisterToken(provider);
    return providers().registerToken(provider);
  });
}

HRESULT KestrelObject::CAPIUnRegisterCertificate(BSTR strProvider, LONG, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    Arguments args;
    std::string provider = args.text(strProvider);
    if (!args.valid() || blank(provider)) return kInvalidParameter;
    return providers().unregisterToken(provider);
  });
}

HRESULT KestrelObject::CAPI_GetFilePath(BSTR title, BSTR typeDesc, BSTR fileType, BSTR initPath, BSTR initFile,
                                        BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    pickedFile_.forget();
    Arguments args;
    FileRequest request;
    request.title = args.text(title);
    request.typeDesc = args.text(typeDesc);
    request.fileType = args.text(fileType);
    request.initPath = args.text(initPath);
    request.initFile = args.text(initFile);
    if (!args.valid()) return kInvalidParameter;
    Status status = chooseFile(request, out);
    if (status.ok()) pickedFile_.remember(*out);
    return status;
  });
}

HRESULT KestrelObject::CAPI_ReadFile(BSTR strFilePath, LONG Flags, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    Arguments args;
    std::string path = args.text(strFilePath);
    if (!args.valid()) return kInvalidParameter;
    return pickedFile_.read(path, Flags, out);
  });
}

}  // namespace kestrel
