// The 124 component functions: one handler each, named ComponentAPI_ + the
// function name, calling one method of the KESTREL component through the
// common handler (HandlerCall.h). Parameter keys are listed in the method's
// order, which is also the order they are read in.
#include "AdapterProject/ComponentHandlers.h"

#include "AdapterProject/HandlerCall.h"

namespace {

using adapter::callComponent;
using adapter::Number;
using adapter::Text;
using adapter::VariantText;
using K = IKestrelComponent;

// Properties: "PenwrightProperty_propput_/propget_" (indexes 0-13) and "Put/Get" (48-61) share the methods.
char* ComponentAPI_PenwrightProperty_propput_HashAlgorithm(const PenwrightJsonMap* map) {
  // Index 0 reads its value from PropertyParameter as a Text; PutHashAlgorithm at index 49 sends
  // the same setter its value under pVal.
  return callComponent(map, "PenwrightProperty_propput_HashAlgorithm", &K::put_HashAlgorithm,
                       Text{"PropertyParameter"});
}
// Index 1 reads no key, so the map only passes on to callComponent; GetHashAlgorithm at index 48
// calls the same getter.
char* ComponentAPI_PenwrightProperty_propget_HashAlgorithm(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propget_HashAlgorithm", &K::get_HashAlgorithm);
}
// Index 49, not 48: in kRows each Get row comes before its Put row, which is the reverse of the
// order of these definitions.
char* ComponentAPI_PutHashAlgorithm(const PenwrightJsonMap* map) {
  return callComponent(map, "PutHashAlgorithm", &K::put_HashAlgorithm, Text{"pVal"});
}
// Index 48, the getter shared with index 1.
char* ComponentAPI_GetHashAlgorithm(const PenwrightJsonMap* map) {
  return callComponent(map, "GetHashAlgorithm", &K::get_HashAlgorithm);
}

// Index 2 reads providerType as a Number. HashAlgorithm and providerName are read as Text, and the
// other four properties as Number.
char* ComponentAPI_PenwrightProperty_propput_providerType(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propput_providerType", &K::put_providerType,
                       Number{"PropertyParameter"});
}
// Index 3 reads no key; its getter is shared with GetproviderType at index 50.
char* ComponentAPI_PenwrightProperty_propget_providerType(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propget_providerType", &K::get_providerType);
}
// Index 51 uses the same setter as index 2, with the value under pVal and read as a Number.
char* ComponentAPI_PutproviderType(const PenwrightJsonMap* map) {
  return callComponent(map, "PutproviderType", &K::put_providerType, Number{"pVal"});
}
// Index 50, the getter shared with index 3.
char* ComponentAPI_GetproviderType(const PenwrightJsonMap* map) {
  return callComponent(map, "GetproviderType", &K::get_providerType);
}

// Index 4 reads providerName as a Text from PropertyParameter.
char* ComponentAPI_PenwrightProperty_propput_providerName(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propput_providerName", &K::put_providerName, Text{"PropertyParameter"});
}
// Index 5 reads no key; its getter is shared with index 52.
char* ComponentAPI_PenwrightProperty_propget_providerName(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propget_providerName", &K::get_providerName);
}
// Index 53 writes providerName from pVal as a Text.
char* ComponentAPI_PutproviderName(const PenwrightJsonMap* map) {
  return callComponent(map, "PutproviderName", &K::put_providerName, Text{"pVal"});
}
// Index 52, the getter shared with index 5.
char* ComponentAPI_GetproviderName(const PenwrightJsonMap* map) {
  return callComponent(map, "GetproviderName", &K::get_providerName);
}

// Index 6 reads KeySpec as a Number from PropertyParameter.
char* ComponentAPI_PenwrightProperty_propput_KeySpec(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propput_KeySpec", &K::put_KeySpec, Number{"PropertyParameter"});
}
// Index 7 reads no key; it calls get_KeySpec, as index 54 does.
char* ComponentAPI_PenwrightProperty_propget_KeySpec(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propget_KeySpec", &K::get_KeySpec);
}
// Index 55 reads pVal as a Number, as every Put of a numeric property does.
char* ComponentAPI_PutKeySpec(const PenwrightJsonMap* map) {
  return callComponent(map, "PutKeySpec", &K::put_KeySpec, Number{"pVal"});
}
// Index 54, the getter shared with index 7.
char* ComponentAPI_GetKeySpec(const PenwrightJsonMap* map) { return callComponent(map, "GetKeySpec", &K::get_KeySpec); }

// Index 8 reads GenKeyFlags as a Number from PropertyParameter.
char* ComponentAPI_PenwrightProperty_propput_GenKeyFlags(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propput_GenKeyFlags", &K::put_GenKeyFlags, Number{"PropertyParameter"});
}
// Index 9 reads no key; its getter is shared with index 56.
char* ComponentAPI_PenwrightProperty_propget_GenKeyFlags(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propget_GenKeyFlags", &K::get_GenKeyFlags);
}
// Index 57 is the pVal form of index 8.
char* ComponentAPI_PutGenKeyFlags(const PenwrightJsonMap* map) {
  return callComponent(map, "PutGenKeyFlags", &K::put_GenKeyFlags, Number{"pVal"});
}
// Index 56, the getter shared with index 9.
char* ComponentAPI_GetGenKeyFlags(const PenwrightJsonMap* map) {
  return callComponent(map, "GetGenKeyFlags", &K::get_GenKeyFlags);
}

// Index 10 reads DeleteRequestCert as a Number from PropertyParameter.
char* ComponentAPI_PenwrightProperty_propput_DeleteRequestCert(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propput_DeleteRequestCert", &K::put_DeleteRequestCert,
                       Number{"PropertyParameter"});
}
// Index 11 reads no key; its getter is shared with index 58.
char* ComponentAPI_PenwrightProperty_propget_DeleteRequestCert(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propget_DeleteRequestCert", &K::get_DeleteRequestCert);
}
// Index 59 is the pVal form of index 10.
char* ComponentAPI_PutDeleteRequestCert(const PenwrightJsonMap* map) {
  return callComponent(map, "PutDeleteRequestCert", &K::put_DeleteRequestCert, Number{"pVal"});
}
// Index 58, the getter shared with index 11.
char* ComponentAPI_GetDeleteRequestCert(const PenwrightJsonMap* map) {
  return callComponent(map, "GetDeleteRequestCert", &K::get_DeleteRequestCert);
}

