// The KESTREL component object: IKestrelComponent over the facilities of this
// folder. Every interface method is a thin wrapper: it converts the
// arguments, runs one facility function, records the outcome for
// GetErrorCode and hands the result back. Errors a page can cause return S_OK
// with an empty text (null BSTR) or the error code as the number output;
// only a failure of the component itself (memory, a library failing without
// an input reason, a null out pointer) gives a failing HRESULT.
// The methods are defined by group: Component.cc (core), ComponentXml.cc,
// ComponentDocuments.cc, ComponentFiles.cc and ComponentTokens.cc.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "KestrelComponent/ErrorState.h"
#include "KestrelComponent/Identity.h"
#include "KestrelComponent/KestrelInterface.h"
#include "KestrelComponent/MultiSign.h"
#include "KestrelComponent/RawSignature.h"
#include "KestrelComponent/ServerAuth.h"
#include "KestrelComponent/PickedFile.h"
#include "KestrelComponent/SigningSession.h"

namespace kestrel {

// GetVersion's answer.
inline constexpr const char* kComponentVersion = "1,0,0,1";

// The seven properties, with their defaults.
struct ComponentSettings {
  std::string hashAlgorithm = "SHA256";
  int32_t providerType = 1;  // PROV_RSA_FULL; kept for pages, no effect
  std::string providerName;  // provider of createPKCS10's key; empty = the software store
  int32_t keySpec = 2;       // AT_SIGNATURE; kept for pages, no effect
  int32_t genKeyFlags = 0;   // RSA key size in the upper 16 bits; 0 = 2048
  int32_t deleteRequestCert = 1;
  int32_t writeCertToCsp = 1;
  int32_t codePage = 65001;  // kept for pages: texts arrive as Unicode
  int32_t showDebugMessage = 0;
};

class KestrelObject final : public IKestrelComponent {
 public:
  KestrelObject();
  KestrelObject(const KestrelObject&) = delete;
  KestrelObject& operator=(const KestrelObject&) = delete;

  // Objects of this loaded copy that are still alive (for ComCanUnloadNow).
  static long liveObjects();

  // IUnknown
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDispatch: the adapter calls through the call table only.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                 EXCEPINFO* exception, UINT* argumentError) override;

