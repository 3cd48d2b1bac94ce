// A stand-in for the KESTREL component in the adapter tests: registered under
// CLSID_KestrelComponent in the sandbox registry, it records every call with
// its arguments and answers with predictable outputs, or fails on request.
// It links its own copy of the component object model runtime, like the real
// component, so everything it hands back is freed by another copy.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "KestrelComponent/KestrelInterface.h"
#include "PenwrightUtil/Text.h"
#include "com/runtime.h"
#include "tests/adapter/fake_kestrel_control.h"

namespace {

// State shared by every fake object and by the exported control functions. Each access takes the
// mutex. calls gathers one line per call, each ending in "\n". failMethod and failHow pick a
// method that fails and how it fails. outputs selects the text-output mode, listShape selects the
// list a VARIANT output gets, and refuseInterface makes QueryInterface decline the component
// interface.
struct Settings {
  std::mutex mutex;
  std::string calls;
  std::string failMethod;
  int failHow = 0;
  int outputs = 0;
  int listShape = kListTwoReaders;
  bool refuseInterface = false;
  std::map<std::string, std::string> properties;  // put_X keeps its value for get_X
};

// A function-local static is built on first use, so the controls work even when a test calls them
// before any object exists.
Settings& settings() {
  static Settings state;
  return state;
}

// gLiveObjects counts objects not yet destroyed and is what ComCanUnloadNow checks. gCreated
// counts constructions since the last reset.
std::atomic<int> gLiveObjects{0};
std::atomic<int> gCreated{0};

// A null BSTR is written as "<null>" so the record can tell it from an empty string. The length
// comes from SysStringLen, not from a terminator.
std::string utf8(BSTR text) {
  if (text == nullptr) return "<null>";
  return utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
}

// Allocated with this library's runtime, so the receiver frees it with its own runtime copy.
BSTR newString(const std::string& text) {
  std::u16string wide = utf8ToUtf16(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

VARIANT textVariant(const char16_t* text) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(text);
  return value;
}

// Only lVal is set. For VT_BOOL the caller overwrites boolVal afterwards, as the nested list does.
VARIANT scalarVariant(VARTYPE type, LONG number) {
  VARIANT value;
  VariantInit(&value);
  value.vt = type;
  value.lVal = number;
  return value;
}

// An array VARIANT of the given elements (the elements are consumed).
VARIANT variantList(std::initializer_list<VARIANT> elements, LONG lowerBound = 0) {
  // SafeArrayPutElement stores a copy of each element, so each original is cleared right after it
  // is stored. Indices start at lowerBound, so kListLowerBound3 puts the two readers at 3 and 4.
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, lowerBound, static_cast<ULONG>(elements.size()));
  LONG index = lowerBound;
  for (VARIANT element : elements) {
    SafeArrayPutElement(array, &index, &element);
    VariantClear(&element);
    ++index;
  }
  VARIANT list;
  VariantInit(&list);
  list.vt = VT_ARRAY | VT_VARIANT;
  list.parray = array;
  return list;
}

// Builds the VARIANT that ListReaders hands back for each list shape. Any unlisted shape,
// kListTwoReaders included, gets the two reader names at indices 0 and 1.
VARIANT listOfShape(int shape) {
  switch (shape) {
    case kListEmpty:
      return variantList({});
    case kListNested: {
      // Built as VT_BOOL with 0, then set to VARIANT_TRUE, which differs from the VARIANT_FALSE
      // element that follows.
      VARIANT boolTrue = scalarVariant(VT_BOOL, 0);
      boolTrue.boolVal = VARIANT_TRUE;
      VARIANT real;
      VariantInit(&real);
      // The double's bytes are copied into the union starting at lVal. The list also nests a
      // sub-list and holds empty, null and int elements, one of each.
      real.vt = 5;  // R8: a type the list conversion does not read
      double half = 2.5;
      std::memcpy(&real.lVal, &half, sizeof half);
      return variantList({textVariant(u"a"), variantList({textVariant(u"b"), scalarVariant(VT_I4, 5)}), boolTrue,
                          scalarVariant(VT_BOOL, VARIANT_FALSE), scalarVariant(VT_EMPTY, 0), scalarVariant(VT_NULL, 0),
                          scalarVariant(VT_INT, 9), real});
    }
    case kListOfStrings: {
      // An array of BSTR rather than of VARIANT. For VT_BSTR, SafeArrayPutElement takes the string
      // itself and stores a copy, so each original is freed after it is stored.
      SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
      LONG index = 0;
      BSTR x = SysAllocString(u"x");
      SafeArrayPutElement(array, &index, x);
      SysFreeString(x);
      index = 1;
      BSTR y = SysAllocString(u"y");
      SafeArrayPutElement(array, &index, y);
      SysFreeString(y);
      VARIANT list;
      VariantInit(&list);
      list.vt = VT_ARRAY | VT_BSTR;
      list.parray = array;
      return list;
    }
    // A plain text VARIANT, not an array, for the case where the caller expects a list.
    case kListNotAnArray:
      return textVariant(u"x");
    case kListLowerBound3:
      return variantList({textVariant(u"Reader A"), textVariant(u"Reader B")}, 3);
    default:
      return variantList({textVariant(u"Reader A"), textVariant(u"Reader B")});
  }
}

// The property a get_/put_ method reads or writes, or empty.
std::string propertyOf(const std::string& method) {
  // rfind(prefix, 0) == 0 tests for a prefix. For example, "put_KeySpec" gives "KeySpec", while
  // "GetVersion" gives "".
  if (method.rfind("get_", 0) == 0 || method.rfind("put_", 0) == 0) return method.substr(4);
  return {};
}

// One reference-counted object per ComCreateInstance. Every interface method records its arguments
// in call and fills its out pointer.
class FakeKestrel final : public IKestrelComponent {
 public:
  FakeKestrel() {
    ++gLiveObjects;
    ++gCreated;
  }

