/*
 * Core of the KestrelObject COM object: reference counting, QueryInterface, the seven properties,
 * the error getters, CMS signing and verification, enrolment, certificate fields, envelope and
 * password encryption, PEM coding and store queries. Each interface method wraps its body in
 * guarded, textMethod, codeMethod or statusMethod. Text arguments go through one Arguments
 * collector whose valid() is checked once, after every text has been read. settings_ supplies the
 * hash algorithm and the enrolment options. session_ keeps the identity from the last sign for
 * CAPISignUpdate and CAPIDecrypt, and CAPIVerify leaves its signer in verifiedSigner_ and
 * verifiedSignerInfo_ for the two GetVerifyRtn getters.
 */
#include "KestrelComponent/Component.h"

#include "KestrelComponent/ComponentMethods.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <new>
#include <string_view>
#include <vector>

#include "KestrelComponent/BinaryText.h"
#include "KestrelComponent/BstrText.h"
#include "KestrelComponent/CertificateFields.h"
#include "KestrelComponent/CertificateRequest.h"
#include "KestrelComponent/CertificateText.h"
#include "KestrelComponent/CmsEnvelope.h"
#include "KestrelComponent/CmsVerify.h"
#include "KestrelComponent/DataEncoding.h"
#include "KestrelComponent/PasswordCipher.h"
#include "KestrelComponent/HashAlgorithm.h"
#include "KestrelComponent/PemCodec.h"
#include "KestrelComponent/Pkcs12Import.h"
#include "KestrelComponent/ProviderQueries.h"
#include "KestrelComponent/Secret.h"
#include "KestrelComponent/SharedProviders.h"
#include "KestrelComponent/TokenUseLock.h"

namespace kestrel {
namespace {

// Objects constructed minus objects destroyed, read through liveObjects; being atomic, counts from
// different threads never race.
std::atomic<long> liveObjectCount{0};

// Lets a unique_ptr own a SAFEARRAY, so ListReaders destroys a partly filled array when it returns
// early or throws before handing it out.
struct ArrayDeleter {
  void operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }
};

}  // namespace

KestrelObject::KestrelObject() { ++liveObjectCount; }

KestrelObject::~KestrelObject() {
  // The kept key goes before the providers that may back it.
  session_.clear();
  // Only this object's share is dropped; another holder of the shared_ptr keeps the providers
  // alive.
  providers_.reset();
  // Decremented last, so liveObjects reaches zero only after the members above are released.
  --liveObjectCount;
}

long KestrelObject::liveObjects() { return liveObjectCount.load(); }

// The result of sharedProviders() is kept after the first call and reused. A method that never
// calls providers() never asks for it.
Providers& KestrelObject::providers() {
  if (!providers_) providers_ = sharedProviders();
  return *providers_;
}

// ---- IUnknown and IDispatch ----

