// The KESTREL signing component's interface, as its callers see it: a dual
// interface deriving from IDispatch whose methods are called directly through
// the call table. The declaration order below IS the call table order; never
// insert, remove or reorder a method. Inputs come in the order of the page's
// parameters, an output (if any) is the last argument. String inputs are
// borrowed (the caller frees them); string and VARIANT outputs become the
// caller's. A failing HRESULT means the component itself failed; errors a
// page can cause are reported through the outputs and GetErrorCode.
//
// The comment after each method gives the function index pages use.
#pragma once

#include "com/bstr.h"
#include "com/guid.h"
#include "com/types.h"
#include "com/unknown.h"
#include "com/variant.h"

// {C55E212B-0F1B-4C91-BB31-5345E9D246D4}
inline constexpr CLSID CLSID_KestrelComponent = {
    0xC55E212B, 0x0F1B, 0x4C91, {0xBB, 0x31, 0x53, 0x45, 0xE9, 0xD2, 0x46, 0xD4}};
// {E88AFE29-A884-4140-9220-DF0BFCE4526E}
inline constexpr IID IID_IKestrelComponent = {
    0xE88AFE29, 0xA884, 0x4140, {0x92, 0x20, 0xDF, 0x0B, 0xFC, 0xE4, 0x52, 0x6E}};