  // The out pointer is cleared before any refusal. refuseInterface declines only
  // IID_IKestrelComponent, while IUnknown and IDispatch still succeed. All three ids get the same
  // pointer, with one added reference.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    bool kestrel = iid == IID_IKestrelComponent;
    if (kestrel && settings().refuseInterface) return E_NOINTERFACE;
    if (!kestrel && !(iid == IID_IUnknown) && !(iid == IID_IDispatch)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IKestrelComponent*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  // The object deletes itself when the count reaches zero. The destructor is private, so Release
  // is the only way to destroy it.
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // These four IDispatch methods all return E_NOTIMPL.
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  // Every method of the interface, in its order: record, then answer.
  HRESULT CAPISign(BSTR bData, BSTR bEncoding, BSTR bSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN, LONG iFlags,
                   LONG iKeyUsage, LONG iReplugTime, BSTR* result) override {
    // Arguments reach call in declared order, so the recorded line lists them in the interface's
    // order, with the output pointer last and not written down.
    return call("CAPISign", bData, bEncoding, bSubject, bIssuer, bProvider, bPIN, iFlags, iKeyUsage, iReplugTime,
                result);
  }
  HRESULT GetErrorCode(LONG* result) override { return call("GetErrorCode", result); }
  // No output pointer, so only the record and the failure setting apply.
  HRESULT SetCodePage(LONG codepage) override { return call("SetCodePage", codepage); }
  HRESULT Init(BSTR bInitCode, BSTR bInitPath, LONG* result) override {
    return call("Init", bInitCode, bInitPath, result);
  }
  HRESULT ShowDebugMessage(LONG bShow) override { return call("ShowDebugMessage", bShow); }
  HRESULT GetServerAuth(BSTR* result) override { return call("GetServerAuth", result); }
  HRESULT VerifyServerResponse(BSTR response, LONG* result) override {
    return call("VerifyServerResponse", response, result);
  }
  HRESULT KESTRELIFXSign(BSTR strXML, BSTR strId, BSTR strSignedIds, BSTR strSubject, BSTR strCSPProvider, BSTR strPin,
                         LONG iFlags, LONG iKeyUsage, BSTR* result) override {
    return call("KESTRELIFXSign", strXML, strId, strSignedIds, strSubject, strCSPProvider, strPin, iFlags, iKeyUsage,
                result);
  }
  // The VARIANT output is filled from listOfShape according to the current listShape.
  HRESULT ListReaders(VARIANT* result) override { return call("ListReaders", result); }
  HRESULT CAPIVerify(BSTR strSignature, BSTR bData, BSTR strSubject, LONG Flags, LONG iKeyUsage, LONG nTime,
                     LONG* result) override {
    return call("CAPIVerify", strSignature, bData, strSubject, Flags, iKeyUsage, nTime, result);
  }
  HRESULT CAPIEncrypt(BSTR strSubject, LONG istore, LONG iSelCertFlags, BSTR bData, LONG Flags, LONG iKeyUsage,
                      BSTR* result) override {
    return call("CAPIEncrypt", strSubject, istore, iSelCertFlags, bData, Flags, iKeyUsage, result);
  }
  HRESULT CAPIDecrypt(BSTR strCipher, LONG Flags, LONG iKeyUsage, BSTR* result) override {
    return call("CAPIDecrypt", strCipher, Flags, iKeyUsage, result);
  }
  HRESULT CAPIExportPKCS12(BSTR strSubject, LONG Flags, LONG iKeyUsage, BSTR strPassword, BSTR strFilePath,
                           BSTR strFileName, LONG* result) override {
    return call("CAPIExportPKCS12", strSubject, Flags, iKeyUsage, strPassword, strFilePath, strFileName, result);
  }
  HRESULT CAPISymmetricEncrypt(LONG iAlgor, BSTR strPasswd, BSTR bData, BSTR* result) override {
    return call("CAPISymmetricEncrypt", iAlgor, strPasswd, bData, result);
  }
  HRESULT CAPISymmetricDecrypt(LONG iAlgor, BSTR strPasswd, BSTR cipher, BSTR* result) override {
    return call("CAPISymmetricDecrypt", iAlgor, strPasswd, cipher, result);
  }
  HRESULT CAPICertGetSerialNumber(BSTR strCert, LONG iFlags, BSTR* result) override {
    return call("CAPICertGetSerialNumber", strCert, iFlags, result);
  }
  HRESULT CAPICertGetDigest(BSTR strCert, LONG iFlags, BSTR* result) override {
    return call("CAPICertGetDigest", strCert, iFlags, result);
  }
  HRESULT CAPIImportPKCS12(BSTR strPwd, BSTR strFilePath, BSTR strFileName, LONG iFlags, LONG* result) override {
    return call("CAPIImportPKCS12", strPwd, strFilePath, strFileName, iFlags, result);
  }
  // A VARIANT input is recorded as "v:" followed by its text when it holds a BSTR. Otherwise it is
  // recorded as "v?" followed by its type number.
  HRESULT CAPIEncode(BSTR strData, VARIANT strPemTitle, BSTR* result) override {
    return call("CAPIEncode", strData, strPemTitle, result);
  }
  HRESULT CAPIDecode(BSTR strEncoded, VARIANT strPemTitle, BSTR* result) override {
    return call("CAPIDecode", strEncoded, strPemTitle, result);
  }
  HRESULT CAPICertGetSubject(BSTR strCert, LONG iFlags, BSTR* result) override {
    return call("CAPICertGetSubject", strCert, iFlags, result);
  }
  HRESULT CAPICertGetIssuer(BSTR strCert, LONG iFlags, BSTR* result) override {
    return call("CAPICertGetIssuer", strCert, iFlags, result);
  }
  HRESULT CAPICertGetNotBefore(BSTR strCert, LONG iFlags, BSTR* result) override {
    return call("CAPICertGetNotBefore", strCert, iFlags, result);
  }
  HRESULT CAPICertGetNotAfter(BSTR strCert, LONG iFlags, BSTR* result) override {
    return call("CAPICertGetNotAfter", strCert, iFlags, result);
  }
  HRESULT CAPICertEncrypt(BSTR strCert, BSTR bData, LONG iFlags, BSTR* result) override {
    return call("CAPICertEncrypt", strCert, bData, iFlags, result);
  }
  HRESULT CAPIRegisterCertificate(BSTR strProvider, LONG iDisableFlag, LONG* result) override {
    return call("CAPIRegisterCertificate", strProvider, iDisableFlag, result);
  }
  HRESULT CAPIMultiSignInit(BSTR strProvider, LONG iFlags, LONG* result) override {
    return call("CAPIMultiSignInit", strProvider, iFlags, result);
  }
  HRESULT CAPIMultiSignEnd(LONG iFlags) override { return call("CAPIMultiSignEnd", iFlags); }
  HRESULT CAPIPFXImportSC(BSTR sPFXfilepath, BSTR strPasswd, BSTR strCSP, LONG iFlags, LONG* result) override {
    return call("CAPIPFXImportSC", sPFXfilepath, strPasswd, strCSP, iFlags, result);
  }
  HRESULT CAPIUsrCertGetProvName(BSTR Subject, LONG Flags, LONG iKeyUsage, BSTR* result) override {
    return call("CAPIUsrCertGetProvName", Subject, Flags, iKeyUsage, result);
  }
  HRESULT CAPIAcceptPKCS7(BSTR strCertificate, LONG iFlags, LONG* result) override {
    return call("CAPIAcceptPKCS7", strCertificate, iFlags, result);
  }
  HRESULT CAPIChangeP12Pwd(BSTR strPFXFilepath, BSTR strOldPwd, BSTR strNewPwd, LONG iFlags, LONG* result) override {
    return call("CAPIChangeP12Pwd", strPFXFilepath, strOldPwd, strNewPwd, iFlags, result);
  }
  HRESULT CAPIPFXSign(BSTR sPFXfilepath, BSTR strPasswd, BSTR bData, LONG iFlags, LONG iKeyUsage,
                      BSTR* result) override {
    return call("CAPIPFXSign", sPFXfilepath, strPasswd, bData, iFlags, iKeyUsage, result);
  }
  HRESULT GetVersion(LONG flag, BSTR* result) override { return call("GetVersion", flag, result); }
  // Each put_ stores its value under the property name, and the matching get_ returns it. For
  // example, put_KeySpec(2) followed by get_KeySpec gives 2.
  HRESULT get_HashAlgorithm(BSTR* value) override { return call("get_HashAlgorithm", value); }
  HRESULT put_HashAlgorithm(BSTR value) override { return call("put_HashAlgorithm", value); }
  HRESULT get_providerType(LONG* value) override { return call("get_providerType", value); }
  HRESULT put_providerType(LONG value) override { return call("put_providerType", value); }
  HRESULT get_providerName(BSTR* value) override { return call("get_providerName", value); }
  HRESULT put_providerName(BSTR value) override { return call("put_providerName", value); }
  HRESULT get_KeySpec(LONG* value) override { return call("get_KeySpec", value); }
  HRESULT put_KeySpec(LONG value) override { return call("put_KeySpec", value); }
  HRESULT get_GenKeyFlags(LONG* value) override { return call("get_GenKeyFlags", value); }
  HRESULT put_GenKeyFlags(LONG value) override { return call("put_GenKeyFlags", value); }
  HRESULT get_DeleteRequestCert(LONG* value) override { return call("get_DeleteRequestCert", value); }
  HRESULT put_DeleteRequestCert(LONG value) override { return call("put_DeleteRequestCert", value); }
  HRESULT get_WriteCertToCSP(LONG* value) override { return call("get_WriteCertToCSP", value); }
  HRESULT put_WriteCertToCSP(LONG value) override { return call("put_WriteCertToCSP", value); }
  HRESULT enumProviders(LONG dwIndex, LONG dwFlags, BSTR* result) override {
    return call("enumProviders", dwIndex, dwFlags, result);
  }
  HRESULT acceptPKCS7(BSTR strCert) override { return call("acceptPKCS7", strCert); }
  HRESULT createPKCS10(BSTR dn, BSTR oid, BSTR* result) override { return call("createPKCS10", dn, oid, result); }
  HRESULT CAPIDeleteUsrCert(BSTR strProvider, BSTR Subject, LONG flag, LONG keyusage, LONG* result) override {
    return call("CAPIDeleteUsrCert", strProvider, Subject, flag, keyusage, result);
  }
  HRESULT CAPIUnRegisterCertificate(BSTR strProvider, LONG iFlags, LONG* result) override {
    return call("CAPIUnRegisterCertificate", strProvider, iFlags, result);
  }
  HRESULT CAPIPKCS7GetUserCertificate(BSTR p7cert, BSTR* result) override {
    return call("CAPIPKCS7GetUserCertificate", p7cert, result);
  }
  HRESULT GetVerifyRtnSignerInfo(BSTR* result) override { return call("GetVerifyRtnSignerInfo", result); }
  HRESULT GetVerifyRtnCert(BSTR* result) override { return call("GetVerifyRtnCert", result); }
  HRESULT KESTRELIFXVerify(BSTR strXMLSignature, BSTR strSubject, LONG iFlags, LONG iKeyUsage, LONG iTime,
                           LONG* result) override {
    return call("KESTRELIFXVerify", strXMLSignature, strSubject, iFlags, iKeyUsage, iTime, result);
  }
  HRESULT GetErrorReference(LONG* result) override { return call("GetErrorReference", result); }
  HRESULT GetErrorSignature(LONG* result) override { return call("GetErrorSignature", result); }
  HRESULT KESTRELSignTemplate(BSTR bstrXML, BSTR bstrSignId, BSTR bstrCertSubject, BSTR bstrIssuerSubject, LONG iFlags,
                              LONG iKeyUsage, BSTR* result) override {
    return call("KESTRELSignTemplate", bstrXML, bstrSignId, bstrCertSubject, bstrIssuerSubject, iFlags, iKeyUsage,
                result);
  }
  HRESULT CAPISignEx(BSTR bData, BSTR bEncoding, BSTR bSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN, LONG iFlags,
                     LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override {
    return call("CAPISignEx", bData, bEncoding, bSubject, bIssuer, bProvider, bPIN, iFlags, iKeyUsage, bReaderName,
                bAdvReaderList, iReplugTime, result);
  }
  HRESULT KESTRELIFXSignEx(BSTR strXML, BSTR strId, BSTR strSignedIds, BSTR strSubject, BSTR strCSPProvider,
                           BSTR strPin, LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList,
                           LONG iReplugTime, BSTR* result) override {
    return call("KESTRELIFXSignEx", strXML, strId, strSignedIds, strSubject, strCSPProvider, strPin, iFlags, iKeyUsage,
                bReaderName, bAdvReaderList, iReplugTime, result);
  }
  HRESULT KESTRELSignTemplateEx(BSTR bstrXML, BSTR bstrSignId, BSTR bstrCertSubject, BSTR bstrIssuerSubject,
                                LONG iFlags, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList, LONG iReplugTime,
                                BSTR* result) override {
    return call("KESTRELSignTemplateEx", bstrXML, bstrSignId, bstrCertSubject, bstrIssuerSubject, iFlags, iKeyUsage,
                bReaderName, bAdvReaderList, iReplugTime, result);
  }
  HRESULT signTrnsf(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override {
    return call("signTrnsf", bstrXML, bstrCertSubject, iFlags, iKeyUsage, result);
  }
  HRESULT signDep(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override {
    return call("signDep", bstrXML, bstrCertSubject, iFlags, iKeyUsage, result);
  }
  HRESULT signTrnBck(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override {
    return call("signTrnBck", bstrXML, bstrCertSubject, iFlags, iKeyUsage, result);
  }
  HRESULT signCncl(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override {
    return call("signCncl", bstrXML, bstrCertSubject, iFlags, iKeyUsage, result);
  }
  HRESULT signDiscnt(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override {
    return call("signDiscnt", bstrXML, bstrCertSubject, iFlags, iKeyUsage, result);
  }
  HRESULT signCnclDiscnt(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR* result) override {
    return call("signCnclDiscnt", bstrXML, bstrCertSubject, iFlags, iKeyUsage, result);
  }
  HRESULT signDrwr(LONG iDrwrType, BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage,
                   BSTR* result) override {
    return call("signDrwr", iDrwrType, bstrXML, bstrCertSubject, iFlags, iKeyUsage, result);
  }
  HRESULT verifyDrwrByPart(LONG iDrwrType, LONG iDrwrPart, BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags,
                           LONG iKeyUsage, LONG iTime, LONG* result) override {
    return call("verifyDrwrByPart", iDrwrType, iDrwrPart, bstrXMLSignature, bstrCertSubject, iFlags, iKeyUsage, iTime,
                result);
  }
  HRESULT verifyPayingBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime,
                         LONG* result) override {
    return call("verifyPayingBk", bstrXMLSignature, bstrCertSubject, iFlags, iKeyUsage, iTime, result);
  }
  HRESULT verifyAcptBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime,
                       LONG* result) override {
    return call("verifyAcptBk", bstrXMLSignature, bstrCertSubject, iFlags, iKeyUsage, iTime, result);
  }
  HRESULT verifyGrntBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime,
                       LONG* result) override {
    return call("verifyGrntBk", bstrXMLSignature, bstrCertSubject, iFlags, iKeyUsage, iTime, result);
  }
  HRESULT verifyVisaBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime,
                       LONG* result) override {
    return call("verifyVisaBk", bstrXMLSignature, bstrCertSubject, iFlags, iKeyUsage, iTime, result);
  }
  HRESULT countDrwr(LONG iDrwrType, BSTR bstrXMLSignature, LONG* result) override {
    return call("countDrwr", iDrwrType, bstrXMLSignature, result);
  }
  HRESULT getSignCert(BSTR* result) override { return call("getSignCert", result); }
  HRESULT getSignTimestamp(BSTR* result) override { return call("getSignTimestamp", result); }
  HRESULT verifyWdlBk(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime,
                      LONG* result) override {
    return call("verifyWdlBk", bstrXMLSignature, bstrCertSubject, iFlags, iKeyUsage, iTime, result);
  }
  HRESULT verifyAllDrwr(BSTR bstrXMLSignature, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, LONG iTime,
                        LONG* result) override {
    return call("verifyAllDrwr", bstrXMLSignature, bstrCertSubject, iFlags, iKeyUsage, iTime, result);
  }
  HRESULT signTrnsfEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName,
                      BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override {
    return call("signTrnsfEx", bstrXML, bstrCertSubject, iFlags, iKeyUsage, bReaderName, bAdvReaderList, iReplugTime,
                result);
  }
  HRESULT signDepEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName,
                    BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override {
    return call("signDepEx", bstrXML, bstrCertSubject, iFlags, iKeyUsage, bReaderName, bAdvReaderList, iReplugTime,
                result);
  }
  HRESULT signTrnBckEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName,
                       BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override {
    return call("signTrnBckEx", bstrXML, bstrCertSubject, iFlags, iKeyUsage, bReaderName, bAdvReaderList, iReplugTime,
                result);
  }
  HRESULT signCnclEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName,
                     BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override {
    return call("signCnclEx", bstrXML, bstrCertSubject, iFlags, iKeyUsage, bReaderName, bAdvReaderList, iReplugTime,
                result);
  }
  HRESULT signDiscntEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName,
                       BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override {
    return call("signDiscntEx", bstrXML, bstrCertSubject, iFlags, iKeyUsage, bReaderName, bAdvReaderList, iReplugTime,
                result);
  }
  HRESULT signCnclDiscntEx(BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName,
                           BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override {
    return call("signCnclDiscntEx", bstrXML, bstrCertSubject, iFlags, iKeyUsage, bReaderName, bAdvReaderList,
                iReplugTime, result);
  }
  HRESULT signDrwrEx(LONG iDrwrType, BSTR bstrXML, BSTR bstrCertSubject, LONG iFlags, LONG iKeyUsage, BSTR bReaderName,
                     BSTR bAdvReaderList, LONG iReplugTime, BSTR* result) override {
    return call("signDrwrEx", iDrwrType, bstrXML, bstrCertSubject, iFlags, iKeyUsage, bReaderName, bAdvReaderList,
                iReplugTime, result);
  }
  HRESULT getLastError(LONG* result) override { return call("getLastError", result); }
  HRESULT signDrwrUpdate(LONG iDrwrType, BSTR bstrXML, BSTR* result) override {
    return call("signDrwrUpdate", iDrwrType, bstrXML, result);
  }
  HRESULT signDepUpdate(BSTR bstrXML, BSTR* result) override { return call("signDepUpdate", bstrXML, result); }
  HRESULT signTrnsfUpdate(BSTR bstrXML, BSTR* result) override { return call("signTrnsfUpdate", bstrXML, result); }
  HRESULT signTrnBckUpdate(BSTR bstrXML, BSTR* result) override { return call("signTrnBckUpdate", bstrXML, result); }
  HRESULT signCnclUpdate(BSTR bstrXML, BSTR* result) override { return call("signCnclUpdate", bstrXML, result); }
  HRESULT signDiscntUpdate(BSTR bstrXML, BSTR* result) override { return call("signDiscntUpdate", bstrXML, result); }
  HRESULT signCnclDiscntUpdate(BSTR bstrXML, BSTR* result) override {
    return call("signCnclDiscntUpdate", bstrXML, result);
  }
  HRESULT CAPIPureSignEx(BSTR strData, BSTR bEncoding, BSTR strSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN,
                         LONG iFlags, LONG iHashalg, LONG iKeyUsage, BSTR bReaderName, BSTR bAdvReaderList,
                         LONG iReplugTime, LONG* result) override {
    return call("CAPIPureSignEx", strData, bEncoding, strSubject, bIssuer, bProvider, bPIN, iFlags, iHashalg, iKeyUsage,
                bReaderName, bAdvReaderList, iReplugTime, result);
  }
  HRESULT CAPIGetRtnSignature(BSTR* result) override { return call("CAPIGetRtnSignature", result); }
  HRESULT CAPIGetRtnCert(BSTR* result) override { return call("CAPIGetRtnCert", result); }
  HRESULT DetectReplug(BSTR bProvider, LONG iFlags, LONG iReplugTime, LONG* result) override {
    return call("DetectReplug", bProvider, iFlags, iReplugTime, result);
  }
  HRESULT DetectReplugEx(BSTR bProvider, LONG iFlags, BSTR bAdvReaderList, LONG iReplugTime, LONG* result) override {
    return call("DetectReplugEx", bProvider, iFlags, bAdvReaderList, iReplugTime, result);
  }
  HRESULT CAPISignUpdate(BSTR bData, BSTR bEncoding, LONG iFlags, BSTR* result) override {
    return call("CAPISignUpdate", bData, bEncoding, iFlags, result);
  }
  HRESULT MultiSignInit(BSTR bSubject, BSTR bIssuer, BSTR bProvider, BSTR bPIN, LONG iFlags, LONG iKeyUsage,
                        BSTR bAdvReaderList, LONG iReplugTime, LONG* result) override {
    return call("MultiSignInit", bSubject, bIssuer, bProvider, bPIN, iFlags, iKeyUsage, bAdvReaderList, iReplugTime,
                result);
  }
  HRESULT MultiSignFinal(LONG* result) override { return call("MultiSignFinal", result); }
  HRESULT KESTRELIFXSignUpdate(BSTR strXML, BSTR strId, BSTR strSignedIds, BSTR* result) override {
    return call("KESTRELIFXSignUpdate", strXML, strId, strSignedIds, result);
  }
  HRESULT KESTRELIFXGetCertificate(BSTR strXMLSignature, LONG iFlags, BSTR* result) override {
    return call("KESTRELIFXGetCertificate", strXMLSignature, iFlags, result);
  }
  HRESULT CAPI_XGetUserCertificate(BSTR strProvider, BSTR Subject, LONG Flags, LONG iKeyUsage, BSTR* result) override {
    return call("CAPI_XGetUserCertificate", strProvider, Subject, Flags, iKeyUsage, result);
  }
  HRESULT DetectToken(BSTR bToken, LONG* result) override { return call("DetectToken", bToken, result); }
  HRESULT CAPIPureSignUpdate(BSTR bData, BSTR bEncoding, LONG iFlags, LONG iHashalg, BSTR* result) override {
    return call("CAPIPureSignUpdate", bData, bEncoding, iFlags, iHashalg, result);
  }
  HRESULT CAPI_GetFilePath(BSTR title, BSTR typeDesc, BSTR fileType, BSTR initPath, BSTR initFile,
                           BSTR* result) override {
    return call("CAPI_GetFilePath", title, typeDesc, fileType, initPath, initFile, result);
  }
  HRESULT CAPI_ReadFile(BSTR strFilePath, LONG Flags, BSTR* result) override {
    return call("CAPI_ReadFile", strFilePath, Flags, result);
  }

 private:
  // Decrements the live count that ComCanUnloadNow reads.
  ~FakeKestrel() { --gLiveObjects; }

  // Inputs are written down; the output (a pointer as the last argument) is filled.
  template <typename... Args>
  HRESULT call(const char* method, Args... args) {
    // The lock is held through recording, filling outputs and the failure check, so lines from
    // concurrent calls never interleave. The lock_guard also releases the lock if the throw below
    // leaves the method.
    Settings& state = settings();
    std::lock_guard lock(state.mutex);
    std::string line = std::string(method) + "(";
    std::string separator;
    HRESULT answer = S_OK;
    (handle(state, method, args, &line, &separator), ...);
    line += ")\n";
    state.calls += line;
    // The check comes after recording and filling, so a failing call still appears in calls and
    // its outputs are already set. failHow 1 throws std::runtime_error out of the method, and any
    // other value returns E_FAIL.
    if (state.failMethod == method) {
      if (state.failHow == 1) throw std::runtime_error("fake component failure");
      answer = E_FAIL;
    }
    return answer;
  }

  // The separator is empty before the first input and "|" after it, so a call with no inputs
  // records "Name()".
  static void note(std::string* line, std::string* separator, const std::string& text) {
    *line += *separator + text;
    *separator = "|";
  }

  // A put_ method also stores the converted text as its property value.
  static void handle(Settings& state, const std::string& method, BSTR input, std::string* line,
                     std::string* separator) {
    note(line, separator, utf8(input));
    if (std::string property = propertyOf(method); !property.empty()) state.properties[property] = utf8(input);
  }
  // Numbers are stored as decimal text, so a LONG get_ reads them back with atoi.
  static void handle(Settings& state, const std::string& method, LONG input, std::string* line,
                     std::string* separator) {
    note(line, separator, std::to_string(input));
    if (std::string property = propertyOf(method); !property.empty()) {
      state.properties[property] = std::to_string(input);
    }
  }
  // VARIANT inputs are recorded but never stored as properties.
  static void handle(Settings&, const std::string&, VARIANT input, std::string* line, std::string* separator) {
    note(line, separator, input.vt == VT_BSTR ? "v:" + utf8(input.bstrVal) : "v?" + std::to_string(input.vt));
  }
  // Mode 1 gives an empty BSTR and mode 2 gives a null one. Otherwise the output is a stored
  // property value or the method name followed by "-out-" and é, for example "CAPISign-out-é". A
  // method that is not a property looks up key "", which is never stored, because only non-empty
  // property names are stored.
  static void handle(Settings& state, const std::string& method, BSTR* output, std::string*, std::string*) {
    auto kept = state.properties.find(propertyOf(method));
    if (state.outputs == 1) {
      *output = SysAllocString(u"");
    } else if (state.outputs == 2) {
      *output = nullptr;
    } else {
      *output = newString(kept != state.properties.end() ? kept->second : method + "-out-\u00e9");
    }
  }
  // This overload ignores the outputs mode. It gives a stored property parsed with atoi, or
  // kFakeNumberOutput when no value is stored.
  static void handle(Settings& state, const std::string& method, LONG* output, std::string*, std::string*) {
    auto kept = state.properties.find(propertyOf(method));
    *output = kept != state.properties.end() ? std::atoi(kept->second.c_str()) : kFakeNumberOutput;
  }
  // The VARIANT is overwritten without being cleared first.
  static void handle(Settings& state, const std::string&, VARIANT* output, std::string*, std::string*) {
    *output = listOfShape(state.listShape);
  }

  // Starts at 1, the reference held by whoever constructed the object.
  std::atomic<ULONG> references_{1};
};

}  // namespace

// C linkage and default visibility keep these names unmangled and exported, so they can be looked
// up by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Any null argument gives E_POINTER, and any class id but CLSID_KestrelComponent is refused.
// QueryInterface adds the caller's reference, and Release then drops the construction reference.
// If QueryInterface fails, that Release destroys the object and the live count drops back.
FAKE_EXPORT HRESULT ComCreateInstance(const CLSID* clsid, const IID* iid, void** object) {
  if (clsid == nullptr || iid == nullptr || object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(*clsid == CLSID_KestrelComponent)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* created = new FakeKestrel();
  HRESULT answer = created->QueryInterface(*iid, object);
  created->Release();
  return answer;
}

// S_OK only when every created object has been released.
FAKE_EXPORT HRESULT ComCanUnloadNow() { return gLiveObjects == 0 ? S_OK : S_FALSE; }

// Restores every setting and clears the record and properties. gCreated is zeroed but gLiveObjects
// is not, because objects may still be alive.
FAKE_EXPORT void fakeKestrelReset() {
  Settings& state = settings();
  std::lock_guard lock(state.mutex);
  state.calls.clear();
  state.failMethod.clear();
  state.failHow = 0;
  state.outputs = 0;
  state.listShape = kListTwoReaders;
  state.refuseInterface = false;
  state.properties.clear();
  gCreated = 0;
}

// A null method is stored as "", which matches no method name, so it turns failure off.
FAKE_EXPORT void fakeKestrelFail(const char* method, int how) {
  Settings& state = settings();
  std::lock_guard lock(state.mutex);
  state.failMethod = method != nullptr ? method : "";
  state.failHow = how;
}

FAKE_EXPORT void fakeKestrelOutputs(int mode) {
  std::lock_guard lock(settings().mutex);
  settings().outputs = mode;
}

FAKE_EXPORT void fakeKestrelListShape(int shape) {
  std::lock_guard lock(settings().mutex);
  settings().listShape = shape;
}

FAKE_EXPORT void fakeKestrelRefuseInterface(int refuse) {
  std::lock_guard lock(settings().mutex);
  settings().refuseInterface = refuse != 0;
}

// Returns a strdup copy of the record taken under the lock. The receiver owns the copy and must
// free it.
FAKE_EXPORT char* fakeKestrelCalls() {
  std::lock_guard lock(settings().mutex);
  return strdup(settings().calls.c_str());
}

// Both counts are atomics, so they are read without the mutex.
FAKE_EXPORT int fakeKestrelLiveObjects() { return gLiveObjects; }
FAKE_EXPORT int fakeKestrelCreated() { return gCreated; }