HRESULT KestrelObject::QueryInterface(REFIID iid, void** object) {
  // Checked before anything else, so a null out pointer never gets a value written through it.
  if (object == nullptr) return E_POINTER;
  // All three interface IDs give back the same pointer, because IKestrelComponent derives from
  // IDispatch and so from IUnknown.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IKestrelComponent) {
    *object = static_cast<IKestrelComponent*>(this);
    // Every successful QueryInterface hands the caller its own reference, which it must Release.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// references_ starts at 1, so the creator holds the first reference without an AddRef.
ULONG KestrelObject::AddRef() { return ++references_; }

ULONG KestrelObject::Release() {
  // The decremented value is kept in a local because once delete this has run, references_ can no
  // longer be read.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT KestrelObject::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT KestrelObject::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT KestrelObject::GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT KestrelObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// ---- Properties ----

namespace {

// Nulls *out first so that any failure, including one inside the guard, leaves a null BSTR.
// guarded is a member template, so callers pass a lambda that forwards to it.
template <class Guard>
HRESULT getText(Guard&& guard, const std::string& value, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return guard([&]() -> HRESULT {
    *out = newBstr(value);
    return S_OK;
  });
}

// Copies the value out with no guard of its own; callers run it inside guarded.
HRESULT getNumber(int32_t value, LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

// The getter copies the stored UTF-8 into a new BSTR. The putter returns S_OK even for text that
// is not valid UTF-8: it then keeps the old value and records kInvalidParameter for GetErrorCode.
#define KESTREL_TEXT_PROPERTY(Name, field)                                                   \
  HRESULT KestrelObject::get_##Name(BSTR* value) {                                         \
    return getText([this](auto&& body) { return guarded(body); }, settings_.field, value); \
  }                                                                                        \
  HRESULT KestrelObject::put_##Name(BSTR value) {                                          \
    return guarded([&]() -> HRESULT {                                                      \
      std::string text;                                                                    \
      if (utf8FromBstr(value, &text))                                                      \
        settings_.field = std::move(text);                                                 \
      else                                                                                 \
        errors_.record(kInvalidParameter);                                                 \
      return S_OK;                                                                         \
    });                                                                                    \
  }

// Numbers are stored as given, with no range check; the settings comments say which ones affect
// anything.
#define KESTREL_NUMBER_PROPERTY(Name, field)                                              \
  HRESULT KestrelObject::get_##Name(LONG* value) {                                      \
    return guarded([&]() -> HRESULT { return getNumber(settings_.field, value); });     \
  }                                                                                     \
  HRESULT KestrelObject::put_##Name(LONG value) {                                       \
    return guarded([&]() -> HRESULT {                                                   \
      settings_.field = value;                                                          \
      return S_OK;                                                                      \
    });                                                                                 \
  }

// These seven lines define the fourteen get_ and put_ methods.
KESTREL_TEXT_PROPERTY(HashAlgorithm, hashAlgorithm)
KESTREL_NUMBER_PROPERTY(providerType, providerType)
KESTREL_TEXT_PROPERTY(providerName, providerName)
KESTREL_NUMBER_PROPERTY(KeySpec, keySpec)
KESTREL_NUMBER_PROPERTY(GenKeyFlags, genKeyFlags)
KESTREL_NUMBER_PROPERTY(DeleteRequestCert, deleteRequestCert)
KESTREL_NUMBER_PROPERTY(WriteCertToCSP, writeCertToCsp)

#undef KESTREL_TEXT_PROPERTY
#undef KESTREL_NUMBER_PROPERTY

// ---- Error state, version, session settings ----

HRESULT KestrelObject::GetErrorCode(LONG* result) {
  return guarded([&]() -> HRESULT { return getNumber(errors_.code, result); });
}

// Same answer as GetErrorCode: both read errors_.code.
HRESULT KestrelObject::getLastError(LONG* result) {
  return guarded([&]() -> HRESULT { return getNumber(errors_.code, result); });
}

HRESULT KestrelObject::GetErrorReference(LONG* result) {
  return guarded([&]() -> HRESULT { return getNumber(errors_.reference, result); });
}

HRESULT KestrelObject::GetErrorSignature(LONG* result) {
  return guarded([&]() -> HRESULT { return getNumber(errors_.signature, result); });
}

// The flag is ignored; the answer is always kComponentVersion.
HRESULT KestrelObject::GetVersion(LONG, BSTR* result) {
  return getText([this](auto&& body) { return guarded(body); }, kComponentVersion, result);
}

HRESULT KestrelObject::SetCodePage(LONG codepage) {
  return guarded([&]() -> HRESULT {
    // Only stored; nothing in this file reads codePage back.
    settings_.codePage = codepage;
    return S_OK;
  });
}

HRESULT KestrelObject::ShowDebugMessage(LONG bShow) {
  return guarded([&]() -> HRESULT {
    settings_.showDebugMessage = bShow;
    return S_OK;
  });
}