// Index 12 is the last propput row; it reads WriteCertToCSP as a Number.
char* ComponentAPI_PenwrightProperty_propput_WriteCertToCSP(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propput_WriteCertToCSP", &K::put_WriteCertToCSP,
                       Number{"PropertyParameter"});
}
// Index 13 is the last of the fourteen PenwrightProperty rows; its getter is shared with index 60.
char* ComponentAPI_PenwrightProperty_propget_WriteCertToCSP(const PenwrightJsonMap* map) {
  return callComponent(map, "PenwrightProperty_propget_WriteCertToCSP", &K::get_WriteCertToCSP);
}
// Index 61 is the last Put row; after it the index list resumes with enumProviders at 62.
char* ComponentAPI_PutWriteCertToCSP(const PenwrightJsonMap* map) {
  return callComponent(map, "PutWriteCertToCSP", &K::put_WriteCertToCSP, Number{"pVal"});
}
// Index 60, the getter shared with index 13.
char* ComponentAPI_GetWriteCertToCSP(const PenwrightJsonMap* map) {
  return callComponent(map, "GetWriteCertToCSP", &K::get_WriteCertToCSP);
}

// Session settings, signing and certificates (indexes 14-47, 62-76).
char* ComponentAPI_CAPISign(const PenwrightJsonMap* map) {
  // Index 14 reads nine keys: six texts, then iFlags, iKeyUsage and iReplugTime as numbers.
  // CAPISignEx at 74 inserts bReaderName and bAdvReaderList before iReplugTime.
  return callComponent(map, "CAPISign", &K::CAPISign, Text{"bData"}, Text{"bEncoding"}, Text{"bSubject"},
                       Text{"bIssuer"}, Text{"bProvider"}, Text{"bPIN"}, Number{"iFlags"}, Number{"iKeyUsage"},
                       Number{"iReplugTime"});
}
// Index 15 reads nothing from the map.
char* ComponentAPI_GetErrorCode(const PenwrightJsonMap* map) {
  return callComponent(map, "GetErrorCode", &K::GetErrorCode);
}
// Index 16 reads the lowercase key codepage as a Number.
char* ComponentAPI_SetCodePage(const PenwrightJsonMap* map) {
  return callComponent(map, "SetCodePage", &K::SetCodePage, Number{"codepage"});
}
// Index 17 reads two Text keys, bInitCode and then bInitPath.
char* ComponentAPI_Init(const PenwrightJsonMap* map) {
  return callComponent(map, "Init", &K::Init, Text{"bInitCode"}, Text{"bInitPath"});
}
// Index 18 reads bShow as a Number, not a Text, despite its b prefix.
char* ComponentAPI_ShowDebugMessage(const PenwrightJsonMap* map) {
  return callComponent(map, "ShowDebugMessage", &K::ShowDebugMessage, Number{"bShow"});
}
// Index 19 reads no key.
char* ComponentAPI_GetServerAuth(const PenwrightJsonMap* map) {
  return callComponent(map, "GetServerAuth", &K::GetServerAuth);
}
// Index 20 reads a single Text key, response.
char* ComponentAPI_VerifyServerResponse(const PenwrightJsonMap* map) {
  return callComponent(map, "VerifyServerResponse", &K::VerifyServerResponse, Text{"response"});
}
// Index 21 reads six str texts, then iFlags and iKeyUsage; KESTRELIFXSignEx at 75 appends
// bReaderName, bAdvReaderList and iReplugTime.
char* ComponentAPI_KESTRELIFXSign(const PenwrightJsonMap* map) {
  return callComponent(map, "KESTRELIFXSign", &K::KESTRELIFXSign, Text{"strXML"}, Text{"strId"}, Text{"strSignedIds"},
                       Text{"strSubject"}, Text{"strCSPProvider"}, Text{"strPin"}, Number{"iFlags"},
                       Number{"iKeyUsage"});
}
// Index 22 reads no key.
char* ComponentAPI_ListReaders(const PenwrightJsonMap* map) {
  return callComponent(map, "ListReaders", &K::ListReaders);
}
// Index 23 reads its numbers under Flags and nTime, not the iFlags and iTime that KESTRELIFXVerify
// and the verify handlers ending in Bk read.
char* ComponentAPI_CAPIVerify(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIVerify", &K::CAPIVerify, Text{"strSignature"}, Text{"bData"}, Text{"strSubject"},
                       Number{"Flags"}, Number{"iKeyUsage"}, Number{"nTime"});
}
// Index 24 mixes texts and numbers: strSubject, istore, iSelCertFlags, bData, Flags, iKeyUsage, in
// that order.
char* ComponentAPI_CAPIEncrypt(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIEncrypt", &K::CAPIEncrypt, Text{"strSubject"}, Number{"istore"},
                       Number{"iSelCertFlags"}, Text{"bData"}, Number{"Flags"}, Number{"iKeyUsage"});
}
// Index 25 reads strCipher, then Flags and iKeyUsage.
char* ComponentAPI_CAPIDecrypt(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIDecrypt", &K::CAPIDecrypt, Text{"strCipher"}, Number{"Flags"}, Number{"iKeyUsage"});
}
// Index 26 reads strSubject, Flags and iKeyUsage, then strPassword, strFilePath and strFileName as
// texts.
char* ComponentAPI_CAPIExportPKCS12(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIExportPKCS12", &K::CAPIExportPKCS12, Text{"strSubject"}, Number{"Flags"},
                       Number{"iKeyUsage"}, Text{"strPassword"}, Text{"strFilePath"}, Text{"strFileName"});
}
// Index 27 reads the number iAlgor first, then strPasswd and bData.
char* ComponentAPI_CAPISymmetricEncrypt(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPISymmetricEncrypt", &K::CAPISymmetricEncrypt, Number{"iAlgor"}, Text{"strPasswd"},
                       Text{"bData"});
}
// Index 28 mirrors index 27 but takes its input under cipher instead of bData.
char* ComponentAPI_CAPISymmetricDecrypt(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPISymmetricDecrypt", &K::CAPISymmetricDecrypt, Number{"iAlgor"}, Text{"strPasswd"},
                       Text{"cipher"});
}
// Index 29 reads strCert and iFlags, the pair that indexes 30 and 34 to 37 also read.
char* ComponentAPI_CAPICertGetSerialNumber(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPICertGetSerialNumber", &K::CAPICertGetSerialNumber, Text{"strCert"}, Number{"iFlags"});
}
// Index 30 reads the same two keys as index 29.
char* ComponentAPI_CAPICertGetDigest(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPICertGetDigest", &K::CAPICertGetDigest, Text{"strCert"}, Number{"iFlags"});
}
// Index 31 reads the password first, as strPwd; CAPIExportPKCS12 reads it as strPassword after its
// numeric keys.
char* ComponentAPI_CAPIImportPKCS12(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIImportPKCS12", &K::CAPIImportPKCS12, Text{"strPwd"}, Text{"strFilePath"},
                       Text{"strFileName"}, Number{"iFlags"});
}
// Index 32 reads strPemTitle as a VariantText, a kind that only this handler and CAPIDecode use.
char* ComponentAPI_CAPIEncode(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIEncode", &K::CAPIEncode, Text{"strData"}, VariantText{"strPemTitle"});
}
// Index 33 reads strEncoded as a Text and strPemTitle as a VariantText.
char* ComponentAPI_CAPIDecode(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIDecode", &K::CAPIDecode, Text{"strEncoded"}, VariantText{"strPemTitle"});
}
// Index 34 reads strCert and iFlags.
char* ComponentAPI_CAPICertGetSubject(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPICertGetSubject", &K::CAPICertGetSubject, Text{"strCert"}, Number{"iFlags"});
}
// Index 35 reads strCert and iFlags.
char* ComponentAPI_CAPICertGetIssuer(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPICertGetIssuer", &K::CAPICertGetIssuer, Text{"strCert"}, Number{"iFlags"});
}
// Index 36 reads strCert and iFlags.
char* ComponentAPI_CAPICertGetNotBefore(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPICertGetNotBefore", &K::CAPICertGetNotBefore, Text{"strCert"}, Number{"iFlags"});
}
// Index 37 reads strCert and iFlags.
char* ComponentAPI_CAPICertGetNotAfter(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPICertGetNotAfter", &K::CAPICertGetNotAfter, Text{"strCert"}, Number{"iFlags"});
}
// Index 38 reads strCert and bData as texts, then iFlags.
char* ComponentAPI_CAPICertEncrypt(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPICertEncrypt", &K::CAPICertEncrypt, Text{"strCert"}, Text{"bData"}, Number{"iFlags"});
}
// Index 39 reads strProvider and the number iDisableFlag; CAPIUnRegisterCertificate at 66 reads
// iFlags in that place.
char* ComponentAPI_CAPIRegisterCertificate(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIRegisterCertificate", &K::CAPIRegisterCertificate, Text{"strProvider"},
                       Number{"iDisableFlag"});
}
// Index 40 reads strProvider and iFlags.
char* ComponentAPI_CAPIMultiSignInit(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIMultiSignInit", &K::CAPIMultiSignInit, Text{"strProvider"}, Number{"iFlags"});
}
// Index 41 reads only iFlags.
char* ComponentAPI_CAPIMultiSignEnd(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIMultiSignEnd", &K::CAPIMultiSignEnd, Number{"iFlags"});
}
// Index 42 names the PFX path key sPFXfilepath, as CAPIPFXSign does; CAPIChangeP12Pwd reads
// strPFXFilepath.
char* ComponentAPI_CAPIPFXImportSC(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIPFXImportSC", &K::CAPIPFXImportSC, Text{"sPFXfilepath"}, Text{"strPasswd"},
                       Text{"strCSP"}, Number{"iFlags"});
}
// Index 43 reads Subject with a capital S and Flags without an i, the same spelling that
// CAPI_XGetUserCertificate uses.
char* ComponentAPI_CAPIUsrCertGetProvName(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIUsrCertGetProvName", &K::CAPIUsrCertGetProvName, Text{"Subject"}, Number{"Flags"},
                       Number{"iKeyUsage"});
}
// Index 44 reads strCertificate, while acceptPKCS7 at 63 reads strCert.
char* ComponentAPI_CAPIAcceptPKCS7(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIAcceptPKCS7", &K::CAPIAcceptPKCS7, Text{"strCertificate"}, Number{"iFlags"});
}
// Index 45 reads three texts, then iFlags.
char* ComponentAPI_CAPIChangeP12Pwd(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIChangeP12Pwd", &K::CAPIChangeP12Pwd, Text{"strPFXFilepath"}, Text{"strOldPwd"},
                       Text{"strNewPwd"}, Number{"iFlags"});
}
// Index 46 reads sPFXfilepath, strPasswd and bData, then iFlags and iKeyUsage.
char* ComponentAPI_CAPIPFXSign(const PenwrightJsonMap* map) {
  return callComponent(map, "CAPIPFXSign", &K::CAPIPFXSign, Text{"sPFXfilepath"}, Text{"strPasswd"}, Text{"bData"},
                       Number{"iFlags"}, Number{"iKeyUsage"});
}
// Index 47 is the component's own GetVersion and reads the number flag. Penwright_GetVersion is a
// separate function that answers kAdapterVersion.
char* ComponentAPI_GetVersion(const PenwrightJsonMap* map) {
  return callComponent(map, "GetVersion", &K::GetVersion, Number{"flag"});
}
// Index 62 reads dwIndex and then dwFlags, both as numbers.
char* ComponentAPI_enumProviders(const PenwrightJsonMap* map) {
  return callComponent(map, "enumProviders", &K::enumProviders, Number{"dwIndex"}, Number{"dwFlags"});
}
// Index 63 reads one Text key, strCert.
char* ComponentAPI_acceptPKCS7(const PenwrightJsonMap* map) {
  return callComponent(map, "acceptPKCS7", &K::acceptPKCS7, Text{"strCert"});
}
// Index 64 reads dn, then oid.
char* ComponentAPI_createPKCS10(const PenwrightJsonMap* map) {
  return callComponent(map, "createPKCS10", &K::createPKCS10, Text{"dn"}, Text{"oid"});
}
char* ComponentAPI_CAPIDeleteUsrCert(const PenwrightJsonMap* map) {
  // Index 65 reads lowercase flag and keyusage keys, not the iFlags and iKeyUsage that most
  // handlers read.
  return callComponent(map, "CAPIDeleteUsrCert", &K::CAPIDeleteUsrCert, Text{"strProvider"}, Text{"Subject"},
                       Number{"flag"}, Number{"keyusage"});
}
char* ComponentAPI_CAPIUnRegisterCertificate(const PenwrightJsonMap* map) {
  // Index 66 reads strProvider and iFlags.
  return callComponent(map, "CAPIUnRegisterCertificate", &K::CAPIUnRegisterCertificate, Text{"strProvider"},
                       Number{"iFlags"});
}
char* ComponentAPI_CAPIPKCS7GetUserCertificate(const PenwrightJsonMap* map) {
  // Index 67 reads one key, p7cert.
  return callComponent(map, "CAPIPKCS7GetUserCertificate", &K::CAPIPKCS7GetUserCertificate, Text{"p7cert"});
}
char* ComponentAPI_GetVerifyRtnSignerInfo(const PenwrightJsonMap* map) {
  // Index 68 reads no key.
  return callComponent(map, "GetVerifyRtnSignerInfo", &K::GetVerifyRtnSignerInfo);
}
char* ComponentAPI_GetVerifyRtnCert(const PenwrightJsonMap* map) {
  // Index 69 reads no key.
  return callComponent(map, "GetVerifyRtnCert", &K::GetVerifyRtnCert);
}
char* ComponentAPI_KESTRELIFXVerify(const PenwrightJsonMap* map) {
  // Index 70 reads strXMLSignature and strSubject, then iFlags, iKeyUsage and iTime.
  return callComponent(map, "KESTRELIFXVerify", &K::KESTRELIFXVerify, Text{"strXMLSignature"}, Text{"strSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"}, Number{"iTime"});
}
char* ComponentAPI_GetErrorReference(const PenwrightJsonMap* map) {
  // Index 71 reads no key.
  return callComponent(map, "GetErrorReference", &K::GetErrorReference);
}
char* ComponentAPI_GetErrorSignature(const PenwrightJsonMap* map) {
  // Index 72 reads no key.
  return callComponent(map, "GetErrorSignature", &K::GetErrorSignature);
}
char* ComponentAPI_KESTRELSignTemplate(const PenwrightJsonMap* map) {
  // Index 73 reads four bstr texts, then iFlags and iKeyUsage; index 76 adds bReaderName,
  // bAdvReaderList and iReplugTime.
  return callComponent(map, "KESTRELSignTemplate", &K::KESTRELSignTemplate, Text{"bstrXML"}, Text{"bstrSignId"},
                       Text{"bstrCertSubject"}, Text{"bstrIssuerSubject"}, Number{"iFlags"}, Number{"iKeyUsage"});
}
char* ComponentAPI_CAPISignEx(const PenwrightJsonMap* map) {
  // Index 74 reads eleven keys, as many as KESTRELIFXSignEx; only CAPIPureSignEx reads more, with
  // twelve.
  return callComponent(map, "CAPISignEx", &K::CAPISignEx, Text{"bData"}, Text{"bEncoding"}, Text{"bSubject"},
                       Text{"bIssuer"}, Text{"bProvider"}, Text{"bPIN"}, Number{"iFlags"}, Number{"iKeyUsage"},
                       Text{"bReaderName"}, Text{"bAdvReaderList"}, Number{"iReplugTime"});
}
char* ComponentAPI_KESTRELIFXSignEx(const PenwrightJsonMap* map) {
  // Index 75 reads the eight keys of index 21, then bReaderName, bAdvReaderList and iReplugTime.
  return callComponent(map, "KESTRELIFXSignEx", &K::KESTRELIFXSignEx, Text{"strXML"}, Text{"strId"},
                       Text{"strSignedIds"}, Text{"strSubject"}, Text{"strCSPProvider"}, Text{"strPin"},
                       Number{"iFlags"}, Number{"iKeyUsage"}, Text{"bReaderName"}, Text{"bAdvReaderList"},
                       Number{"iReplugTime"});
}
char* ComponentAPI_KESTRELSignTemplateEx(const PenwrightJsonMap* map) {
  // Index 76 reads the six keys of index 73 plus bReaderName, bAdvReaderList and iReplugTime.
  return callComponent(map, "KESTRELSignTemplateEx", &K::KESTRELSignTemplateEx, Text{"bstrXML"}, Text{"bstrSignId"},
                       Text{"bstrCertSubject"}, Text{"bstrIssuerSubject"}, Number{"iFlags"}, Number{"iKeyUsage"},
                       Text{"bReaderName"}, Text{"bAdvReaderList"}, Number{"iReplugTime"});
}

