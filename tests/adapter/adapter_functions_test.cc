// Every one of the 124 component functions, by function index and by name:
// it reads its keys in order, reaches its own method of the component (the
// fake records the method's name, so a wrong call-table slot shows) and turns
// the output of its kind into the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/adapter/adapter_harness.h"

namespace adapter_test {
namespace {

// Kind chooses which output expectedResult builds for a row: the method's text output, the number
// kFakeNumberOutput, the status "0", or the fixed reader list.
enum class Kind { kText, kNumber, kStatus, kList };

// Row ties one adapter function to the component method FakeKestrel must record for it, and to the
// keys requestFor turns into a request.
struct Row {
  // The function index; it must equal the row's position in kFunctions, which
  // TableHasEveryIndexOnce checks.
  int index;
  // The function name that run and the FunctionName key use, which need not match the method, as
  // the Get/Put rows that share the property methods show.
  const char* name;
  const char* method;      // the interface method the fake records
  // An empty string means the function reads no keys, and a key without a suffix is a plain text
  // value.
  const char* parameters;  // keys in method order; ":n" a number, ":v" a variant text
  // The kind of output the method gives, which decides the text the adapter must answer.
  Kind kind;
};

// index, function, method, parameters, result kind
const Row kFunctions[] = {
    {0, "PenwrightProperty_propput_HashAlgorithm", "put_HashAlgorithm", "PropertyParameter", Kind::kStatus},
    {1, "PenwrightProperty_propget_HashAlgorithm", "get_HashAlgorithm", "", Kind::kText},
    {2, "PenwrightProperty_propput_providerType", "put_providerType", "PropertyParameter:n", Kind::kStatus},
    {3, "PenwrightProperty_propget_providerType", "get_providerType", "", Kind::kNumber},
    {4, "PenwrightProperty_propput_providerName", "put_providerName", "PropertyParameter", Kind::kStatus},
    {5, "PenwrightProperty_propget_providerName", "get_providerName", "", Kind::kText},
    {6, "PenwrightProperty_propput_KeySpec", "put_KeySpec", "PropertyParameter:n", Kind::kStatus},
    {7, "PenwrightProperty_propget_KeySpec", "get_KeySpec", "", Kind::kNumber},
    {8, "PenwrightProperty_propput_GenKeyFlags", "put_GenKeyFlags", "PropertyParameter:n", Kind::kStatus},
    {9, "PenwrightProperty_propget_GenKeyFlags", "get_GenKeyFlags", "", Kind::kNumber},
    {10, "PenwrightProperty_propput_DeleteRequestCert", "put_DeleteRequestCert", "PropertyParameter:n", Kind::kStatus},
    {11, "PenwrightProperty_propget_DeleteRequestCert", "get_DeleteRequestCert", "", Kind::kNumber},
    {12, "PenwrightProperty_propput_WriteCertToCSP", "put_WriteCertToCSP", "PropertyParameter:n", Kind::kStatus},
    {13, "PenwrightProperty_propget_WriteCertToCSP", "get_WriteCertToCSP", "", Kind::kNumber},
    {14, "CAPISign", "CAPISign", "bData,bEncoding,bSubject,bIssuer,bProvider,bPIN,iFlags:n,iKeyUsage:n,iReplugTime:n",
     Kind::kText},
    {15, "GetErrorCode", "GetErrorCode", "", Kind::kNumber},
    {16, "SetCodePage", "SetCodePage", "codepage:n", Kind::kStatus},
    {17, "Init", "Init", "bInitCode,bInitPath", Kind::kNumber},
    {18, "ShowDebugMessage", "ShowDebugMessage", "bShow:n", Kind::kStatus},
    {19, "GetServerAuth", "GetServerAuth", "", Kind::kText},
    {20, "VerifyServerResponse", "VerifyServerResponse", "response", Kind::kNumber},
    {21, "KESTRELIFXSign", "KESTRELIFXSign",
     "strXML,strId,strSignedIds,strSubject,strCSPProvider,strPin,iFlags:n,iKeyUsage:n", Kind::kText},
    {22, "ListReaders", "ListReaders", "", Kind::kList},
    {23, "CAPIVerify", "CAPIVerify", "strSignature,bData,strSubject,Flags:n,iKeyUsage:n,nTime:n", Kind::kNumber},
    {24, "CAPIEncrypt", "CAPIEncrypt", "strSubject,istore:n,iSelCertFlags:n,bData,Flags:n,iKeyUsage:n", Kind::kText},
    {25, "CAPIDecrypt", "CAPIDecrypt", "strCipher,Flags:n,iKeyUsage:n", Kind::kText},
    {26, "CAPIExportPKCS12", "CAPIExportPKCS12", "strSubject,Flags:n,iKeyUsage:n,strPassword,strFilePath,strFileName",
     Kind::kNumber},
    {27, "CAPISymmetricEncrypt", "CAPISymmetricEncrypt", "iAlgor:n,strPasswd,bData", Kind::kText},
    {28, "CAPISymmetricDecrypt", "CAPISymmetricDecrypt", "iAlgor:n,strPasswd,cipher", Kind::kText},
    {29, "CAPICertGetSerialNumber", "CAPICertGetSerialNumber", "strCert,iFlags:n", Kind::kText},
    {30, "CAPICertGetDigest", "CAPICertGetDigest", "strCert,iFlags:n", Kind::kText},
    {31, "CAPIImportPKCS12", "CAPIImportPKCS12", "strPwd,strFilePath,strFileName,iFlags:n", Kind::kNumber},
    {32, "CAPIEncode", "CAPIEncode", "strData,strPemTitle:v", Kind::kText},
    {33, "CAPIDecode", "CAPIDecode", "strEncoded,strPemTitle:v", Kind::kText},
    {34, "CAPICertGetSubject", "CAPICertGetSubject", "strCert,iFlags:n", Kind::kText},
    {35, "CAPICertGetIssuer", "CAPICertGetIssuer", "strCert,iFlags:n", Kind::kText},
    {36, "CAPICertGetNotBefore", "CAPICertGetNotBefore", "strCert,iFlags:n", Kind::kText},
    {37, "CAPICertGetNotAfter", "CAPICertGetNotAfter", "strCert,iFlags:n", Kind::kText},
    {38, "CAPICertEncrypt", "CAPICertEncrypt", "strCert,bData,iFlags:n", Kind::kText},
    {39, "CAPIRegisterCertificate", "CAPIRegisterCertificate", "strProvider,iDisableFlag:n", Kind::kNumber},
    {40, "CAPIMultiSignInit", "CAPIMultiSignInit", "strProvider,iFlags:n", Kind::kNumber},
    {41, "CAPIMultiSignEnd", "CAPIMultiSignEnd", "iFlags:n", Kind::kStatus},
    {42, "CAPIPFXImportSC", "CAPIPFXImportSC", "sPFXfilepath,strPasswd,strCSP,iFlags:n", Kind::kNumber},
    {43, "CAPIUsrCertGetProvName", "CAPIUsrCertGetProvName", "Subject,Flags:n,iKeyUsage:n", Kind::kText},
    {44, "CAPIAcceptPKCS7", "CAPIAcceptPKCS7", "strCertificate,iFlags:n", Kind::kNumber},
    {45, "CAPIChangeP12Pwd", "CAPIChangeP12Pwd", "strPFXFilepath,strOldPwd,strNewPwd,iFlags:n", Kind::kNumber},
    {46, "CAPIPFXSign", "CAPIPFXSign", "sPFXfilepath,strPasswd,bData,iFlags:n,iKeyUsage:n", Kind::kText},
    {47, "GetVersion", "GetVersion", "flag:n", Kind::kText},
    {48, "GetHashAlgorithm", "get_HashAlgorithm", "", Kind::kText},
    {49, "PutHashAlgorithm", "put_HashAlgorithm", "pVal", Kind::kStatus},
    {50, "GetproviderType", "get_providerType", "", Kind::kNumber},
    {51, "PutproviderType", "put_providerType", "pVal:n", Kind::kStatus},
    {52, "GetproviderName", "get_providerName", "", Kind::kText},
    {53, "PutproviderName", "put_providerName", "pVal", Kind::kStatus},
    {54, "GetKeySpec", "get_KeySpec", "", Kind::kNumber},
    {55, "PutKeySpec", "put_KeySpec", "pVal:n", Kind::kStatus},
    {56, "GetGenKeyFlags", "get_GenKeyFlags", "", Kind::kNumber},
    {57, "PutGenKeyFlags", "put_GenKeyFlags", "pVal:n", Kind::kStatus},
    {58, "GetDeleteRequestCert", "get_DeleteRequestCert", "", Kind::kNumber},
    {59, "PutDeleteRequestCert", "put_DeleteRequestCert", "pVal:n", Kind::kStatus},
    {60, "GetWriteCertToCSP", "get_WriteCertToCSP", "", Kind::kNumber},
    {61, "PutWriteCertToCSP", "put_WriteCertToCSP", "pVal:n", Kind::kStatus},
    {62, "enumProviders", "enumProviders", "dwIndex:n,dwFlags:n", Kind::kText},
    {63, "acceptPKCS7", "acceptPKCS7", "strCert", Kind::kStatus},
    {64, "createPKCS10", "createPKCS10", "dn,oid", Kind::kText},
    {65, "CAPIDeleteUsrCert", "CAPIDeleteUsrCert", "strProvider,Subject,flag:n,keyusage:n", Kind::kNumber},
    {66, "CAPIUnRegisterCertificate", "CAPIUnRegisterCertificate", "strProvider,iFlags:n", Kind::kNumber},
    {67, "CAPIPKCS7GetUserCertificate", "CAPIPKCS7GetUserCertificate", "p7cert", Kind::kText},
    {68, "GetVerifyRtnSignerInfo", "GetVerifyRtnSignerInfo", "", Kind::kText},
    {69, "GetVerifyRtnCert", "GetVerifyRtnCert", "", Kind::kText},
    {70, "KESTRELIFXVerify", "KESTRELIFXVerify", "strXMLSignature,strSubject,iFlags:n,iKeyUsage:n,iTime:n",
     Kind::kNumber},
    {71, "GetErrorReference", "GetErrorReference", "", Kind::kNumber},
    {72, "GetErrorSignature", "GetErrorSignature", "", Kind::kNumber},
    {73, "KESTRELSignTemplate", "KESTRELSignTemplate",
     "bstrXML,bstrSignId,bstrCertSubject,bstrIssuerSubject,iFlags:n,iKeyUsage:n", Kind::kText},
    {74, "CAPISignEx", "CAPISignEx",
     "bData,bEncoding,bSubject,bIssuer,bProvider,bPIN,iFlags:n,iKeyUsage:n,bReaderName,bAdvReaderList,iReplugTime:n",
     Kind::kText},
    {75, "KESTRELIFXSignEx", "KESTRELIFXSignEx",
     "strXML,strId,strSignedIds,strSubject,strCSPProvider,strPin,iFlags:n,iKeyUsage:n,bReaderName,bAdvReaderList,"
     "iReplugTime:n",
     Kind::kText},
    {76, "KESTRELSignTemplateEx", "KESTRELSignTemplateEx",
     "bstrXML,bstrSignId,bstrCertSubject,bstrIssuerSubject,iFlags:n,iKeyUsage:n,bReaderName,bAdvReaderList,iReplugTime:"
     "n",
     Kind::kText},
    {77, "signTrnsf", "signTrnsf", "bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n", Kind::kText},
    {78, "signDep", "signDep", "bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n", Kind::kText},
    {79, "signTrnBck", "signTrnBck", "bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n", Kind::kText},
    {80, "signCncl", "signCncl", "bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n", Kind::kText},
    {81, "signDiscnt", "signDiscnt", "bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n", Kind::kText},
    {82, "signCnclDiscnt", "signCnclDiscnt", "bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n", Kind::kText},
    {83, "signDrwr", "signDrwr", "iDrwrType:n,bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n", Kind::kText},
    {84, "verifyDrwrByPart", "verifyDrwrByPart",
     "iDrwrType:n,iDrwrPart:n,bstrXMLSignature,bstrCertSubject,iFlags:n,iKeyUsage:n,iTime:n", Kind::kNumber},
    {85, "verifyPayingBk", "verifyPayingBk", "bstrXMLSignature,bstrCertSubject,iFlags:n,iKeyUsage:n,iTime:n",
     Kind::kNumber},
    {86, "verifyAcptBk", "verifyAcptBk", "bstrXMLSignature,bstrCertSubject,iFlags:n,iKeyUsage:n,iTime:n",
     Kind::kNumber},
    {87, "verifyGrntBk", "verifyGrntBk", "bstrXMLSignature,bstrCertSubject,iFlags:n,iKeyUsage:n,iTime:n",
     Kind::kNumber},
    {88, "verifyVisaBk", "verifyVisaBk", "bstrXMLSignature,bstrCertSubject,iFlags:n,iKeyUsage:n,iTime:n",
     Kind::kNumber},
    {89, "countDrwr", "countDrwr", "iDrwrType:n,bstrXMLSignature", Kind::kNumber},
    {90, "getSignCert", "getSignCert", "", Kind::kText},
    {91, "getSignTimestamp", "getSignTimestamp", "", Kind::kText},
    {92, "verifyWdlBk", "verifyWdlBk", "bstrXMLSignature,bstrCertSubject,iFlags:n,iKeyUsage:n,iTime:n", Kind::kNumber},
    {93, "verifyAllDrwr", "verifyAllDrwr", "bstrXMLSignature,bstrCertSubject,iFlags:n,iKeyUsage:n,iTime:n",
     Kind::kNumber},
    {94, "signTrnsfEx", "signTrnsfEx",
     "bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n,bReaderName,bAdvReaderList,iReplugTime:n", Kind::kText},
    {95, "signDepEx", "signDepEx",
     "bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n,bReaderName,bAdvReaderList,iReplugTime:n", Kind::kText},
    {96, "signTrnBckEx", "signTrnBckEx",
     "bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n,bReaderName,bAdvReaderList,iReplugTime:n", Kind::kText},
    {97, "signCnclEx", "signCnclEx",
     "bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n,bReaderName,bAdvReaderList,iReplugTime:n", Kind::kText},
    {98, "signDiscntEx", "signDiscntEx",
     "bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n,bReaderName,bAdvReaderList,iReplugTime:n", Kind::kText},
    {99, "signCnclDiscntEx", "signCnclDiscntEx",
     "bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n,bReaderName,bAdvReaderList,iReplugTime:n", Kind::kText},
    {100, "signDrwrEx", "signDrwrEx",
     "iDrwrType:n,bstrXML,bstrCertSubject,iFlags:n,iKeyUsage:n,bReaderName,bAdvReaderList,iReplugTime:n", Kind::kText},
    {101, "getLastError", "getLastError", "", Kind::kNumber},
    {102, "signDrwrUpdate", "signDrwrUpdate", "iDrwrType:n,bstrXML", Kind::kText},
    {103, "signDepUpdate", "signDepUpdate", "bstrXML", Kind::kText},
    {104, "signTrnsfUpdate", "signTrnsfUpdate", "bstrXML", Kind::kText},
    {105, "signTrnBckUpdate", "signTrnBckUpdate", "bstrXML", Kind::kText},
    {106, "signCnclUpdate", "signCnclUpdate", "bstrXML", Kind::kText},
    {107, "signDiscntUpdate", "signDiscntUpdate", "bstrXML", Kind::kText},
    {108, "signCnclDiscntUpdate", "signCnclDiscntUpdate", "bstrXML", Kind::kText},
    {109, "CAPIPureSignEx", "CAPIPureSignEx",
     "strData,bEncoding,strSubject,bIssuer,bProvider,bPIN,iFlags:n,iHashalg:n,iKeyUsage:n,bReaderName,bAdvReaderList,"
     "iReplugTime:n",
     Kind::kNumber},
    {110, "CAPIGetRtnSignature", "CAPIGetRtnSignature", "", Kind::kText},
    {111, "CAPIGetRtnCert", "CAPIGetRtnCert", "", Kind::kText},
    {112, "DetectReplug", "DetectReplug", "bProvider,iFlags:n,iReplugTime:n", Kind::kNumber},
    {113, "DetectReplugEx", "DetectReplugEx", "bProvider,iFlags:n,bAdvReaderList,iReplugTime:n", Kind::kNumber},
    {114, "CAPISignUpdate", "CAPISignUpdate", "bData,bEncoding,iFlags:n", Kind::kText},
    {115, "MultiSignInit", "MultiSignInit",
     "bSubject,bIssuer,bProvider,bPIN,iFlags:n,iKeyUsage:n,bAdvReaderList,iReplugTime:n", Kind::kNumber},
    {116, "MultiSignFinal", "MultiSignFinal", "", Kind::kNumber},
    {117, "KESTRELIFXSignUpdate", "KESTRELIFXSignUpdate", "strXML,strId,strSignedIds", Kind::kText},
    {118, "KESTRELIFXGetCertificate", "KESTRELIFXGetCertificate", "strXMLSignature,iFlags:n", Kind::kText},
    {119, "CAPI_XGetUserCertificate", "CAPI_XGetUserCertificate", "strProvider,Subject,Flags:n,iKeyUsage:n",
     Kind::kText},
    {120, "DetectToken", "DetectToken", "bToken", Kind::kNumber},
    {121, "CAPIPureSignUpdate", "CAPIPureSignUpdate", "bData,bEncoding,iFlags:n,iHashalg:n", Kind::kText},
    {122, "CAPI_GetFilePath", "CAPI_GetFilePath", "title,typeDesc,fileType,initPath,initFile", Kind::kText},
    {123, "CAPI_ReadFile", "CAPI_ReadFile", "strFilePath,Flags:n", Kind::kText},
};

// Cuts the text at each comma; an empty text gives no parts, so a row without keys yields an empty
// list. For example "a,b" gives {"a","b"}, "a,,b" keeps an empty middle part, and a trailing comma
// as in "a," adds no empty last part.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    // Without a further comma the last part runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    // Steps past the comma; when end is the text size this moves start beyond it and ends the
    // loop.
    start = end + 1;
  }
  return parts;
}