// ---- Signing ----

Status KestrelObject::sign(BSTR data, BSTR encoding, BSTR subject, BSTR issuer, BSTR provider, BSTR pin,
                           LONG flags, LONG keyUsage, BSTR readerName, BSTR readerNames, std::string* base64) {
  // Cleared first, so a call that fails leaves no identity from an earlier sign for CAPISignUpdate
  // or CAPIDecrypt.
  session_.clear();
  Arguments args;
  // signingSelection receives args, and args.valid() is tested only after it and the encoding text
  // have been read, so any bad BSTR among them makes the call fail with kInvalidParameter.
  Selection selection = signingSelection(args, subject, issuer, provider, keyUsage, readerName, readerNames);
  std::string encodingName = args.text(encoding);
  SecretText pinText;
  if (!utf8FromBstr(pin, &pinText) || !args.valid()) return kInvalidParameter;
  // The digest is resolved before the data is decoded or the key opened, so an unknown
  // HashAlgorithm fails with kNotSupported and never reaches a PIN dialog.
  const EVP_MD* digest = digestByName(settings_.hashAlgorithm);
  if (digest == nullptr) return kNotSupported;
  SecretText bytes;
  Status status = encodedBytes(data, encodingName, &bytes);
  if (!status.ok()) return status;
  auto identity = std::make_unique<Identity>();
  // An empty PIN may bring up the PIN dialog. Without an answer the status is kCancelled and the
  // session stays empty.
  status = openIdentity(selection, pinText.value(), identity.get());
  if (!status.ok()) return status;
  // The identity's ownership moves into session_, where the later update calls find it.
  return session_.sign(std::move(identity), bytes.value(), digest, flags, base64);
}

HRESULT KestrelObject::CAPISign(BSTR bData, BSTR bEncoding, BSTR bSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN,
                                LONG iFlags, LONG iKeyUsage, LONG, BSTR* result) {
  // No reader names are given, and the replug time is ignored.
  return textMethod(result, [&](std::string* out) {
    return sign(bData, bEncoding, bSubject, bIssuer, bProvider, bPIN, iFlags, iKeyUsage, nullptr, nullptr, out);
  });
}

HRESULT KestrelObject::CAPISignEx(BSTR bData, BSTR bEncoding, BSTR bSubject, BSTR bIssuer, BSTR bProvider,
                                  BSTR bPIN, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList,
                                  LONG, BSTR* result) {
  return textMethod(result, [&](std::string* out) {
    return sign(bData, bEncoding, bSubject, bIssuer, bProvider, bPIN, iFlags, iKeyUsage, bReaderName,
                bAdvReaderList, out);
  });
}

HRESULT KestrelObject::CAPISignUpdate(BSTR bData, BSTR bEncoding, LONG iFlags, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    // Needs an identity still kept by an earlier CAPISign or CAPISignEx; without one,
    // kNoSignContext.
    if (!session_.active()) return kNoSignContext;
    Arguments args;
    std::string encodingName = args.text(bEncoding);
    if (!args.valid()) return kInvalidParameter;
    // The hash algorithm is read again on each call, so changing HashAlgorithm between sign and
    // update changes the digest that update uses.
    const EVP_MD* digest = digestByName(settings_.hashAlgorithm);
    if (digest == nullptr) return kNotSupported;
    SecretText bytes;
    Status status = encodedBytes(bData, encodingName, &bytes);
    if (!status.ok()) return status;
    return session_.update(bytes.value(), digest, iFlags, out);
  });
}

// ---- Verification ----