  // IKestrelComponent
  HRESULT CAPISign(BSTR bData, BSTR bEncoding, BSTR bSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN, LONG iFlags, LONG iKeyUsage, LONG iReplugTime, BSTR* result) override;
  HRESULT GetErrorCode(LONG* result) override;
  HRESULT SetCodePage(LONG codepage) override;
  HRESULT Init(BSTR bInitCode, BSTR bInitPath, LONG* result) override;
  HRESULT ShowDebugMessage(LONG bShow) override;
  HRESULT GetServerAuth(BSTR* result) override;
  HRESULT VerifyServerResponse(BSTR response, LONG* result) override;
  HRESULT KESTRELIFXSign(BSTR strXML, BSTR strId, BSTR strSignedIds, BSTR strSubject, BSTR strCSPProvider, BSTR strPin, LONG iFlags, LONG iKeyUsage, BSTR* result) override;
  HRESULT ListReaders(VARIANT* result) override;
  HRESULT CAPIVerify(BSTR strSignature, BSTR bData, BSTR strSubject, LONG Flags, LONG iKeyUsage, LONG nTime, LONG* result) override;
  HRESULT CAPIEncrypt(BSTR strSubject, LONG istore, LONG iSelCertFlags, BSTR bData, LONG Flags, LONG iKeyUsage, BSTR* result) override;
  HRESULT CAPIDecrypt(BSTR strCipher, LONG Flags, LONG iKeyUsage, BSTR* result) override;
  HRESULT CAPIExportPKCS12(BSTR strSubject, LONG Flags, LONG iKeyUsage, BSTR strPassword, BSTR strFilePath, BSTR strFileName, LONG* result) override;
  HRESULT CAPISymmetricEncrypt(LONG iAlgor, BSTR strPasswd, BSTR bData, BSTR* result) override;
  HRESULT CAPISymmetricDecrypt(LONG iAlgor, BSTR strPasswd, BSTR cipher, BSTR* result) override;
  HRESULT CAPICertGetSerialNumber(BSTR strCert, LONG iFlags, BSTR* result) override;
  HRESULT CAPICertGetDigest(BSTR strCert, LONG iFlags, BSTR* result) override;
  HRESULT CAPIImportPKCS12(BSTR strPwd, BSTR strFilePath, BSTR strFileName, LONG iFlags, LONG* result) override;
  HRESULT CAPIEncode(BSTR strData, VARIANT strPemTitle, BSTR* result) override;
  HRESULT CAPIDecode(BSTR strEncoded, VARIANT strPemTitle, BSTR* result) override;
  HRESULT CAPICertGetSubject(BSTR strCert, LONG iFlags, BSTR* result) override;
  HRESULT CAPICertGetIssuer(BSTR strCert, LONG iFlags, BSTR* result) override;
  HRESULT CAPICertGetNotBefore(BSTR strCert, LONG iFlags, BSTR* result) override;
  HRESULT CAPICertGetNotAfter(BSTR strCert, LONG iFlags, BSTR* result) override;
  HRESULT CAPICertEncrypt(BSTR strCert, BSTR bData, LONG iFlags, BSTR* result) override;
  HRESULT CAPIRegisterCertificate(BSTR strProvider, LONG iDisableFlag, LONG* result) override;
  HRESULT CAPIMultiSignInit(BSTR strProvider, LONG iFlags, LONG* result) override;
  HRESULT CAPIMultiSignEnd(LONG iFlags) override;
  HRESULT CAPIPFXImportSC(BSTR sPFXfilepath, BSTR strPasswd, BSTR strCSP, LONG iFlags, LONG* result) override;
  HRESULT CAPIUsrCertGetProvName(BSTR Subject, LONG Flags, LONG iKeyUsage, BSTR* result) override;
  HRESULT CAPIAcceptPKCS7(BSTR strCertificate, LONG iFlags, LONG* result) override;
  HRESULT CAPIChangeP12Pwd(BSTR strPFXFilepath, BSTR strOldPwd, BSTR strNewPwd, LONG iFlags, LONG* result) override;
  HRESULT CAPIPFXSign(BSTR sPFXfilepath, BSTR strPasswd, BSTR bData, LONG iFlags, LONG iKeyUsage, BSTR* result) override;
  HRESULT GetVersion(LONG flag, BSTR* result) override;
  HRESULT get_HashAlgorithm(BSTR* value) override;
  HRESULT put_HashAlgorithm(BSTR value) override;
  HRESULT get_providerType(LONG* value) override;
  HRESULT put_providerType(LONG value) override;
  HRESULT get_providerName(BSTR* value) override;
  HRESULT put_providerName(BSTR value) override;
  HRESULT get_KeySpec(LONG* value) override;
  HRESULT put_KeySpec(LONG value) override;
  HRESULT get_GenKeyFlags(LONG* value) override;
  HRESULT put_GenKeyFlags(LONG value) override;
  HRESULT get_DeleteRequestCert(LONG* value) override;
  HRESULT put_DeleteRequestCert(LONG value) override;
  HRESULT get_WriteCertToCSP(LONG* value) override;
  HRESULT put_WriteCertToCSP(LONG value) override;
  HRESULT enumProviders(LONG dwIndex, LONG dwFlags, BSTR* result) override;
  HRESULT acceptPKCS7(BSTR strCert) override;
  HRESULT createPKCS10(BSTR dn, BSTR oid, BSTR* result) override;
  HRESULT CAPIDeleteUsrCert(BSTR strProvider, BSTR Subject, LONG flag, LONG keyusage, LONG* result) override;
  HRESULT CAPIUnRegisterCertificate(BSTR strProvider, LONG iFlags, LONG* result) override;
  HRESULT CAPIPKCS7GetUserCertificate(BSTR p7cert, BSTR* result) override;
  HRESULT GetVerifyRtnSignerInfo(BSTR* result) override;
  HRESULT GetVerifyRtnCert(BSTR* result) override;
  HRESULT KESTRELIFXVerify(BSTR strXMLSignature, BSTR strSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) override;
  HRESULT GetErrorReference(LONG* result) override;
  HRESULT GetErrorSignature(LONG* result) override;
  HRESULT KESTRELSignTemplate(BSTR bstrXML, BSTR bstrSignId, BSTR bstrCertSubject, BSTR bstrIssuerSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override;
  HRESULT CAPISignEx(BSTR bData, BSTR bEncoding, BSTR bSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override;
  HRESULT KESTRELIFXSignEx(BSTR strXML, BSTR strId, BSTR strSignedIds, BSTR strSubject, BSTR strCSPProvider, BSTR strPin, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override;
  HRESULT KESTRELSignTemplateEx(BSTR bstrXML, BSTR bstrSignId, BSTR bstrCertSubject, BSTR bstrIssuerSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override;
  HRESULT signTrnsf(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override;
  HRESULT signDep(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override;
  HRESULT signTrnBck(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override;
  HRESULT signCncl(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override;
  HRESULT signDiscnt(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override;
  HRESULT signCnclDiscnt(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override;
  HRESULT signDrwr(LONG iDrwrType, BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override;
  HRESULT verifyDrwrByPart(LONG iDrwrType, LONG iDrwrPart, BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) override;
  HRESULT verifyPayingBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) override;
  HRESULT verifyAcptBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) override;
  HRESULT verifyGrntBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) override;
  HRESULT verifyVisaBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) override;
  HRESULT countDrwr(LONG iDrwrType, BSTR bstrXMLSignature, LONG* result) override;
  HRESULT getSignCert(BSTR* result) override;
  HRESULT getSignTimestamp(BSTR* result) override;
  HRESULT verifyWdlBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) override;
  HRESULT verifyAllDrwr(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) override;
  HRESULT signTrnsfEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override;
  HRESULT signDepEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override;
  HRESULT signTrnBckEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override;
  HRESULT signCnclEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override;
  HRESULT signDiscntEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override;
  HRESULT signCnclDiscntEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override;
  HRESULT signDrwrEx(LONG iDrwrType, BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override;
  HRESULT getLastError(LONG* result) override;
  HRESULT signDrwrUpdate(LONG iDrwrType, BSTR bstrXML, BSTR* result) override;
  HRESULT signDepUpdate(BSTR bstrXML, BSTR* result) override;
  HRESULT signTrnsfUpdate(BSTR bstrXML, BSTR* result) override;
  HRESULT signTrnBckUpdate(BSTR bstrXML, BSTR* result) override;
  HRESULT signCnclUpdate(BSTR bstrXML, BSTR* result) override;
  HRESULT signDiscntUpdate(BSTR bstrXML, BSTR* result) override;
  HRESULT signCnclDiscntUpdate(BSTR bstrXML, BSTR* result) override;
  HRESULT CAPIPureSignEx(BSTR strData, BSTR bEncoding, BSTR strSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN, LONG iFlags, LONG iHashalg, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, LONG* result) override;
  HRESULT CAPIGetRtnSignature(BSTR* result) override;
  HRESULT CAPIGetRtnCert(BSTR* result) override;
  HRESULT DetectReplug(BSTR bProvider, LONG iFlags, LONG iReplugTime, LONG* result) override;
  HRESULT DetectReplugEx(BSTR bProvider, LONG iFlags, BSTR bAdvReaderList, LONG iReplugTime, LONG* result) override;
  HRESULT CAPISignUpdate(BSTR bData, BSTR bEncoding, LONG iFlags, BSTR* result) override;
  HRESULT MultiSignInit(BSTR bSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN, LONG iFlags, LONG iKeyUsage, BSTR bAdvReaderList, LONG iReplugTime, LONG* result) override;
  HRESULT MultiSignFinal(LONG* result) override;
  HRESULT KESTRELIFXSignUpdate(BSTR strXML, BSTR strId, BSTR strSignedIds, BSTR* result) override;
  HRESULT KESTRELIFXGetCertificate(BSTR strXMLSignature, LONG iFlags, BSTR* result) override;
  HRESULT CAPI_XGetUserCertificate(BSTR strProvider, BSTR Subject, LONG Flags, LONG iKeyUsage, BSTR* result) override;
  HRESULT DetectToken(BSTR bToken, LONG* result) override;
  HRESULT CAPIPureSignUpdate(BSTR bData, BSTR bEncoding, LONG iFlags, LONG iHashalg, BSTR* result) override;
  HRESULT CAPI_GetFilePath(BSTR title, BSTR typeDesc, BSTR fileType, BSTR initPath, BSTR initFile, BSTR* result) override;
  HRESULT CAPI_ReadFile(BSTR strFilePath, LONG Flags, BSTR* result) override;

 private:
  ~KestrelObject();

  // Runs body under the object's lock and the process's token-use lock,
  // turning exceptions into HRESULTs.
  template <class Body>
  HRESULT guarded(Body&& body) noexcept;
  // A method with a text output: body fills the UTF-8 text and returns the
  // outcome, which is recorded; the text is handed out only on success.
  template <class Body>
  HRESULT textMethod(BSTR* result, Body&& body) noexcept;
  // A method with a number output: the recorded error code.
  template <class Body>
  HRESULT codeMethod(LONG* result, Body&& body) noexcept;
  // A method without output: the outcome goes to GetErrorCode only.
  template <class Body>
  HRESULT statusMethod(Body&& body) noexcept;

  Providers& providers();
  // Opens the identity selection finds: with pin, or when pin is empty and the
  // key needs one, with the PIN the user gives in the PIN dialog (kCancelled
  // when there is no answer). ComponentTokens.cc.
  Status openIdentity(const Selection& selection, const std::string& pin, Identity* identity);
  Status sign(BSTR data, BSTR encoding, BSTR subject, BSTR issuer, BSTR provider, BSTR pin, LONG flags,
              LONG keyUsage, BSTR readerName, BSTR readerList, std::string* base64);

  std::atomic<ULONG> references_{1};
  std::mutex mutex_;
  ComponentSettings settings_;
  ErrorState errors_;
  // Declared before the session: a token key must be freed before its provider.
  std::shared_ptr<Providers> providers_;
  SigningSession session_;
  X509Ptr verifiedSigner_;
  std::string verifiedSignerInfo_;

  // ---- State of the XML and document signatures (ComponentXml.cc, ComponentDocuments.cc) ----
  // An identity kept for the update calls, with the providers a token key lives in
  // (declared first, so the key is freed before them).
  struct KeptSigner {
    std::shared_ptr<Providers> providers;
    std::unique_ptr<Identity> identity;
    void clear() {
      identity.reset();
      providers.reset();
    }
  };
  KeptSigner xmlSigner_;       // of the last KESTRELIFXSign / KESTRELIFXSignEx
  KeptSigner documentSigner_;  // of the last full document signature (signDrwr, signTrnsf, ...)
  X509Ptr documentSignCert_;   // getSignCert: the last document signature made or verified
  std::string documentSignTime_;
  Status xmlSign(BSTR xml, BSTR id, BSTR signedIds, BSTR subject, BSTR provider, BSTR pin, LONG flags,
                 LONG keyUsage, BSTR readerName, BSTR readerList, std::string* out);
  Status xmlSignTemplate(BSTR xml, BSTR signId, BSTR subject, BSTR issuer, LONG flags, LONG keyUsage,
                         BSTR readerName, BSTR readerList, std::string* out);
  Status documentSign(int32_t role, BSTR xml, BSTR subject, LONG flags, LONG keyUsage, BSTR readerName,
                      BSTR readerList, std::string* out);
  Status documentSignUpdate(int32_t role, BSTR xml, std::string* out);
  Status documentVerify(int32_t role, int32_t part, BSTR xml, BSTR subject, LONG flags, LONG keyUsage, LONG time);


  // ---- State of keys and files (ComponentFiles.cc) ----
  // The file the user chose in CAPI_GetFilePath: the only one CAPI_ReadFile reads.
  PickedFile pickedFile_;
  // Opens the store identity selection finds with password, else with the
  // password the user gives in the PIN dialog.
  Status openStoreIdentity(const Selection& selection, const std::string& password, Identity* identity);


  // ---- State of multi-signature, raw signatures and session settings (ComponentTokens.cc) ----
  // Each holds the providers its token keys need, so it may outlive providers_.
  KeptIdentities multiSign_;     // MultiSignInit
  KeptIdentities tokenSign_;     // CAPIMultiSignInit
  RawSigningSession rawSigning_; // CAPIPureSignEx
  ServerAuth serverAuth_;        // Init, GetServerAuth, VerifyServerResponse
  // DetectReplug(Ex): waits without the token-use lock.
  Status detectReplug(BSTR provider, BSTR readerNames, LONG seconds);

};

}  // namespace kestrel