// Every method is pure virtual and returns HRESULT, and the indices in the trailing comments
// follow declaration order one by one: CAPISign at 14 through GetVersion at 47 covers exactly the
// 34 methods declared up to there.
struct IKestrelComponent : IDispatch {
  // CAPISignEx (74) takes these same inputs with bReaderName and bAdvReaderList inserted between
  // iKeyUsage and iReplugTime, so arguments cannot be carried over by position from one call to
  // the other.
  virtual HRESULT CAPISign(BSTR bData, BSTR bEncoding, BSTR bSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN, LONG iFlags, LONG iKeyUsage, LONG iReplugTime, BSTR* result) = 0;  // 14
  // Takes no input, so it can only report state the object kept from an earlier call; for the
  // methods that have no output it is the only way a page learns of an error it caused.
  virtual HRESULT GetErrorCode(LONG* result) = 0;  // 15
  // One of the methods with no output: a codepage a page gets wrong can show up only through
  // GetErrorCode, while the HRESULT stays reserved for the component's own failure.
  virtual HRESULT SetCodePage(LONG codepage) = 0;  // 16
  virtual HRESULT Init(BSTR bInitCode, BSTR bInitPath, LONG* result) = 0;  // 17
  // No output, and the switch arrives as a LONG rather than a VARIANT_BOOL, so callers pass a
  // plain number.
  virtual HRESULT ShowDebugMessage(LONG bShow) = 0;  // 18
  virtual HRESULT GetServerAuth(BSTR* result) = 0;  // 19
  virtual HRESULT VerifyServerResponse(BSTR response, LONG* result) = 0;  // 20
  // Unlike CAPISign it has no iReplugTime; KESTRELIFXSignEx (75) adds bReaderName, bAdvReaderList
  // and iReplugTime after iKeyUsage.
  virtual HRESULT KESTRELIFXSign(BSTR strXML, BSTR strId, BSTR strSignedIds, BSTR strSubject, BSTR strCSPProvider, BSTR strPin, LONG iFlags, LONG iKeyUsage, BSTR* result) = 0;  // 21
  // The only method whose output is a VARIANT; since it becomes the caller's, the caller releases
  // it with VariantClear.
  virtual HRESULT ListReaders(VARIANT* result) = 0;  // 22
  // Strings come before LONGs here: strSignature, bData and strSubject, then Flags, iKeyUsage and
  // nTime. GetVerifyRtnSignerInfo (68) and GetVerifyRtnCert (69) take no input, so what they
  // return can come only from state an earlier call left in the object.
  virtual HRESULT CAPIVerify(BSTR strSignature, BSTR bData, BSTR strSubject, LONG Flags, LONG iKeyUsage, LONG nTime, LONG* result) = 0;  // 23
  virtual HRESULT CAPIEncrypt(BSTR strSubject, LONG istore, LONG iSelCertFlags, BSTR bData, LONG Flags, LONG iKeyUsage, BSTR* result) = 0;  // 24
  virtual HRESULT CAPIDecrypt(BSTR strCipher, LONG Flags, LONG iKeyUsage, BSTR* result) = 0;  // 25
  virtual HRESULT CAPIExportPKCS12(BSTR strSubject, LONG Flags, LONG iKeyUsage, BSTR strPassword, BSTR strFilePath, BSTR strFileName, LONG* result) = 0;  // 26
  // iAlgor comes first, ahead of the password, unlike most methods, where LONG inputs follow the
  // strings.
  virtual HRESULT CAPISymmetricEncrypt(LONG iAlgor, BSTR strPasswd, BSTR bData, BSTR* result) = 0;  // 27
  virtual HRESULT CAPISymmetricDecrypt(LONG iAlgor, BSTR strPasswd, BSTR cipher, BSTR* result) = 0;  // 28
  virtual HRESULT CAPICertGetSerialNumber(BSTR strCert, LONG iFlags, BSTR* result) = 0;  // 29
  virtual HRESULT CAPICertGetDigest(BSTR strCert, LONG iFlags, BSTR* result) = 0;  // 30
  virtual HRESULT CAPIImportPKCS12(BSTR strPwd, BSTR strFilePath, BSTR strFileName, LONG iFlags, LONG* result) = 0;  // 31
  // strPemTitle is a VARIANT passed by value, not a BSTR; CAPIDecode takes it the same way, so
  // both entries must keep that type or the call table shifts in meaning.
  virtual HRESULT CAPIEncode(BSTR strData, VARIANT strPemTitle, BSTR* result) = 0;  // 32
  virtual HRESULT CAPIDecode(BSTR strEncoded, VARIANT strPemTitle, BSTR* result) = 0;  // 33
  virtual HRESULT CAPICertGetSubject(BSTR strCert, LONG iFlags, BSTR* result) = 0;  // 34
  virtual HRESULT CAPICertGetIssuer(BSTR strCert, LONG iFlags, BSTR* result) = 0;  // 35
  virtual HRESULT CAPICertGetNotBefore(BSTR strCert, LONG iFlags, BSTR* result) = 0;  // 36
  virtual HRESULT CAPICertGetNotAfter(BSTR strCert, LONG iFlags, BSTR* result) = 0;  // 37
  virtual HRESULT CAPICertEncrypt(BSTR strCert, BSTR bData, LONG iFlags, BSTR* result) = 0;  // 38
  virtual HRESULT CAPIRegisterCertificate(BSTR strProvider, LONG iDisableFlag, LONG* result) = 0;  // 39
  // Per MultiSign.h, strProvider picks the token by a case-insensitive name; a blank name is
  // accepted only when exactly one token is present, none gives kProviderNotFound, several give
  // kInvalidParameter, and the software store is refused with kNotSupported.
  virtual HRESULT CAPIMultiSignInit(BSTR strProvider, LONG iFlags, LONG* result) = 0;  // 40
  // No output, so as with SetCodePage any error a page causes is read back through GetErrorCode.
  virtual HRESULT CAPIMultiSignEnd(LONG iFlags) = 0;  // 41
  virtual HRESULT CAPIPFXImportSC(BSTR sPFXfilepath, BSTR strPasswd, BSTR strCSP, LONG iFlags, LONG* result) = 0;  // 42
  virtual HRESULT CAPIUsrCertGetProvName(BSTR Subject, LONG Flags, LONG iKeyUsage, BSTR* result) = 0;  // 43
  virtual HRESULT CAPIAcceptPKCS7(BSTR strCertificate, LONG iFlags, LONG* result) = 0;  // 44
  virtual HRESULT CAPIChangeP12Pwd(BSTR strPFXFilepath, BSTR strOldPwd, BSTR strNewPwd, LONG iFlags, LONG* result) = 0;  // 45
  virtual HRESULT CAPIPFXSign(BSTR sPFXfilepath, BSTR strPasswd, BSTR bData, LONG iFlags, LONG iKeyUsage, BSTR* result) = 0;  // 46
  virtual HRESULT GetVersion(LONG flag, BSTR* result) = 0;  // 47

  // Properties: get then put, each.
  virtual HRESULT get_HashAlgorithm(BSTR* value) = 0;
  // The accessors are paired, so inserting a property would add two entries and shift every index
  // from enumProviders on by two.
  virtual HRESULT put_HashAlgorithm(BSTR value) = 0;
  virtual HRESULT get_providerType(LONG* value) = 0;
  virtual HRESULT put_providerType(LONG value) = 0;
  virtual HRESULT get_providerName(BSTR* value) = 0;
  virtual HRESULT put_providerName(BSTR value) = 0;
  virtual HRESULT get_KeySpec(LONG* value) = 0;
  virtual HRESULT put_KeySpec(LONG value) = 0;
  virtual HRESULT get_GenKeyFlags(LONG* value) = 0;
  virtual HRESULT put_GenKeyFlags(LONG value) = 0;
  virtual HRESULT get_DeleteRequestCert(LONG* value) = 0;
  virtual HRESULT put_DeleteRequestCert(LONG value) = 0;
  virtual HRESULT get_WriteCertToCSP(LONG* value) = 0;
  virtual HRESULT put_WriteCertToCSP(LONG value) = 0;