HRESULT KestrelObject::CAPIVerify(BSTR strSignature, BSTR bData, BSTR strSubject, LONG Flags, LONG iKeyUsage,
                                  LONG nTime, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    // Cleared first, so the GetVerifyRtn getters never report the signer of an earlier call.
    verifiedSigner_.reset();
    verifiedSignerInfo_.clear();
    Arguments args;
    std::string signature = args.text(strSignature);
    std::string subject = args.text(strSubject);
    SecretText data;
    if (!utf8FromBstr(bData, &data) || !args.valid()) {
      // Set on this path too, so GetErrorSignature never keeps a code from an earlier
      // verification.
      errors_.signature = kInvalidParameter;
      return kInvalidParameter;
    }
    VerifyRequest request;
    request.signature = signature;
    request.data = data.value();
    request.subject = subject;
    request.flags = Flags;
    request.keyUsage = iKeyUsage;
    // LONG widens to int64_t without loss; 0 means the current time.
    request.time = nTime;
    VerifyOutcome outcome = cmsVerify(request);
    // GetErrorSignature gets the signature check alone, while codeMethod records outcome.status,
    // the overall result, for GetErrorCode.
    errors_.signature = outcome.signatureCode;
    // cmsVerify leaves a signer only when the signature matched, so GetVerifyRtnCert can answer
    // even when a later chain or subject check decided the status.
    verifiedSigner_ = std::move(outcome.signer);
    verifiedSignerInfo_ = std::move(outcome.signerInfo);
    return outcome.status;
  });
}

HRESULT KestrelObject::GetVerifyRtnCert(BSTR* result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  return guarded([&]() -> HRESULT {
    // With no kept signer the answer is S_OK and a null BSTR.
    if (verifiedSigner_) *result = newBstr(certificateBase64(verifiedSigner_.get()));
    return S_OK;
  });
}

HRESULT KestrelObject::GetVerifyRtnSignerInfo(BSTR* result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  return guarded([&]() -> HRESULT {
    // The text is handed out only while a signer is kept, matching GetVerifyRtnCert.
    if (verifiedSigner_) *result = newBstr(verifiedSignerInfo_);
    return S_OK;
  });
}

// ---- Enrolment ----

HRESULT KestrelObject::createPKCS10(BSTR dn, BSTR oid, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    Arguments args;
    std::string name = args.text(dn);
    std::string keyOid = args.text(oid);
    if (!args.valid()) return kInvalidParameter;
    RequestOptions options;
    // An empty providerName means the software store; genKeyFlags carries the RSA key size.
    options.provider = settings_.providerName;
    options.genKeyFlags = settings_.genKeyFlags;
    options.digest = digestByName(settings_.hashAlgorithm);
    if (options.digest == nullptr) return kNotSupported;
    return createRequest(providers(), name, keyOid, options, out);
  });
}

HRESULT KestrelObject::acceptPKCS7(BSTR strCert) {
  return statusMethod([&]() -> Status {
    Arguments args;
    std::string text = args.text(strCert);
    if (!args.valid()) return kInvalidParameter;
    // Each setting counts as true when it is nonzero. This method and CAPIAcceptPKCS7 do the same
    // work: here the outcome reaches only GetErrorCode, there it is also the number output.
    return acceptIssued(providers(), text, settings_.deleteRequestCert != 0, settings_.writeCertToCsp != 0);
  });
}

HRESULT KestrelObject::CAPIAcceptPKCS7(BSTR strCertificate, LONG, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    Arguments args;
    std::string text = args.text(strCertificate);
    if (!args.valid()) return kInvalidParameter;
    return acceptIssued(providers(), text, settings_.deleteRequestCert != 0, settings_.writeCertToCsp != 0);
  });
}

HRESULT KestrelObject::CAPIPKCS7GetUserCertificate(BSTR p7cert, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    Arguments args;
    std::string text = args.text(p7cert);
    if (!args.valid()) return kInvalidParameter;
    return issuedUserCertificate(text, out);
  });
}

// ---- Certificate fields ----

