// Several signatures on one PIN, raw signatures, token presence and
// replugging, and the session settings Init, GetServerAuth and
// VerifyServerResponse.
#include "KestrelComponent/Component.h"

#include "KestrelComponent/ComponentMethods.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "KestrelComponent/CertificateText.h"
#include "KestrelComponent/DataEncoding.h"
#include "KestrelComponent/TokenPresence.h"
#include "KestrelComponent/UserPin.h"

namespace kestrel {
namespace {

// The entry of find() an opened identity came from; its reader decides
// which later selections the identity satisfies. Without one (the token
// changed in between) the identity counts as one without a reader.
CertificateEntry entryOf(Providers& providers, const Selection& selection, const Identity& identity) {
  // find() may return several entries; the one whose certificate compares equal to the opened
  // identity's is moved out and returned.
  for (CertificateEntry& entry : providers.find(selection))
    if (X509_cmp(entry.certificate.get(), identity.certificate.get()) == 0) return std::move(entry);
  // Fallback entry built from the identity itself, with no reader recorded.
  CertificateEntry entry;
  // The reset below gives entry.certificate its own reference, so it is raised first; the identity
  // keeps its reference and both can be freed independently.
  X509_up_ref(identity.certificate.get());
  entry.certificate.reset(identity.certificate.get());
  entry.provider = identity.provider;
  return entry;
}

// A number method that may wait long: it holds the object's lock but not the
// per-user token-use lock, which would stop every other session meanwhile.
template <class Body>
HRESULT waitingMethod(std::mutex& mutex, ErrorState& errors, LONG* result, Body&& body) noexcept {
  // Unlike the other number methods, a null result pointer fails at once with E_POINTER, before
  // the lock is taken.
  if (result == nullptr) return E_POINTER;
  *result = 0;
  // The HRESULT only reports allocation failures or exceptions; the method's own outcome goes to
  // *result as a status code.
  HRESULT outcome = S_OK;
  try {
    // Only the object's mutex is held for the whole wait, so other calls on this object block
    // while other sessions are not held up.
    std::lock_guard<std::mutex> lock(mutex);
    Status status = body();
    // The status is recorded in the error state as well, so later error queries see the outcome of
    // this wait.
    errors.record(status);
    *result = status.code;
  } catch (const std::bad_alloc&) {
    // An exception leaves *result at the 0 written before the try.
    outcome = E_OUTOFMEMORY;
  } catch (...) {
    outcome = E_FAIL;
  }
  // Clears this thread's OpenSSL error queue on every path, so errors raised during the body do
  // not surface in later unrelated calls.
  ERR_clear_error();
  return outcome;
}

}  // namespace

// With an empty PIN a held identity is reused first, from MultiSignInit's and then
// CAPIMultiSignInit's state. Otherwise the providers open the key, and the user is asked only
// after an empty PIN was refused.
Status KestrelObject::openIdentity(const Selection& selection, const std::string& pin, Identity* identity) {
  // An identity opened for several signatures signs without asking again.
  if (pin.empty() && (multiSign_.lend(selection, identity) || tokenSign_.lend(selection, identity))) return {};
  // A non-empty PIN is tried here exactly once; its result is returned as it is, including
  // kWrongPin.
  ErrorCode code = providers().open(selection, pin, identity);
  // Only the pair (empty PIN, kWrongPin) falls through to the dialog. For example, pin "" with
  // kWrongPin asks the user, while pin "1234" with kWrongPin returns kWrongPin.
  if (code != kWrongPin || !pin.empty()) return code;
  PinRequest request;
  request.title = "KESTREL";
  // The dialog names the requested provider when one was given, and otherwise uses the generic
  // wording.
  request.description = selection.provider.empty() ? "Enter the PIN of the signing key." :
                                                     "Enter the PIN of " + selection.provider + ".";
  request.prompt = "PIN:";
  SecretText asked;
  // A cancelled or failed dialog returns its status without a second open attempt.
  Status status = askUserPin(request, &asked);
  if (!status.ok()) return status;
  // The asked PIN gets one attempt; a wrong PIN here is reported, not asked again.
  return providers().open(selection, asked.value(), identity);
}

// ---- Session settings ----

HRESULT KestrelObject::Init(BSTR bInitCode, BSTR bInitPath, LONG* result) {
  // Init only stores the server name for the challenge and response pair below; it opens no token.
  return codeMethod(result, [&]() -> Status {
    Arguments args;
    std::string serverName = args.text(bInitCode);
    // Read anyway so that a bad bInitPath still makes args invalid and the call fails with
    // kInvalidParameter.
    args.text(bInitPath);  // a label: never used as a path
    if (!args.valid()) return kInvalidParameter;
    // Replaces any earlier server name for later GetServerAuth and VerifyServerResponse calls.
    serverAuth_.init(std::move(serverName));
    return {};
  });
}

HRESULT KestrelObject::GetServerAuth(BSTR* result) {
  // Each call produces a fresh challenge; VerifyServerResponse checks the answer against it.
  return textMethod(result, [&](std::string* out) -> Status {
    *out = serverAuth_.newChallenge();
    return {};
  });
}

HRESULT KestrelObject::VerifyServerResponse(BSTR response, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    Arguments args;
    std::string text = args.text(response);
    Status status = serverAuth_.verify(text);  // consumes the challenge in any case
    // A malformed response argument is reported as kInvalidParameter even when verify itself
    // succeeded.
    return args.valid() ? status : Status(kInvalidParameter);
  });
}