// A request naming every parameter with a value of its own, and the argument
// text the fake should record for it.
struct Request {
  // One key and value per parameter, in the row's order, as the request sends them.
  Pairs pairs;
  // The arguments as FakeKestrel should record them, joined by "|" in method order.
  std::string recorded;
};

// Builds a request where every value differs from every other. For "strCipher,Flags:n,iKeyUsage:n"
// it gives strCipher the key plus a suffix, Flags "101" and iKeyUsage "102", and records
// "strCipher" plus suffix, then "|101|102".
Request requestFor(const Row& row) {
  Request request;
  int position = 0;
  for (const std::string& parameter : split(row.parameters)) {
    // The key is the text before ':'; with no colon find gives npos and substr keeps the whole
    // parameter.
    std::string key = parameter.substr(0, parameter.find(':'));
    // The suffix after the colon, "n" or "v", or empty for a plain text.
    std::string kind = parameter.size() > key.size() ? parameter.substr(key.size() + 1) : "";
    // Numbers are 100 plus the position, so none equals the 0 a missing number would give; texts
    // are the key followed by a fixed pair of non-ASCII bytes, so each text differs by key and
    // passes through the UTF-8 conversion.
    std::string value = kind == "n" ? std::to_string(100 + position) : key + "-\xC3\xA9";
    request.pairs.emplace_back(key, value);
    // A separator goes before every value but the first; position counts every parameter, numbers
    // included.
    if (position++ > 0) request.recorded += "|";
    // A variant text is recorded with a "v:" prefix, so CAPIEncode's second key records
    // "v:strPemTitle" and the suffix.
    request.recorded += kind == "v" ? "v:" + value : value;
  }
  return request;
}