namespace {

// Same forwarding trick as getText: textMethod is a member template, so the caller passes a lambda
// that calls it.
template <class TextMethod>
HRESULT fieldMethod(TextMethod&& textMethod, BSTR strCert, CertificateField field, LONG flags, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    Arguments args;
    std::string text = args.text(strCert);
    if (!args.valid()) return kInvalidParameter;
    return certificateField(text, field, flags, out);
  });
}

}  // namespace

// The six certificate getters differ only in the field requested; iFlags goes to certificateField
// unchanged.
#define KESTREL_FIELD_METHOD(Method, field)                                                                    \
  HRESULT KestrelObject::Method(BSTR strCert, LONG iFlags, BSTR* result) {                                    \
    return fieldMethod([this](BSTR* out, auto&& body) { return textMethod(out, body); }, strCert, field, iFlags, \
                       result);                                                                               \
  }

KESTREL_FIELD_METHOD(CAPICertGetSerialNumber, CertificateField::kSerialNumber)
KESTREL_FIELD_METHOD(CAPICertGetDigest, CertificateField::kDigest)
KESTREL_FIELD_METHOD(CAPICertGetSubject, CertificateField::kSubject)
KESTREL_FIELD_METHOD(CAPICertGetIssuer, CertificateField::kIssuer)
KESTREL_FIELD_METHOD(CAPICertGetNotBefore, CertificateField::kNotBefore)
KESTREL_FIELD_METHOD(CAPICertGetNotAfter, CertificateField::kNotAfter)

#undef KESTREL_FIELD_METHOD

// ---- Encryption ----

namespace {

// bData of the encryption methods: its UTF-8, or with kEnvelopeBase64 the
// bytes its Base64 stands for.
Status envelopeData(BSTR data, int32_t flags, SecretText* bytes) {
  SecretText text;
  if (!utf8FromBstr(data, &text)) return kInvalidParameter;
  if (!(flags & kEnvelopeBase64)) {
    // Swapping moves the secret buffer instead of copying it; text is left empty.
    bytes->value().swap(text.value());
    return {};
  }
  // Base64 decodes to at most the size of its text (8 characters give at most 6 bytes), so
  // decoding into this buffer needs no reallocation.
  bytes->value().reserve(text.value().size());
  return base64Decode(text.value(), &bytes->value()) ? Status() : Status(kInvalidParameter);
}

}  // namespace

HRESULT KestrelObject::CAPIEncrypt(BSTR strSubject, LONG istore, LONG, BSTR bData, LONG Flags, LONG iKeyUsage,
                                   BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    Arguments args;
    Selection selection;
    selection.subject = args.text(strSubject);
    selection.keyUsage = iKeyUsage;
    // A subject of blanks would pick a recipient nearly at random.
    if (!args.valid() || blank(selection.subject)) return kInvalidParameter;
    // istore 0 leaves the provider empty, so every provider is searched; 1 searches only the
    // software store; any other value is rejected.
    if (istore == 1)
      selection.provider = kSoftwareProviderName;
    else if (istore != 0)
      return kInvalidParameter;
    SecretText bytes;
    // The data is checked before the store search, so bad data fails even when no certificate
    // would match.
    Status status = envelopeData(bData, Flags, &bytes);
    if (!status.ok()) return status;
    std::vector<CertificateEntry> matches = providers().find(selection);
    if (matches.empty()) return kCertNotFound;
    // When several certificates match, only the first one found is used as the recipient.
    return sealEnvelope(matches.front().certificate.get(), bytes.value(), Flags, out);
  });
}

HRESULT KestrelObject::CAPICertEncrypt(BSTR strCert, BSTR bData, LONG iFlags, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    Arguments args;
    std::string text = args.text(strCert);
    if (!args.valid()) return kInvalidParameter;
    SecretText bytes;
    Status status = envelopeData(bData, iFlags, &bytes);
    if (!status.ok()) return status;
    X509Ptr recipient;
    // The data is checked before the certificate is decoded, so when both are bad the data error
    // is reported.
    status = decodeCertificate(text, &recipient);
    if (!status.ok()) return status;
    return sealEnvelope(recipient.get(), bytes.value(), iFlags, out);
  });
}