// ---- Several signatures on one PIN ----

HRESULT KestrelObject::MultiSignInit(BSTR bSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN, LONG, LONG iKeyUsage,
                                     BSTR bAdvReaderList, LONG, LONG* result) {
  // The two unnamed LONG arguments are ignored.
  return codeMethod(result, [&]() -> Status {
    // Cleared before anything can fail, so a failed init leaves no identity that openIdentity
    // could lend to later signatures.
    multiSign_.clear();
    Arguments args;
    Selection selection = signingSelection(args, bSubject, bIssuer, bProvider, iKeyUsage, nullptr, bAdvReaderList);
    SecretText pin;
    // The PIN is decoded into a SecretText, not a plain string; a failed decode or any bad text
    // argument refuses the call before a token is touched.
    if (!utf8FromBstr(bPIN, &pin) || !args.valid()) return kInvalidParameter;
    Identity identity;
    Status status = openIdentity(selection, pin.value(), &identity);
    if (!status.ok()) return status;
    // The matching entry is looked up so that the reader it came from travels with the kept
    // identity.
    CertificateEntry entry = entryOf(providers(), selection, identity);
    // From here on, signing calls with an empty PIN whose selection this identity satisfies sign
    // without a dialog, until MultiSignFinal or the next init.
    multiSign_.keep(providers_, entry, std::move(identity));
    return {};
  });
}

HRESULT KestrelObject::MultiSignFinal(LONG* result) {
  return codeMethod(result, [&]() -> Status {
    // Calling Final twice, or without an init, reports kNoSignContext instead of succeeding
    // silently.
    if (multiSign_.empty()) return kNoSignContext;
    multiSign_.clear();
    return {};
  });
}

HRESULT KestrelObject::CAPIMultiSignInit(BSTR strProvider, LONG, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    // As in MultiSignInit, the old token identities are dropped first, so a failure leaves none
    // behind.
    tokenSign_.clear();
    Arguments args;
    std::string name = args.text(strProvider);
    if (!args.valid()) return kInvalidParameter;
    std::string token;
    // Resolves the given provider name to the token whose keys will be kept.
    Status status = multiSignToken(providers(), name, &token);
    if (!status.ok()) return status;
    // Nothing to sign with: no reason to ask for the PIN.
    Selection selection;
    selection.provider = token;
    // Selecting by provider alone finds every certificate of that token; none means kCertNotFound
    // with no PIN dialog.
    if (providers().find(selection).empty()) return kCertNotFound;
    PinRequest request;
    request.title = "KESTREL";
    request.description = "Enter the PIN of " + token + " for several signatures.";
    request.prompt = "PIN:";
    SecretText pin;
    status = askUserPin(request, &pin);
    if (!status.ok()) return status;
    // The single PIN unlocks all of the token's identities at once, and they are kept in
    // tokenSign_ for later lending.
    return keepTokenIdentities(providers_, token, pin.value(), &tokenSign_);
  });
}