// The answer the adapter must give for a row, chosen only by its kind; text output is derived from
// the method name, so a call that reaches the wrong method also gives the wrong text.
std::string expectedResult(const Row& row) {
  switch (row.kind) {
    case Kind::kText:
      // The method name, "-out-" and the same non-ASCII suffix as requestFor's texts, e.g.
      // "CAPISign-out-" and the suffix.
      return std::string(row.method) + "-out-\xC3\xA9";
    case Kind::kNumber:
      // Every number method gives kFakeNumberOutput, whatever its arguments.
      return std::to_string(kFakeNumberOutput);
    case Kind::kStatus:
      // A status method answers "0" when it succeeds.
      return "0";
    case Kind::kList:
      // The reader list as two names, each followed by ';'.
      return "Reader A;Reader B;";
  }
  // Reached only for a value outside the four Kind enumerators.
  return {};
}

using AdapterFunctions = AdapterTest;

// With exactly 124 rows and row i holding index i, every index from 0 to 123 appears once, in
// order.
TEST_F(AdapterFunctions, TableHasEveryIndexOnce) {
  ASSERT_EQ(std::size(kFunctions), 124u);
  for (int i = 0; i < 124; ++i) EXPECT_EQ(kFunctions[i].index, i);
}

// Calls each function with its index and the key check on, then checks the answer, the single
// recorded call and the log lines for every row.
TEST_F(AdapterFunctions, EveryFunctionByIndexReachesItsMethod) {
  for (const Row& row : kFunctions) {
    // Clearing the record before each row makes lastCall and the call count see this row's call
    // only.
    fake_.reset();
    Request request = requestFor(row);
    // The row's own index, so a dispatch that compared it with another function's index would log
    // the mismatch counted below.
    request.pairs.emplace_back("PenwrightFunctionIndex", std::to_string(row.index));
    // With the check on, any key the handler reads but the request lacks would refuse the call
    // with "61016" rather than reach the method.
    request.pairs.emplace_back("AdapterJsonKeyCheck", "true");
    EXPECT_EQ(run(row.name, request.pairs), expectedResult(row)) << row.name;
    // The method name in the record shows which slot was called: GetHashAlgorithm must record
    // get_HashAlgorithm with the same arguments as its Penwright property twin.
    EXPECT_EQ(fake_.lastCall(), std::string(row.method) + "(" + request.recorded + ")") << row.name;
    // Exactly one call, so no function reaches a second method along the way.
    EXPECT_EQ(fake_.calls().size(), 1u) << row.name;
  }
  // Checked once after the loop, since the log keeps the lines of every row.
  EXPECT_EQ(logCount("PenwrightFunctionIndex is not match with adapter"), 0u);
  EXPECT_EQ(logCount("Json map key not found"), 0u);
  for (const Row& row : kFunctions) {
    // Each function logs entering its handler, named with the "ComponentAPI_" prefix, and the step
    // just before the component call.
    EXPECT_TRUE(logHasLine({"[Normal] Into adapter function: ComponentAPI_", std::string(row.name)})) << row.name;
    EXPECT_TRUE(logHasLine({"[Normal] Ready into component func: ", std::string(row.name)})) << row.name;
  }
}