// Document signing and verification (indexes 77-108).
char* ComponentAPI_signTrnsf(const PenwrightJsonMap* map) {
  // Index 77 reads bstrXML, bstrCertSubject, iFlags and iKeyUsage, the four keys that indexes 77
  // to 82 share. The Ex forms at 94 to 99 add the three reader keys.
  return callComponent(map, "signTrnsf", &K::signTrnsf, Text{"bstrXML"}, Text{"bstrCertSubject"}, Number{"iFlags"},
                       Number{"iKeyUsage"});
}
char* ComponentAPI_signDep(const PenwrightJsonMap* map) {
  // Index 78; its Ex form is at 95 and its Update form at 103.
  return callComponent(map, "signDep", &K::signDep, Text{"bstrXML"}, Text{"bstrCertSubject"}, Number{"iFlags"},
                       Number{"iKeyUsage"});
}
char* ComponentAPI_signTrnBck(const PenwrightJsonMap* map) {
  // Index 79; its Ex form is at 96 and its Update form at 105.
  return callComponent(map, "signTrnBck", &K::signTrnBck, Text{"bstrXML"}, Text{"bstrCertSubject"}, Number{"iFlags"},
                       Number{"iKeyUsage"});
}
char* ComponentAPI_signCncl(const PenwrightJsonMap* map) {
  // Index 80; its Ex form is at 97 and its Update form at 106.
  return callComponent(map, "signCncl", &K::signCncl, Text{"bstrXML"}, Text{"bstrCertSubject"}, Number{"iFlags"},
                       Number{"iKeyUsage"});
}
char* ComponentAPI_signDiscnt(const PenwrightJsonMap* map) {
  // Index 81; its Ex form is at 98 and its Update form at 107.
  return callComponent(map, "signDiscnt", &K::signDiscnt, Text{"bstrXML"}, Text{"bstrCertSubject"}, Number{"iFlags"},
                       Number{"iKeyUsage"});
}
char* ComponentAPI_signCnclDiscnt(const PenwrightJsonMap* map) {
  // Index 82; its Ex form is at 99 and its Update form at 108.
  return callComponent(map, "signCnclDiscnt", &K::signCnclDiscnt, Text{"bstrXML"}, Text{"bstrCertSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"});
}
char* ComponentAPI_signDrwr(const PenwrightJsonMap* map) {
  // Index 83 reads the number iDrwrType before the usual four keys.
  return callComponent(map, "signDrwr", &K::signDrwr, Number{"iDrwrType"}, Text{"bstrXML"}, Text{"bstrCertSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"});
}
char* ComponentAPI_verifyDrwrByPart(const PenwrightJsonMap* map) {
  // Index 84 reads seven keys: iDrwrType and iDrwrPart, then bstrXMLSignature, bstrCertSubject,
  // iFlags, iKeyUsage and iTime.
  return callComponent(map, "verifyDrwrByPart", &K::verifyDrwrByPart, Number{"iDrwrType"}, Number{"iDrwrPart"},
                       Text{"bstrXMLSignature"}, Text{"bstrCertSubject"}, Number{"iFlags"}, Number{"iKeyUsage"},
                       Number{"iTime"});
}
char* ComponentAPI_verifyPayingBk(const PenwrightJsonMap* map) {
  // Index 85 reads the five verify keys, which indexes 86, 87, 88, 92 and 93 also read.
  return callComponent(map, "verifyPayingBk", &K::verifyPayingBk, Text{"bstrXMLSignature"}, Text{"bstrCertSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"}, Number{"iTime"});
}
char* ComponentAPI_verifyAcptBk(const PenwrightJsonMap* map) {
  // Index 86 reads the five verify keys.
  return callComponent(map, "verifyAcptBk", &K::verifyAcptBk, Text{"bstrXMLSignature"}, Text{"bstrCertSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"}, Number{"iTime"});
}
char* ComponentAPI_verifyGrntBk(const PenwrightJsonMap* map) {
  // Index 87 reads the five verify keys.
  return callComponent(map, "verifyGrntBk", &K::verifyGrntBk, Text{"bstrXMLSignature"}, Text{"bstrCertSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"}, Number{"iTime"});
}
char* ComponentAPI_verifyVisaBk(const PenwrightJsonMap* map) {
  // Index 88 reads the five verify keys.
  return callComponent(map, "verifyVisaBk", &K::verifyVisaBk, Text{"bstrXMLSignature"}, Text{"bstrCertSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"}, Number{"iTime"});
}
char* ComponentAPI_countDrwr(const PenwrightJsonMap* map) {
  // Index 89 reads iDrwrType, then bstrXMLSignature.
  return callComponent(map, "countDrwr", &K::countDrwr, Number{"iDrwrType"}, Text{"bstrXMLSignature"});
}
char* ComponentAPI_getSignCert(const PenwrightJsonMap* map) {
  // Index 90 reads no key.
  return callComponent(map, "getSignCert", &K::getSignCert);
}
char* ComponentAPI_getSignTimestamp(const PenwrightJsonMap* map) {
  // Index 91 reads no key.
  return callComponent(map, "getSignTimestamp", &K::getSignTimestamp);
}
char* ComponentAPI_verifyWdlBk(const PenwrightJsonMap* map) {
  // Index 92 comes after the two getters in index order, though it reads the same keys as 85 to
  // 88.
  return callComponent(map, "verifyWdlBk", &K::verifyWdlBk, Text{"bstrXMLSignature"}, Text{"bstrCertSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"}, Number{"iTime"});
}
char* ComponentAPI_verifyAllDrwr(const PenwrightJsonMap* map) {
  // Index 93 reads the five verify keys.
  return callComponent(map, "verifyAllDrwr", &K::verifyAllDrwr, Text{"bstrXMLSignature"}, Text{"bstrCertSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"}, Number{"iTime"});
}
char* ComponentAPI_signTrnsfEx(const PenwrightJsonMap* map) {
  // Index 94 reads the keys of index 77 plus bReaderName, bAdvReaderList and iReplugTime.
  return callComponent(map, "signTrnsfEx", &K::signTrnsfEx, Text{"bstrXML"}, Text{"bstrCertSubject"}, Number{"iFlags"},
                       Number{"iKeyUsage"}, Text{"bReaderName"}, Text{"bAdvReaderList"}, Number{"iReplugTime"});
}
char* ComponentAPI_signDepEx(const PenwrightJsonMap* map) {
  // Index 95 is the Ex form of index 78.
  return callComponent(map, "signDepEx", &K::signDepEx, Text{"bstrXML"}, Text{"bstrCertSubject"}, Number{"iFlags"},
                       Number{"iKeyUsage"}, Text{"bReaderName"}, Text{"bAdvReaderList"}, Number{"iReplugTime"});
}
char* ComponentAPI_signTrnBckEx(const PenwrightJsonMap* map) {
  // Index 96 is the Ex form of index 79.
  return callComponent(map, "signTrnBckEx", &K::signTrnBckEx, Text{"bstrXML"}, Text{"bstrCertSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"}, Text{"bReaderName"}, Text{"bAdvReaderList"},
                       Number{"iReplugTime"});
}
char* ComponentAPI_signCnclEx(const PenwrightJsonMap* map) {
  // Index 97 is the Ex form of index 80.
  return callComponent(map, "signCnclEx", &K::signCnclEx, Text{"bstrXML"}, Text{"bstrCertSubject"}, Number{"iFlags"},
                       Number{"iKeyUsage"}, Text{"bReaderName"}, Text{"bAdvReaderList"}, Number{"iReplugTime"});
}
char* ComponentAPI_signDiscntEx(const PenwrightJsonMap* map) {
  // Index 98 is the Ex form of index 81.
  return callComponent(map, "signDiscntEx", &K::signDiscntEx, Text{"bstrXML"}, Text{"bstrCertSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"}, Text{"bReaderName"}, Text{"bAdvReaderList"},
                       Number{"iReplugTime"});
}
char* ComponentAPI_signCnclDiscntEx(const PenwrightJsonMap* map) {
  // Index 99 is the Ex form of index 82.
  return callComponent(map, "signCnclDiscntEx", &K::signCnclDiscntEx, Text{"bstrXML"}, Text{"bstrCertSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"}, Text{"bReaderName"}, Text{"bAdvReaderList"},
                       Number{"iReplugTime"});
}
char* ComponentAPI_signDrwrEx(const PenwrightJsonMap* map) {
  // Index 100 reads the five keys of index 83 plus the three reader keys.
  return callComponent(map, "signDrwrEx", &K::signDrwrEx, Number{"iDrwrType"}, Text{"bstrXML"}, Text{"bstrCertSubject"},
                       Number{"iFlags"}, Number{"iKeyUsage"}, Text{"bReaderName"}, Text{"bAdvReaderList"},
                       Number{"iReplugTime"});
}
char* ComponentAPI_getLastError(const PenwrightJsonMap* map) {
  // Index 101 reads no key.
  return callComponent(map, "getLastError", &K::getLastError);
}
char* ComponentAPI_signDrwrUpdate(const PenwrightJsonMap* map) {
  // Index 102 reads only iDrwrType and bstrXML.
  return callComponent(map, "signDrwrUpdate", &K::signDrwrUpdate, Number{"iDrwrType"}, Text{"bstrXML"});
}
char* ComponentAPI_signDepUpdate(const PenwrightJsonMap* map) {
  // Index 103; each Update handler from here to index 108 reads bstrXML alone.
  return callComponent(map, "signDepUpdate", &K::signDepUpdate, Text{"bstrXML"});
}
char* ComponentAPI_signTrnsfUpdate(const PenwrightJsonMap* map) {
  // Index 104.
  return callComponent(map, "signTrnsfUpdate", &K::signTrnsfUpdate, Text{"bstrXML"});
}
char* ComponentAPI_signTrnBckUpdate(const PenwrightJsonMap* map) {
  // Index 105.
  return callComponent(map, "signTrnBckUpdate", &K::signTrnBckUpdate, Text{"bstrXML"});
}
char* ComponentAPI_signCnclUpdate(const PenwrightJsonMap* map) {
  // Index 106.
  return callComponent(map, "signCnclUpdate", &K::signCnclUpdate, Text{"bstrXML"});
}
char* ComponentAPI_signDiscntUpdate(const PenwrightJsonMap* map) {
  // Index 107.
  return callComponent(map, "signDiscntUpdate", &K::signDiscntUpdate, Text{"bstrXML"});
}
char* ComponentAPI_signCnclDiscntUpdate(const PenwrightJsonMap* map) {
  // Index 108, the last of the document group.
  return callComponent(map, "signCnclDiscntUpdate", &K::signCnclDiscntUpdate, Text{"bstrXML"});
}

