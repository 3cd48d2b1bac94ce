// The common handler: parameters and the key check, the component call and
// its failures, the output kinds, properties and the list conversion.
#include <gtest/gtest.h>

#include <string>

#include "tests/adapter/adapter_harness.h"

namespace adapter_test {
namespace {

using AdapterHandler = AdapterTest;

// All nine CAPISign keys in method order, each with its own value, so the record
// "CAPISign(data|enc|CN=Alice|CN=CA|p|1234|1|2|3)" shows any swapped argument.
const Pairs kFullSign = {{"bData", "data"},    {"bEncoding", "enc"}, {"bSubject", "CN=Alice"},
                         {"bIssuer", "CN=CA"}, {"bProvider", "p"},   {"bPIN", "1234"},
                         {"iFlags", "1"},      {"iKeyUsage", "2"},   {"iReplugTime", "3"}};

// Takes the pairs by value and returns the copy with one pair appended, leaving the shared
// constant unchanged.
Pairs withPair(Pairs pairs, const std::string& key, const std::string& value) {
  pairs.emplace_back(key, value);
  return pairs;
}

// Drops every pair with the key, duplicates too, and keeps the others in their order.
Pairs without(const Pairs& pairs, const std::string& key) {
  Pairs rest;
  for (const auto& pair : pairs) {
    if (pair.first != key) rest.push_back(pair);
  }
  return rest;
}

// The three log lines follow one call through entry, the component call and its end.
TEST_F(AdapterHandler, ParametersReachTheMethodInOrder) {
  EXPECT_EQ(run("CAPISign", kFullSign), "CAPISign-out-\xC3\xA9");
  EXPECT_EQ(fake_.lastCall(), "CAPISign(data|enc|CN=Alice|CN=CA|p|1234|1|2|3)");
  EXPECT_TRUE(logHasLine({"[Normal] Into adapter function: ComponentAPI_CAPISign"}));
  EXPECT_TRUE(logHasLine({"[Normal] Ready into component func: CAPISign"}));
  EXPECT_TRUE(logHasLine({"[Normal] Finish component func: CAPISign"}));
  EXPECT_EQ(logCount("Json map key not found"), 0u);
}

TEST_F(AdapterHandler, TextsAreConvertedFromUtf8) {
  // bSubject, bIssuer and bProvider are absent, bPIN is present but empty, and the three numbers
  // are absent.
  Pairs pairs = {{"bData", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E"}, {"bEncoding", "bad \xFF byte"}, {"bPIN", ""}};
  run("CAPISign", pairs);
  // Invalid sequences become U+FFFD; an empty value is an empty string, a missing one the null string.
  EXPECT_EQ(fake_.lastCall(),
            "CAPISign(caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E|bad \xEF\xBF\xBD byte|<null>|<null>|<null>||0|0|0)");
}

TEST_F(AdapterHandler, MissingKeyWithKeyCheckAnswers61016WithoutTheComponent) {
  // The switch is accepted in any of these letter cases; fake_ is not cleared between runs, so the
  // empty record below covers all three.
  for (const char* on : {"true", "TRUE", "True"}) {
    EXPECT_EQ(run("CAPISign", withPair(without(kFullSign, "bPIN"), "AdapterJsonKeyCheck", on)), "61016") << on;
  }
  EXPECT_TRUE(fake_.calls().empty());
  // One warning per run, naming only the missing key.
  EXPECT_EQ(logCount("[Warning] Json map key not found: bPIN"), 3u);
  EXPECT_EQ(logCount("Json map key not found: "), 3u);  // only the missing parameter counts
  EXPECT_EQ(logCount("Ready into component func: "), 0u);
}

TEST_F(AdapterHandler, MissingKeyWithoutKeyCheckPassesTheNullString) {
  // An empty entry means the check key is left out entirely; "false" and "yes" leave the check off
  // just like leaving it out.
  for (const char* check : {"", "false", "yes"}) {
    Pairs pairs = without(kFullSign, "bPIN");
    if (*check != '\0') pairs = withPair(pairs, "AdapterJsonKeyCheck", check);
    EXPECT_EQ(run("CAPISign", pairs), "CAPISign-out-\xC3\xA9") << check;
    EXPECT_EQ(fake_.lastCall(), "CAPISign(data|enc|CN=Alice|CN=CA|p|<null>|1|2|3)") << check;
  }
  EXPECT_EQ(logCount("[Warning] Json map key not found: bPIN"), 3u);
  // A missing number is passed as 0.
  run("CAPISign", without(kFullSign, "iKeyUsage"));
  EXPECT_EQ(fake_.lastCall(), "CAPISign(data|enc|CN=Alice|CN=CA|p|1234|1|0|3)");
}

TEST_F(AdapterHandler, ServiceKeysNeverCountAsMissing) {
  // Reading each parameter also looks for its flag keys ("bData_PenwrightFlag",
  // ...), and the dispatch reads PenwrightFunctionIndex: none of them is missing.
  EXPECT_EQ(run("CAPISign", withPair(kFullSign, "AdapterJsonKeyCheck", "true")), "CAPISign-out-\xC3\xA9");
  EXPECT_EQ(logCount("Json map key not found"), 0u);
}

TEST_F(AdapterHandler, FunctionsWithoutParametersIgnoreTheKeyCheck) {
  // "7" is the number output, given even though the check is on, since no key is read.
  EXPECT_EQ(run("GetErrorCode", {{"AdapterJsonKeyCheck", "true"}}), "7");
  EXPECT_EQ(fake_.lastCall(), "GetErrorCode()");
}

// The first call misses all three CAPIDecrypt keys and logs three warnings; the full second call
// logs none, so the total stays 3.
TEST_F(AdapterHandler, KeyCheckIsResetForEveryCall) {
  EXPECT_EQ(run("CAPIDecrypt", {{"AdapterJsonKeyCheck", "true"}}), "61016");
  EXPECT_EQ(
      run("CAPIDecrypt", {{"strCipher", "c"}, {"Flags", "1"}, {"iKeyUsage", "2"}, {"AdapterJsonKeyCheck", "true"}}),
      "CAPIDecrypt-out-\xC3\xA9");
  // The switch is off again after a handler: the dispatch's own lookups never warn.
  EXPECT_EQ(logCount("Json map key not found: "), 3u);
}

TEST_F(AdapterHandler, NumbersAreReadLikeThePageSendsThem) {
  struct Case {
    const char* text;
    const char* passed;
  };
  // The words true and false in either case become 1 and 0, leading digits are read up to the
  // first non-digit, a leading space is skipped, text without digits and the empty text give 0,
  // and a value beyond int range stops at 2147483647.
  for (Case c : {Case{"true", "1"}, Case{"TRUE", "1"}, Case{"false", "0"}, Case{"12abc", "12"}, Case{"abc", "0"},
                 Case{"-5", "-5"}, Case{" 42", "42"}, Case{"", "0"}, Case{"99999999999", "2147483647"}}) {
    run("CAPIDecrypt", {{"strCipher", "c"}, {"Flags", c.text}, {"iKeyUsage", "4"}});
    EXPECT_EQ(fake_.lastCall(), std::string("CAPIDecrypt(c|") + c.passed + "|4)") << c.text;
  }
  // Keys differing in more than letter case are different keys.
  run("CAPIDecrypt", {{"strCipher", "c"}, {"iFlags", "9"}, {"IKEYUSAGE", "4"}});
  EXPECT_EQ(fake_.lastCall(), "CAPIDecrypt(c|0|4)");
}

TEST_F(AdapterHandler, VariantTextIsAStringVariant) {
  // A variant text reaches the method as a variant holding the converted string, shown by the "v:"
  // prefix.
  EXPECT_EQ(run("CAPIEncode", {{"strData", "d"}, {"strPemTitle", "CERTIFICATE \xC3\xA9"}}), "CAPIEncode-out-\xC3\xA9");
  EXPECT_EQ(fake_.lastCall(), "CAPIEncode(d|v:CERTIFICATE \xC3\xA9)");
  run("CAPIDecode", {{"strEncoded", "e"}});
  // A missing variant text holds the null string rather than being refused while the check is off.
  EXPECT_EQ(fake_.lastCall(), "CAPIDecode(e|v:<null>)");
  EXPECT_EQ(run("CAPIDecode", {{"strEncoded", "e"}, {"AdapterJsonKeyCheck", "true"}}), "61016");
  EXPECT_TRUE(logHasLine({"Json map key not found: strPemTitle"}));
}

// Every case must answer "61011" and log the "[Safe Line]" error naming its handler and source
// path.
TEST_F(AdapterHandler, ComponentFailuresAnswer61011WithTheSafeLine) {
  struct Case {
    const char* function;
    const char* method;
    int how;  // 0 failing result, 1 exception
  };
  for (Case c : {Case{"CAPISign", "CAPISign", 0}, Case{"CAPISign", "CAPISign", 1},
                 Case{"GetErrorCode", "GetErrorCode", 0}, Case{"SetCodePage", "SetCodePage", 1},
                 Case{"ListReaders", "ListReaders", 0}, Case{"PutKeySpec", "put_KeySpec", 0},
                 Case{"PenwrightProperty_propget_HashAlgorithm", "get_HashAlgorithm", 1}}) {
    // The failure is set on the method before the call; kFullSign is passed to every function and
    // keys a function does not read play no part.
    fake_.fail(c.method, c.how);
    EXPECT_EQ(run(c.function, kFullSign), "61011") << c.function << " " << c.how;
    // The log names the handler as "{anonymous}::ComponentAPI_" followed by the function, then "
    // at ".
    std::string handler = std::string("{anonymous}::ComponentAPI_") + c.function + " at ";
    EXPECT_TRUE(logHasLine({"[Error] [Safe Line] Safe in ", handler, " lines in ", "AdapterProject/"})) << c.function;
  }
  EXPECT_EQ(logCount("Finish component func: "), 0u);
  // Seven cases, seven warnings: a failing result logs the same warning as an exception.
  EXPECT_EQ(logCount("[Warning] Catch component exception"), 7u);
  EXPECT_EQ(logCount("[Safe Line] "), 7u);
  // The text parameters went to the component (and were freed: see the sanitizer build).
  EXPECT_EQ(fake_.calls().front(), "CAPISign(data|enc|CN=Alice|CN=CA|p|1234|1|2|3)");
}

TEST_F(AdapterHandler, ResultKinds) {
  // A status method answers "0", a number method its number, a text method its text and
  // ListReaders the ';'-joined list.
  EXPECT_EQ(run("SetCodePage", {{"codepage", "65001"}}), "0");
  EXPECT_EQ(fake_.lastCall(), "SetCodePage(65001)");
  EXPECT_EQ(run("Init", {{"bInitCode", "a"}, {"bInitPath", "b"}}), "7");
  EXPECT_EQ(run("GetServerAuth"), "GetServerAuth-out-\xC3\xA9");
  EXPECT_EQ(run("ListReaders"), "Reader A;Reader B;");
}

TEST_F(AdapterHandler, EmptyOrNullTextOutputGivesTheEmptyText) {
  // Modes 1 and 2 make text output empty or null, and both give the empty text; number and status
  // answers stay as they were.
  for (int mode : {1, 2}) {
    fake_.outputs(mode);
    EXPECT_EQ(run("CAPISign", kFullSign), "") << mode;
    EXPECT_EQ(run("GetServerAuth"), "") << mode;
    EXPECT_EQ(run("GetErrorCode"), "7") << mode;
    EXPECT_EQ(run("acceptPKCS7", {{"strCert", "c"}}), "0") << mode;
  }
  EXPECT_EQ(logCount("Catch component exception"), 0u);
}

TEST_F(AdapterHandler, PropertiesOfBothFamiliesShareTheirMethods) {
  // Both property families reach the same put and get methods, and a value put through one family
  // is read back through the other.
  EXPECT_EQ(run("PenwrightProperty_propput_KeySpec", {{"PropertyParameter", "2"}}), "0");
  EXPECT_EQ(fake_.lastCall(), "put_KeySpec(2)");
  EXPECT_EQ(run("PutKeySpec", {{"pVal", "2"}}), "0");
  EXPECT_EQ(fake_.lastCall(), "put_KeySpec(2)");
  EXPECT_EQ(run("GetKeySpec"), "2");
  EXPECT_EQ(run("PenwrightProperty_propget_KeySpec"), "2");
  EXPECT_EQ(fake_.lastCall(), "get_KeySpec()");

  EXPECT_EQ(run("PutHashAlgorithm", {{"pVal", "SHA-256"}}), "0");
  EXPECT_EQ(run("PenwrightProperty_propget_HashAlgorithm"), "SHA-256");
  EXPECT_EQ(run("PenwrightProperty_propput_providerName", {{"PropertyParameter", "Token \xC3\xA9"}}), "0");
  EXPECT_EQ(run("GetproviderName"), "Token \xC3\xA9");

  // Each family's put reads its own key, pVal or PropertyParameter, and the warning names that
  // key.
  EXPECT_EQ(run("PutproviderType", {{"AdapterJsonKeyCheck", "true"}}), "61016");
  EXPECT_TRUE(logHasLine({"Json map key not found: pVal"}));
  EXPECT_EQ(run("PenwrightProperty_propput_GenKeyFlags", {{"AdapterJsonKeyCheck", "true"}}), "61016");
  EXPECT_TRUE(logHasLine({"Json map key not found: PropertyParameter"}));
}

// Each shape makes ListReaders return a different list; the case gives the joined answer and how
// many times its error line must be added.
TEST_F(AdapterHandler, ListConversion) {
  struct Case {
    int shape;
    const char* result;
    const char* logged;  // an error line, or null
    size_t times;
  };
  for (Case c : {Case{kListTwoReaders, "Reader A;Reader B;", nullptr, 0}, Case{kListEmpty, "", nullptr, 0},
                 Case{kListLowerBound3, "Reader A;Reader B;", nullptr, 0},
                 Case{kListNested, "a;b;5;;1;0;;;9;;", "[Error] Error: invalid variant type: 5", 1},
                 Case{kListOfStrings, "", "[Error] Error: invalid variant type in array: 8", 2},
                 Case{kListNotAnArray, "", nullptr, 0}}) {
    fake_.listShape(c.shape);
    // The log keeps lines from earlier cases, so the count before the run is subtracted to get
    // this case's lines.
    size_t before = c.logged != nullptr ? logCount(c.logged) : 0;
    EXPECT_EQ(run("ListReaders"), c.result) << c.shape;
    if (c.logged != nullptr) {
      EXPECT_EQ(logCount(c.logged) - before, c.times) << c.shape;
    }
  }
  // No list shape counts as a component exception, even those that log an error.
  EXPECT_EQ(logCount("Catch component exception"), 0u);
}

}  // namespace
}  // namespace adapter_test