// Goes through adapter_->call, which sends the pairs as JSON text with a FunctionName key and no
// function index.
TEST_F(AdapterFunctions, EveryFunctionByNameReachesItsMethod) {
  for (const Row& row : kFunctions) {
    fake_.reset();
    Request request = requestFor(row);
    // The lambda adds FunctionName to a copy, leaving request.pairs as requestFor built them.
    EXPECT_EQ(adapter_->call([&] {
      Pairs pairs = request.pairs;
      pairs.emplace_back("FunctionName", row.name);
      return pairs;
    }()),
              expectedResult(row))
        << row.name;
    // The same record as by index, so both entries reach the same method with the same arguments.
    EXPECT_EQ(fake_.lastCall(), std::string(row.method) + "(" + request.recorded + ")") << row.name;
  }
}

// Drops the last key of every function that reads keys and checks the call is refused before the
// component.
TEST_F(AdapterFunctions, EveryFunctionWithParametersRefusesAMissingOne) {
  for (const Row& row : kFunctions) {
    std::vector<std::string> parameters = split(row.parameters);
    // A function without keys has nothing to drop, and FunctionsWithoutParametersIgnoreTheKeyCheck
    // covers it.
    if (parameters.empty()) continue;
    fake_.reset();
    Request request = requestFor(row);
    request.pairs.pop_back();  // the last parameter is missing
    request.pairs.emplace_back("AdapterJsonKeyCheck", "true");
    // "61016" is the same answer the handler tests expect for a missing key with the check on.
    EXPECT_EQ(run(row.name, request.pairs), "61016") << row.name;
    // The record was cleared above, so empty means the component was not reached for this row.
    EXPECT_TRUE(fake_.calls().empty()) << row.name;
  }
}

}  // namespace
}  // namespace adapter_test