// Readers, multi-signature, files (indexes 109-123).
char* ComponentAPI_CAPIPureSignEx(const PenwrightJsonMap* map) {
  // Index 109 reads twelve keys, the most of any handler; iHashalg sits between iFlags and
  // iKeyUsage.
  return callComponent(map, "CAPIPureSignEx", &K::CAPIPureSignEx, Text{"strData"}, Text{"bEncoding"},
                       Text{"strSubject"}, Text{"bIssuer"}, Text{"bProvider"}, Text{"bPIN"}, Number{"iFlags"},
                       Number{"iHashalg"}, Number{"iKeyUsage"}, Text{"bReaderName"}, Text{"bAdvReaderList"},
                       Number{"iReplugTime"});
}
char* ComponentAPI_CAPIGetRtnSignature(const PenwrightJsonMap* map) {
  // Index 110 reads no key.
  return callComponent(map, "CAPIGetRtnSignature", &K::CAPIGetRtnSignature);
}
char* ComponentAPI_CAPIGetRtnCert(const PenwrightJsonMap* map) {
  // Index 111 reads no key.
  return callComponent(map, "CAPIGetRtnCert", &K::CAPIGetRtnCert);
}
char* ComponentAPI_DetectReplug(const PenwrightJsonMap* map) {
  // Index 112 reads bProvider, iFlags and iReplugTime.
  return callComponent(map, "DetectReplug", &K::DetectReplug, Text{"bProvider"}, Number{"iFlags"},
                       Number{"iReplugTime"});
}
char* ComponentAPI_DetectReplugEx(const PenwrightJsonMap* map) {
  // Index 113 reads the keys of index 112 with bAdvReaderList inserted before iReplugTime.
  return callComponent(map, "DetectReplugEx", &K::DetectReplugEx, Text{"bProvider"}, Number{"iFlags"},
                       Text{"bAdvReaderList"}, Number{"iReplugTime"});
}
char* ComponentAPI_CAPISignUpdate(const PenwrightJsonMap* map) {
  // Index 114 reads bData, bEncoding and iFlags.
  return callComponent(map, "CAPISignUpdate", &K::CAPISignUpdate, Text{"bData"}, Text{"bEncoding"}, Number{"iFlags"});
}
char* ComponentAPI_MultiSignInit(const PenwrightJsonMap* map) {
  // Index 115 reads eight keys, including bAdvReaderList but not bReaderName.
  return callComponent(map, "MultiSignInit", &K::MultiSignInit, Text{"bSubject"}, Text{"bIssuer"}, Text{"bProvider"},
                       Text{"bPIN"}, Number{"iFlags"}, Number{"iKeyUsage"}, Text{"bAdvReaderList"},
                       Number{"iReplugTime"});
}
char* ComponentAPI_MultiSignFinal(const PenwrightJsonMap* map) {
  // Index 116 reads no key.
  return callComponent(map, "MultiSignFinal", &K::MultiSignFinal);
}
char* ComponentAPI_KESTRELIFXSignUpdate(const PenwrightJsonMap* map) {
  // Index 117 reads the first three text keys of index 21.
  return callComponent(map, "KESTRELIFXSignUpdate", &K::KESTRELIFXSignUpdate, Text{"strXML"}, Text{"strId"},
                       Text{"strSignedIds"});
}
char* ComponentAPI_KESTRELIFXGetCertificate(const PenwrightJsonMap* map) {
  // Index 118 reads strXMLSignature, then iFlags.
  return callComponent(map, "KESTRELIFXGetCertificate", &K::KESTRELIFXGetCertificate, Text{"strXMLSignature"},
                       Number{"iFlags"});
}
char* ComponentAPI_CAPI_XGetUserCertificate(const PenwrightJsonMap* map) {
  // Index 119 reads strProvider and Subject, then Flags and iKeyUsage.
  return callComponent(map, "CAPI_XGetUserCertificate", &K::CAPI_XGetUserCertificate, Text{"strProvider"},
                       Text{"Subject"}, Number{"Flags"}, Number{"iKeyUsage"});
}
char* ComponentAPI_DetectToken(const PenwrightJsonMap* map) {
  // Index 120 reads one key, bToken.
  return callComponent(map, "DetectToken", &K::DetectToken, Text{"bToken"});
}
char* ComponentAPI_CAPIPureSignUpdate(const PenwrightJsonMap* map) {
  // Index 121 reads the keys of index 114 with iHashalg appended.
  return callComponent(map, "CAPIPureSignUpdate", &K::CAPIPureSignUpdate, Text{"bData"}, Text{"bEncoding"},
                       Number{"iFlags"}, Number{"iHashalg"});
}
char* ComponentAPI_CAPI_GetFilePath(const PenwrightJsonMap* map) {
  // Index 122 reads five Text keys and no numbers.
  return callComponent(map, "CAPI_GetFilePath", &K::CAPI_GetFilePath, Text{"title"}, Text{"typeDesc"}, Text{"fileType"},
                       Text{"initPath"}, Text{"initFile"});
}
char* ComponentAPI_CAPI_ReadFile(const PenwrightJsonMap* map) {
  // Index 123, the last row, reads strFilePath and Flags.
  return callComponent(map, "CAPI_ReadFile", &K::CAPI_ReadFile, Text{"strFilePath"}, Number{"Flags"});
}
}  // namespace