  // Index 62 follows GetVersion's 47 after a gap of fourteen, one per accessor above in
  // declaration order, so get_HashAlgorithm is 48 and put_WriteCertToCSP is 61.
  virtual HRESULT enumProviders(LONG dwIndex, LONG dwFlags, BSTR* result) = 0;  // 62
  // No output, unlike CAPIAcceptPKCS7 (44), which reports through a LONG; errors a page causes
  // here surface only through GetErrorCode.
  virtual HRESULT acceptPKCS7(BSTR strCert) = 0;  // 63
  virtual HRESULT createPKCS10(BSTR dn, BSTR oid, BSTR* result) = 0;  // 64
  virtual HRESULT CAPIDeleteUsrCert(BSTR strProvider, BSTR Subject, LONG flag, LONG keyusage, LONG* result) = 0;  // 65
  virtual HRESULT CAPIUnRegisterCertificate(BSTR strProvider, LONG iFlags, LONG* result) = 0;  // 66
  virtual HRESULT CAPIPKCS7GetUserCertificate(BSTR p7cert, BSTR* result) = 0;  // 67
  virtual HRESULT GetVerifyRtnSignerInfo(BSTR* result) = 0;  // 68
  virtual HRESULT GetVerifyRtnCert(BSTR* result) = 0;  // 69
  virtual HRESULT KESTRELIFXVerify(BSTR strXMLSignature, BSTR strSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) = 0;  // 70
  virtual HRESULT GetErrorReference(LONG* result) = 0;  // 71
  virtual HRESULT GetErrorSignature(LONG* result) = 0;  // 72
  // Takes no provider or PIN argument, unlike CAPISign; KESTRELSignTemplateEx (76) adds
  // bReaderName, bAdvReaderList and iReplugTime after iKeyUsage.
  virtual HRESULT KESTRELSignTemplate(BSTR bstrXML, BSTR bstrSignId, BSTR bstrCertSubject, BSTR bstrIssuerSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) = 0;  // 73
  virtual HRESULT CAPISignEx(BSTR bData, BSTR bEncoding, BSTR bSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) = 0;  // 74
  virtual HRESULT KESTRELIFXSignEx(BSTR strXML, BSTR strId, BSTR strSignedIds, BSTR strSubject, BSTR strCSPProvider, BSTR strPin, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) = 0;  // 75
  virtual HRESULT KESTRELSignTemplateEx(BSTR bstrXML, BSTR bstrSignId, BSTR bstrCertSubject, BSTR bstrIssuerSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) = 0;  // 76
  // From here through signCnclDiscnt the methods share one shape: XML, subject, iFlags, iKeyUsage,
  // result. signDrwr differs only by putting iDrwrType first. Each has an Ex form (94 to 100)
  // adding bReaderName, bAdvReaderList and iReplugTime before the result.
  virtual HRESULT signTrnsf(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) = 0;  // 77
  virtual HRESULT signDep(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) = 0;  // 78
  virtual HRESULT signTrnBck(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) = 0;  // 79
  virtual HRESULT signCncl(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) = 0;  // 80
  virtual HRESULT signDiscnt(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) = 0;  // 81
  virtual HRESULT signCnclDiscnt(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) = 0;  // 82
  virtual HRESULT signDrwr(LONG iDrwrType, BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) = 0;  // 83
  // iDrwrType and iDrwrPart lead, ahead of the signature, matching signDrwr, which also puts
  // iDrwrType first.
  virtual HRESULT verifyDrwrByPart(LONG iDrwrType, LONG iDrwrPart, BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) = 0;  // 84
  virtual HRESULT verifyPayingBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) = 0;  // 85
  virtual HRESULT verifyAcptBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) = 0;  // 86
  virtual HRESULT verifyGrntBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) = 0;  // 87
  virtual HRESULT verifyVisaBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) = 0;  // 88
  virtual HRESULT countDrwr(LONG iDrwrType, BSTR bstrXMLSignature, LONG* result) = 0;  // 89
  // getSignCert and getSignTimestamp take no input, so their outputs come from state the object
  // kept, not from arguments.
  virtual HRESULT getSignCert(BSTR* result) = 0;  // 90
  virtual HRESULT getSignTimestamp(BSTR* result) = 0;  // 91
  virtual HRESULT verifyWdlBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) = 0;  // 92
  virtual HRESULT verifyAllDrwr(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime, LONG* result) = 0;  // 93
  virtual HRESULT signTrnsfEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) = 0;  // 94
  virtual HRESULT signDepEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) = 0;  // 95
  virtual HRESULT signTrnBckEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) = 0;  // 96
  virtual HRESULT signCnclEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) = 0;  // 97
  virtual HRESULT signDiscntEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) = 0;  // 98
  virtual HRESULT signCnclDiscntEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) = 0;  // 99
  virtual HRESULT signDrwrEx(LONG iDrwrType, BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) = 0;  // 100
  // Like GetErrorCode (15) it takes no input and returns a LONG, but it is a separate entry with
  // its own index and slot.
  virtual HRESULT getLastError(LONG* result) = 0;  // 101
  // The Update forms (102 to 108) take only the XML, plus iDrwrType for signDrwrUpdate, and none
  // of the subject, flag or key usage arguments of their non-Update counterparts.
  virtual HRESULT signDrwrUpdate(LONG iDrwrType, BSTR bstrXML, BSTR* result) = 0;  // 102
  virtual HRESULT signDepUpdate(BSTR bstrXML, BSTR* result) = 0;  // 103
  virtual HRESULT signTrnsfUpdate(BSTR bstrXML, BSTR* result) = 0;  // 104
  virtual HRESULT signTrnBckUpdate(BSTR bstrXML, BSTR* result) = 0;  // 105
  virtual HRESULT signCnclUpdate(BSTR bstrXML, BSTR* result) = 0;  // 106
  virtual HRESULT signDiscntUpdate(BSTR bstrXML, BSTR* result) = 0;  // 107
  virtual HRESULT signCnclDiscntUpdate(BSTR bstrXML, BSTR* result) = 0;  // 108
  // Returns a LONG where CAPISignEx returns a BSTR, and adds iHashalg between iFlags and
  // iKeyUsage. The signature is not among its outputs; CAPIGetRtnSignature (110) and
  // CAPIGetRtnCert (111) take no input and so can only return state the object kept.
  virtual HRESULT CAPIPureSignEx(BSTR strData, BSTR bEncoding, BSTR strSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN, LONG iFlags, LONG iHashalg, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, LONG* result) = 0;  // 109
  virtual HRESULT CAPIGetRtnSignature(BSTR* result) = 0;  // 110
  virtual HRESULT CAPIGetRtnCert(BSTR* result) = 0;  // 111
  virtual HRESULT DetectReplug(BSTR bProvider, LONG iFlags, LONG iReplugTime, LONG* result) = 0;  // 112
  // Inserts bAdvReaderList between iFlags and iReplugTime, the same relative place CAPISignEx
  // gives it.
  virtual HRESULT DetectReplugEx(BSTR bProvider, LONG iFlags, BSTR bAdvReaderList, LONG iReplugTime, LONG* result) = 0;  // 113
  virtual HRESULT CAPISignUpdate(BSTR bData, BSTR bEncoding, LONG iFlags, BSTR* result) = 0;  // 114
  // Takes CAPISignEx's selection inputs minus bData, bEncoding and bReaderName, in the same
  // relative order, and reports through a LONG rather than a BSTR.
  virtual HRESULT MultiSignInit(BSTR bSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN, LONG iFlags, LONG iKeyUsage, BSTR bAdvReaderList, LONG iReplugTime, LONG* result) = 0;  // 115
  virtual HRESULT MultiSignFinal(LONG* result) = 0;  // 116
  virtual HRESULT KESTRELIFXSignUpdate(BSTR strXML, BSTR strId, BSTR strSignedIds, BSTR* result) = 0;  // 117
  virtual HRESULT KESTRELIFXGetCertificate(BSTR strXMLSignature, LONG iFlags, BSTR* result) = 0;  // 118
  virtual HRESULT CAPI_XGetUserCertificate(BSTR strProvider, BSTR Subject, LONG Flags, LONG iKeyUsage, BSTR* result) = 0;  // 119
  virtual HRESULT DetectToken(BSTR bToken, LONG* result) = 0;  // 120
  // Same order as CAPISignUpdate (114), with iHashalg added after iFlags.
  virtual HRESULT CAPIPureSignUpdate(BSTR bData, BSTR bEncoding, LONG iFlags, LONG iHashalg, BSTR* result) = 0;  // 121
  virtual HRESULT CAPI_GetFilePath(BSTR title, BSTR typeDesc, BSTR fileType, BSTR initPath, BSTR initFile, BSTR* result) = 0;  // 122
  virtual HRESULT CAPI_ReadFile(BSTR strFilePath, LONG Flags, BSTR* result) = 0;  // 123

 protected:
  // Non-virtual, so it adds no entry to the call table; protected, so a caller cannot delete the
  // object through this interface and must release it through IUnknown.
  ~IKestrelComponent() = default;
};