HRESULT KestrelObject::CAPIMultiSignEnd(LONG) {
  // This method has no result pointer, so the status travels through statusMethod alone.
  return statusMethod([&]() -> Status {
    if (tokenSign_.empty()) return kNoSignContext;
    tokenSign_.clear();
    return {};
  });
}

// ---- Raw signatures ----

HRESULT KestrelObject::CAPIPureSignEx(BSTR strData, BSTR bEncoding, BSTR strSubject, BSTR bIssuer, BSTR bProvider,
                                      BSTR bPIN, LONG iFlags, LONG iHashalg, LONG iKeyUsage, BSTR bReaderName,
                                      BSTR bAdvReaderList, LONG, LONG* result) {
  return codeMethod(result, [&]() -> Status {
    // Cleared first so that CAPIGetRtnSignature and CAPIGetRtnCert return nothing after a failed
    // call.
    rawSigning_.clear();
    Arguments args;
    Selection selection =
        signingSelection(args, strSubject, bIssuer, bProvider, iKeyUsage, bReaderName, bAdvReaderList);
    std::string encodingName = args.text(bEncoding);
    SecretText pin;
    if (!utf8FromBstr(bPIN, &pin) || !args.valid()) return kInvalidParameter;
    const EVP_MD* digest = nullptr;
    // The digest comes from iHashalg together with the configured hash algorithm; an unusable
    // combination fails before the data is decoded or a PIN is asked.
    Status status = rawSignatureDigest(iHashalg, settings_.hashAlgorithm, &digest);
    if (!status.ok()) return status;
    SecretText bytes;
    // The data is decoded by the encoding name (UTF-8, UTF-16LE, Base64 or hex) before signing;
    // the bytes, not the BSTR text, are signed.
    status = encodedBytes(strData, encodingName, &bytes);
    if (!status.ok()) return status;
    // Heap-allocated because its ownership moves into rawSigning_, which keeps the key for
    // CAPIPureSignUpdate and the certificate for CAPIGetRtnCert.
    auto identity = std::make_unique<Identity>();
    status = openIdentity(selection, pin.value(), identity.get());
    if (!status.ok()) return status;
    return rawSigning_.sign(providers_, std::move(identity), bytes.value(), digest, iFlags);
  });
}

HRESULT KestrelObject::CAPIPureSignUpdate(BSTR bData, BSTR bEncoding, LONG iFlags, LONG iHashalg, BSTR* result) {
  return textMethod(result, [&](std::string* out) -> Status {
    // The previous signature is dropped before any check, so a failed update never leaves a stale
    // one for CAPIGetRtnSignature.
    rawSigning_.dropSignature();
    // A certificate is present only after a successful CAPIPureSignEx, so that call must come
    // first.
    if (rawSigning_.certificate() == nullptr) return kNoSignContext;
    Arguments args;
    std::string encodingName = args.text(bEncoding);
    if (!args.valid()) return kInvalidParameter;
    const EVP_MD* digest = nullptr;
    Status status = rawSignatureDigest(iHashalg, settings_.hashAlgorithm, &digest);
    if (!status.ok()) return status;
    SecretText bytes;
    status = encodedBytes(bData, encodingName, &bytes);
    if (!status.ok()) return status;
    status = rawSigning_.update(bytes.value(), digest, iFlags);
    // The signature text is returned and also stays available to CAPIGetRtnSignature.
    if (status.ok()) *out = rawSigning_.signature();
    return status;
  });
}