namespace adapter {

// buildFunctionTable calls this first and copies the table right after as the index list, before
// the system functions are added and the table is sorted. Moving a row here therefore changes
// which PenwrightFunctionIndex reaches it.
void registerComponentFunctions(AdapterFunctionTable* table) {
  // The dispatch compares a page's name with name using strcasecmp before it trusts the index, so
  // name must be the one pages send.
  struct Row {
    const char* name;
    AdapterHandler handler;
  };
// Stringizes the argument for the name and pastes it onto ComponentAPI_, so FUNCTION(CAPISign)
// gives Row{"CAPISign", ComponentAPI_CAPISign}; a row's name and its handler cannot differ.
#define FUNCTION(name) \
  Row { #name, ComponentAPI_##name }
  // In function-index order: the position is the index pages send.
  static constexpr Row kRows[] = {
      FUNCTION(PenwrightProperty_propput_HashAlgorithm),      // 0
      FUNCTION(PenwrightProperty_propget_HashAlgorithm),      // 1
      FUNCTION(PenwrightProperty_propput_providerType),       // 2
      FUNCTION(PenwrightProperty_propget_providerType),       // 3
      FUNCTION(PenwrightProperty_propput_providerName),       // 4
      FUNCTION(PenwrightProperty_propget_providerName),       // 5
      FUNCTION(PenwrightProperty_propput_KeySpec),            // 6
      FUNCTION(PenwrightProperty_propget_KeySpec),            // 7
      FUNCTION(PenwrightProperty_propput_GenKeyFlags),        // 8
      FUNCTION(PenwrightProperty_propget_GenKeyFlags),        // 9
      FUNCTION(PenwrightProperty_propput_DeleteRequestCert),  // 10
      FUNCTION(PenwrightProperty_propget_DeleteRequestCert),  // 11
      FUNCTION(PenwrightProperty_propput_WriteCertToCSP),     // 12
      FUNCTION(PenwrightProperty_propget_WriteCertToCSP),     // 13
      FUNCTION(CAPISign),                                     // 14
      FUNCTION(GetErrorCode),                                 // 15
      FUNCTION(SetCodePage),                                  // 16
      FUNCTION(Init),                                         // 17
      FUNCTION(ShowDebugMessage),                             // 18
      FUNCTION(GetServerAuth),                                // 19
      FUNCTION(VerifyServerResponse),                         // 20
      FUNCTION(KESTRELIFXSign),                               // 21
      FUNCTION(ListReaders),                                  // 22
      FUNCTION(CAPIVerify),                                   // 23
      FUNCTION(CAPIEncrypt),                                  // 24
      FUNCTION(CAPIDecrypt),                                  // 25
      FUNCTION(CAPIExportPKCS12),                             // 26
      FUNCTION(CAPISymmetricEncrypt),                         // 27
      FUNCTION(CAPISymmetricDecrypt),                         // 28
      FUNCTION(CAPICertGetSerialNumber),                      // 29
      FUNCTION(CAPICertGetDigest),                            // 30
      FUNCTION(CAPIImportPKCS12),                             // 31
      FUNCTION(CAPIEncode),                                   // 32
      FUNCTION(CAPIDecode),                                   // 33
      FUNCTION(CAPICertGetSubject),                           // 34
      FUNCTION(CAPICertGetIssuer),                            // 35
      FUNCTION(CAPICertGetNotBefore),                         // 36
      FUNCTION(CAPICertGetNotAfter),                          // 37
      FUNCTION(CAPICertEncrypt),                              // 38
      FUNCTION(CAPIRegisterCertificate),                      // 39
      FUNCTION(CAPIMultiSignInit),                            // 40
      FUNCTION(CAPIMultiSignEnd),                             // 41
      FUNCTION(CAPIPFXImportSC),                              // 42
      FUNCTION(CAPIUsrCertGetProvName),                       // 43
      FUNCTION(CAPIAcceptPKCS7),                              // 44
      FUNCTION(CAPIChangeP12Pwd),                             // 45
      FUNCTION(CAPIPFXSign),                                  // 46
      FUNCTION(GetVersion),                                   // 47
      FUNCTION(GetHashAlgorithm),                             // 48
      FUNCTION(PutHashAlgorithm),                             // 49
      FUNCTION(GetproviderType),                              // 50
      FUNCTION(PutproviderType),                              // 51
      FUNCTION(GetproviderName),                              // 52
      FUNCTION(PutproviderName),                              // 53
      FUNCTION(GetKeySpec),                                   // 54
      FUNCTION(PutKeySpec),                                   // 55
      FUNCTION(GetGenKeyFlags),                               // 56
      FUNCTION(PutGenKeyFlags),                               // 57
      FUNCTION(GetDeleteRequestCert),                         // 58
      FUNCTION(PutDeleteRequestCert),                         // 59
      FUNCTION(GetWriteCertToCSP),                            // 60
      FUNCTION(PutWriteCertToCSP),                            // 61
      FUNCTION(enumProviders),                                // 62
      FUNCTION(acceptPKCS7),                                  // 63
      FUNCTION(createPKCS10),                                 // 64
      FUNCTION(CAPIDeleteUsrCert),                            // 65
      FUNCTION(CAPIUnRegisterCertificate),                    // 66
      FUNCTION(CAPIPKCS7GetUserCertificate),                  // 67
      FUNCTION(GetVerifyRtnSignerInfo),                       // 68
      FUNCTION(GetVerifyRtnCert),                             // 69
      FUNCTION(KESTRELIFXVerify),                             // 70
      FUNCTION(GetErrorReference),                            // 71
      FUNCTION(GetErrorSignature),                            // 72
      FUNCTION(KESTRELSignTemplate),                          // 73
      FUNCTION(CAPISignEx),                                   // 74
      FUNCTION(KESTRELIFXSignEx),                             // 75
      FUNCTION(KESTRELSignTemplateEx),                        // 76
      FUNCTION(signTrnsf),                                    // 77
      FUNCTION(signDep),                                      // 78
      FUNCTION(signTrnBck),                                   // 79
      FUNCTION(signCncl),                                     // 80
      FUNCTION(signDiscnt),                                   // 81
      FUNCTION(signCnclDiscnt),                               // 82
      FUNCTION(signDrwr),                                     // 83
      FUNCTION(verifyDrwrByPart),                             // 84
      FUNCTION(verifyPayingBk),                               // 85
      FUNCTION(verifyAcptBk),                                 // 86
      FUNCTION(verifyGrntBk),                                 // 87
      FUNCTION(verifyVisaBk),                                 // 88
      FUNCTION(countDrwr),                                    // 89
      FUNCTION(getSignCert),                                  // 90
      FUNCTION(getSignTimestamp),                             // 91
      FUNCTION(verifyWdlBk),                                  // 92
      FUNCTION(verifyAllDrwr),                                // 93
      FUNCTION(signTrnsfEx),                                  // 94
      FUNCTION(signDepEx),                                    // 95
      FUNCTION(signTrnBckEx),                                 // 96
      FUNCTION(signCnclEx),                                   // 97
      FUNCTION(signDiscntEx),                                 // 98
      FUNCTION(signCnclDiscntEx),                             // 99
      FUNCTION(signDrwrEx),                                   // 100
      FUNCTION(getLastError),                                 // 101
      FUNCTION(signDrwrUpdate),                               // 102
      FUNCTION(signDepUpdate),                                // 103
      FUNCTION(signTrnsfUpdate),                              // 104
      FUNCTION(signTrnBckUpdate),                             // 105
      FUNCTION(signCnclUpdate),                               // 106
      FUNCTION(signDiscntUpdate),                             // 107
      FUNCTION(signCnclDiscntUpdate),                         // 108
      FUNCTION(CAPIPureSignEx),                               // 109
      FUNCTION(CAPIGetRtnSignature),                          // 110
      FUNCTION(CAPIGetRtnCert),                               // 111
      FUNCTION(DetectReplug),                                 // 112
      FUNCTION(DetectReplugEx),                               // 113
      FUNCTION(CAPISignUpdate),                               // 114
      FUNCTION(MultiSignInit),                                // 115
      FUNCTION(MultiSignFinal),                               // 116
      FUNCTION(KESTRELIFXSignUpdate),                         // 117
      FUNCTION(KESTRELIFXGetCertificate),                     // 118
      FUNCTION(CAPI_XGetUserCertificate),                     // 119
      FUNCTION(DetectToken),                                  // 120
      FUNCTION(CAPIPureSignUpdate),                           // 121
      FUNCTION(CAPI_GetFilePath),                             // 122
      FUNCTION(CAPI_ReadFile),                                // 123
  };
#undef FUNCTION
  // Adding a row without raising this count, or dropping one, fails the build.
  static_assert(std::size(kRows) == 124);
  // Registers in array order, so the first entry of the index list, index 0, is
  // PenwrightProperty_propput_HashAlgorithm.
  for (const Row& row : kRows) registerFunction(table, row.handler, row.name);
}

}  // namespace adapter