HRESULT KestrelObject::CAPIDecrypt(BSTR strCipher, LONG Flags, LONG iKeyUsage, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    Arguments args;
    std::string cipher = args.text(strCipher);
    if (!args.valid()) return kInvalidParameter;
    // The identity kept by the last sign session; it is null when none is kept.
    const Identity* identity = session_.identity();
    // Key usage is checked only with a kept identity and a nonzero iKeyUsage, and every requested
    // bit must be present: requesting 0x30 from a certificate with 0x20 gives 0x20, which is not
    // 0x30, so kKeyUsageMismatch.
    if (identity != nullptr && iKeyUsage != 0) {
      uint32_t usage = X509_get_key_usage(identity->certificate.get());
      if ((usage & static_cast<uint32_t>(iKeyUsage)) != static_cast<uint32_t>(iKeyUsage)) return kKeyUsageMismatch;
    }
    SecretText plain;
    Status status = openEnvelope(cipher, identity, &plain);
    if (!status.ok()) return status;
    if (Flags & kEnvelopeBase64) {
      *out = base64Encode(plain.value());
    } else {
      // Reserving first makes the output a single allocation of the exact size.
      out->reserve(plain.value().size());
      out->assign(plain.value());
    }
    return {};
  });
}

HRESULT KestrelObject::CAPISymmetricEncrypt(LONG iAlgor, BSTR strPasswd, BSTR bData, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    SecretText password;
    SecretText data;
    // No Arguments here: both texts are converted straight into SecretText and iAlgor goes on
    // unchecked.
    if (!utf8FromBstr(strPasswd, &password) || !utf8FromBstr(bData, &data)) return kInvalidParameter;
    return passwordEncrypt(iAlgor, password.value(), data.value(), out);
  });
}

HRESULT KestrelObject::CAPISymmetricDecrypt(LONG iAlgor, BSTR strPasswd, BSTR cipher, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    Arguments args;
    std::string text = args.text(cipher);
    SecretText password;
    if (!utf8FromBstr(strPasswd, &password) || !args.valid()) return kInvalidParameter;
    SecretText plain;
    Status status = passwordDecrypt(iAlgor, password.value(), text, &plain);
    // The plain text is copied out only on success.
    if (status.ok()) {
      out->reserve(plain.value().size());
      out->assign(plain.value());
    }
    return status;
  });
}

// ---- Encoding ----

HRESULT KestrelObject::CAPIEncode(BSTR strData, VARIANT strPemTitle, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    SecretText data;
    std::string title;
    // The title comes as a VARIANT, and a title titleFromVariant cannot read fails the call like
    // bad data.
    if (!utf8FromBstr(strData, &data) || !titleFromVariant(strPemTitle, &title)) return kInvalidParameter;
    return pemEncode(data.value(), title, out);
  });
}

HRESULT KestrelObject::CAPIDecode(BSTR strEncoded, VARIANT strPemTitle, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    Arguments args;
    std::string encoded = args.text(strEncoded);
    std::string title;
    if (!args.valid() || !titleFromVariant(strPemTitle, &title)) return kInvalidParameter;
    SecretText decoded;
    Status status = pemDecode(encoded, title, &decoded);
    // The decoded bytes reach the output only when pemDecode succeeded.
    if (status.ok()) {
      out->reserve(decoded.value().size());
      out->assign(decoded.value());
    }
    return status;
  });
}

// ---- Providers, readers, store ----