HRESULT KestrelObject::CAPIGetRtnSignature(BSTR* result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  return guarded([&]() -> HRESULT {
    // With no signature yet, *result stays a null BSTR and the call still returns S_OK.
    if (!rawSigning_.signature().empty()) *result = newBstr(rawSigning_.signature());
    return S_OK;
  });
}

HRESULT KestrelObject::CAPIGetRtnCert(BSTR* result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  return guarded([&]() -> HRESULT {
    // Returns the base64 certificate of the last raw signing identity, or a null BSTR with S_OK
    // when there is none.
    if (X509* certificate = rawSigning_.certificate()) *result = newBstr(certificateBase64(certificate));
    return S_OK;
  });
}

// ---- Tokens and readers ----

HRESULT KestrelObject::DetectToken(BSTR bToken, LONG* result) {
  // Takes one snapshot of the token slots and does not wait.
  return codeMethod(result, [&]() -> Status {
    Arguments args;
    TokenWanted wanted;
    wanted.name = args.text(bToken);
    if (!args.valid()) return kInvalidParameter;
    TokenSlots slots;
    std::optional<std::vector<SlotState>> now = slots.read();
    // A failed read of the slots counts as an absent token, so both cases report
    // kProviderNotFound.
    return now && tokenPresent(*now, wanted) ? Status() : Status(kProviderNotFound);
  });
}

// Checks the requested readers exist, then waits through replugWindow(seconds) for the wanted
// token to be taken out and put back, polling the slots through waitForReplug.
Status KestrelObject::detectReplug(BSTR provider, BSTR readerNames, LONG seconds) {
  Arguments args;
  TokenWanted wanted;
  wanted.name = args.text(provider);
  wanted.readers = readerList(args.text(readerNames));
  if (!args.valid()) return kInvalidParameter;
  TokenSlots slots;
  // With no reader list the check is skipped and any reader may satisfy the wait.
  if (!wanted.readers.empty()) {
    // None of the readers asked for exists: nothing can be replugged there.
    std::vector<std::string> readers = providers().readerNames(nullptr);
    std::optional<std::vector<SlotState>> now = slots.read();
    bool known = std::any_of(readers.begin(), readers.end(),
                             [&](const std::string& reader) { return readerWanted(reader, wanted); });
    // The slot snapshot is consulted only when no provider reader matched, and only if it could be
    // read.
    if (!known && now)
      known = std::any_of(now->begin(), now->end(),
                          [&](const SlotState& slot) { return readerWanted(slot.reader, wanted); });
    // For example, a list naming only a reader that neither providers nor slots report returns
    // kNoReaders without waiting.
    if (!known) return kNoReaders;
  }
  return waitForReplug(
      [&]() -> std::optional<bool> {
        std::optional<std::vector<SlotState>> now = slots.read();
        // nullopt tells waitForReplug the slots could not be read on this poll, which differs from
        // token-absent (false).
        if (!now) return std::nullopt;
        return tokenPresent(*now, wanted);
      },
      replugWindow(seconds));
}

HRESULT KestrelObject::DetectReplug(BSTR bProvider, LONG, LONG iReplugTime, LONG* result) {
  // Uses waitingMethod, not codeMethod, because the wait can be long. A null reader list means any
  // reader, and the unnamed LONG is ignored.
  return waitingMethod(mutex_, errors_, result, [&]() { return detectReplug(bProvider, nullptr, iReplugTime); });
}

// Same as DetectReplug but restricted to the readers in bAdvReaderList.
HRESULT KestrelObject::DetectReplugEx(BSTR bProvider, LONG, BSTR bAdvReaderList, LONG iReplugTime, LONG* result) {
  return waitingMethod(mutex_, errors_, result,
                       [&]() { return detectReplug(bProvider, bAdvReaderList, iReplugTime); });
}

}  // namespace kestrel