HRESULT KestrelObject::ListReaders(VARIANT* result) {
  if (result == nullptr) return E_POINTER;
  // Initialised before the guard runs, so any failure leaves the caller VT_EMPTY.
  VariantInit(result);
  return guarded([&]() -> HRESULT {
    std::vector<std::string> names;
    // A failure of cardReaders is recorded but does not stop the call: the array is still built
    // from whatever names came back, possibly none.
    errors_.record(cardReaders(providers(), &names));
    std::unique_ptr<SAFEARRAY, ArrayDeleter> array;
    // A reader name that is not valid UTF-8 cannot be handed out as text: skip it.
    std::vector<std::string> usable;
    for (const std::string& name : names)
      if (isUtf8(name)) usable.push_back(name);
    // With no usable names this is an empty array, not VT_EMPTY.
    array.reset(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(usable.size())));
    // A failed allocation is thrown so that guarded turns it into a failing HRESULT.
    if (!array) throw std::bad_alloc();
    for (size_t i = 0; i < usable.size(); ++i) {
      VARIANT element;
      VariantInit(&element);
      element.vt = VT_BSTR;
      element.bstrVal = newBstr(usable[i]);
      LONG index = static_cast<LONG>(i);
      // SafeArrayPutElement stores its own copy of the VARIANT, so the local one is cleared right
      // after, freeing its BSTR whether or not the put succeeded.
      HRESULT put = SafeArrayPutElement(array.get(), &index, &element);
      VariantClear(&element);
      // On an early return the unique_ptr destroys the partly filled array and the result stays
      // VT_EMPTY.
      if (put < 0) return put;
    }
    result->vt = VT_ARRAY | VT_VARIANT;
    // The type is set only after every element is in place; release hands ownership of the array
    // to the caller.
    result->parray = array.release();
    return S_OK;
  });
}

HRESULT KestrelObject::enumProviders(LONG dwIndex, LONG, BSTR* result) {
  // dwIndex goes to providerNameAt unchecked, and the flags are ignored.
  return textMethod(result, [&](std::string* out) { return providerNameAt(providers(), dwIndex, out); });
}

HRESULT KestrelObject::CAPI_XGetUserCertificate(BSTR strProvider, BSTR Subject, LONG, LONG iKeyUsage,
                                                BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    Arguments args;
    Selection selection;
    selection.provider = args.text(strProvider);
    selection.subject = args.text(Subject);
    selection.keyUsage = iKeyUsage;
    if (!args.valid()) return kInvalidParameter;
    // Here the provider comes from the caller, while CAPIUsrCertGetProvName searches by subject
    // and key usage to find the provider.
    return selectedCertificate(providers(), selection, out);
  });
}

HRESULT KestrelObject::CAPIUsrCertGetProvName(BSTR Subject, LONG, LONG iKeyUsage, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    Arguments args;
    Selection selection;
    selection.subject = args.text(Subject);
    selection.keyUsage = iKeyUsage;
    if (!args.valid()) return kInvalidParameter;
    return selectedProvider(providers(), selection, out);
  });
}

HRESULT KestrelObject::CAPIDeleteUsrCert(BSTR strProvider, BSTR Subject, LONG, LONG keyusage, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    Arguments args;
    Selection selection;
    selection.provider = args.text(strProvider);
    selection.subject = args.text(Subject);
    selection.keyUsage = keyusage;
    // A subject of blanks would match nearly every name.
    if (!args.valid() || blank(selection.subject)) return kInvalidParameter;
    // Every certificate that deleteSelected finds for this selection goes to it; the subject must
    // not be empty or blank.
    return deleteSelected(providers(), selection);
  });
}

HRESULT KestrelObject::CAPIImportPKCS12(BSTR strPwd, BSTR strFilePath, BSTR strFileName, LONG, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    Arguments args;
    std::string folder = args.text(strFilePath);
    std::string fileName = args.text(strFileName);
    SecretText password;
    if (!utf8FromBstr(strPwd, &password) || !args.valid()) return kInvalidParameter;
    // The folder and the file name go separately to importPkcs12File; iFlags is ignored.
    return importPkcs12File(providers(), folder, fileName, password.value());
  });
}

}  // namespace kestrel
