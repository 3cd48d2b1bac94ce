// Entry points, initialisation, dispatch by function index and by name, and release.
#include <gtest/gtest.h>

#include <string>

#include "PenwrightUtil/Json.h"
#include "tests/adapter/adapter_harness.h"

namespace adapter_test {
namespace {

// Expected answer of the fake's CAPISign, compared byte for byte by the tests below.
constexpr const char* kSignOutput = "CAPISign-out-\xC3\xA9";

using AdapterDispatch = AdapterTest;

// Two calls but one creation, so initialisation runs once per loaded copy. The counts fix the
// table: 124 component and 2 system functions make the 126 "Enable adapter func" lines.
TEST_F(AdapterDispatch, InitialisationLogsTheTableAndCreatesTheComponentOnce) {
  EXPECT_EQ(run("GetErrorCode"), "7");
  EXPECT_EQ(run("GetErrorCode"), "7");
  EXPECT_EQ(fake_.created(), 1);
  EXPECT_EQ(logCount("Init adapter: ORBIXQXKESTRELATLAdapter"), 1u);
  EXPECT_TRUE(logHasLine({"[Normal] ", "Adatper compile date: "}));
  EXPECT_TRUE(logHasLine({"[Normal] ", "Adatper compile time: "}));
  EXPECT_TRUE(logHasLine({"Success enable:"}));
  EXPECT_TRUE(logHasLine({"\tComponent api: 124"}));
  EXPECT_TRUE(logHasLine({"\tSystem api: 2"}));
  EXPECT_EQ(logCount("Enable adapter func: "), 126u);
  // The second call found the log started and went straight in.
  EXPECT_TRUE(logHasLine({"[ORBIXQXKESTRELATLAdapter][Normal] Into json map adapter: ORBIXQXKESTRELATLAdapter"}));
}

// Index 14 names CAPISign in the table, so the call goes straight to it with no name search. A
// lastCall starting with "CAPISign(" shows the fake received it.
TEST_F(AdapterDispatch, MatchingIndexRunsTheFunctionDirectly) {
  EXPECT_EQ(run("CAPISign", {{"PenwrightFunctionIndex", "14"}}), kSignOutput);
  EXPECT_EQ(fake_.lastCall().rfind("CAPISign(", 0), 0u);
  EXPECT_TRUE(logHasLine({"FunctionIndex: 14"}));
  EXPECT_EQ(logCount("PenwrightFunctionIndex is not match with adapter"), 0u);
  EXPECT_EQ(logCount("FunctionIndex mode: "), 0u);
  // The listed name is compared ignoring letter case too.
  EXPECT_EQ(run("capiSIGN", {{"PenwrightFunctionIndex", "14"}}), kSignOutput);
  EXPECT_EQ(logCount("FunctionIndex mode: "), 0u);
}

// Index 15 names GetErrorCode, as the warning shows, not the asked CAPISign. The adapter logs the
// mismatch and falls back to the name search, and the fake still sees exactly one call, to
// CAPISign.
TEST_F(AdapterDispatch, IndexOfAnotherFunctionFallsBackToTheName) {
  EXPECT_EQ(run("CAPISign", {{"PenwrightFunctionIndex", "15"}}), kSignOutput);
  EXPECT_EQ(fake_.calls().size(), 1u);
  EXPECT_EQ(fake_.lastCall().rfind("CAPISign(", 0), 0u);
  EXPECT_TRUE(logHasLine({"[Warning] PenwrightFunctionIndex is not match with adapter"}));
  EXPECT_TRUE(logHasLine({"[Warning] FunctionName from web: CAPISign"}));
  EXPECT_TRUE(logHasLine({"[Warning] FunctionName in adapter: GetErrorCode"}));
  EXPECT_TRUE(logHasLine({"[Warning] FunctionIndex mode: Fail"}));
  EXPECT_TRUE(logHasLine({"[Normal] Function search name mode: CAPISign"}));
}

// Three spellings make three calls to the fake, so the name search ignores letter case.
TEST_F(AdapterDispatch, WithoutIndexTheNameIsSearchedInAnyCase) {
  for (const char* name : {"capisign", "CAPISIGN", "CapiSign"}) {
    EXPECT_EQ(run(name), kSignOutput) << name;
  }
  // No index reads as 0, which names the first property function.
  EXPECT_TRUE(logHasLine({"FunctionIndex: 0"}));
  EXPECT_TRUE(logHasLine({"FunctionName in adapter: PenwrightProperty_propput_HashAlgorithm"}));
  EXPECT_EQ(fake_.calls().size(), 3u);
}

// 124 is one past the last component index, and -2 and -4 lie beside the system indexes -1 and -3.
// The int extremes are refused too. Each index logs one out-of-range warning, then the name
// fallback answers GetErrorCode's 7.
TEST_F(AdapterDispatch, IndexesOutsideTheListFallBackToTheName) {
  for (const char* index : {"124", "-2", "-4", "99999", "2147483647", "-2147483648"}) {
    EXPECT_EQ(run("GetErrorCode", {{"PenwrightFunctionIndex", index}}), "7") << index;
  }
  EXPECT_EQ(logCount("[Warning] FunctionIndex: Out of range"), 6u);
  EXPECT_EQ(logCount("FunctionIndex mode: Fail"), 6u);
}

// -1 answers the version and -3 releases, whatever name is passed, and Penwright_GetVersion is
// also found by name in any case. The fake records no calls, so the adapter serves these itself.
// The release brings the live objects down to 0.
TEST_F(AdapterDispatch, SystemIndexesIgnoreTheName) {
  EXPECT_EQ(run("AnythingAtAll", {{"PenwrightFunctionIndex", "-1"}}), "1,1,22,718");
  EXPECT_EQ(run("Penwright_GetVersion"), "1,1,22,718");
  EXPECT_EQ(run("penwright_getversion"), "1,1,22,718");
  EXPECT_EQ(fake_.created(), 1);
  EXPECT_EQ(run("AnythingAtAll", {{"PenwrightFunctionIndex", "-3"}}), "0");
  EXPECT_EQ(fake_.liveObjects(), 0);
  EXPECT_TRUE(logHasLine({"[Normal] PenwrightRelease"}));
  EXPECT_TRUE(fake_.calls().empty());
}

// After Penwright_Release, the next call runs the whole initialisation again: a second component
// is created and the table is logged a second time.
TEST_F(AdapterDispatch, ReleaseThenTheNextCallInitialisesAgain) {
  EXPECT_EQ(run("GetErrorCode"), "7");
  EXPECT_EQ(run("Penwright_Release"), "0");
  EXPECT_EQ(fake_.liveObjects(), 0);
  EXPECT_EQ(run("GetErrorCode"), "7");
  EXPECT_EQ(fake_.created(), 2);
  EXPECT_EQ(fake_.liveObjects(), 1);
  EXPECT_EQ(logCount("Init adapter: "), 2u);
  EXPECT_EQ(logCount("\tComponent api: 124"), 2u);
}

// Release on a fresh copy first initialises, which creates the component, then releases it. A
// second Release repeats both steps.
TEST_F(AdapterDispatch, ReleaseAsTheFirstCallCreatesAndReleases) {
  EXPECT_EQ(run("Penwright_Release"), "0");
  EXPECT_EQ(fake_.created(), 1);
  EXPECT_EQ(fake_.liveObjects(), 0);
  EXPECT_EQ(run("Penwright_Release"), "0");
  EXPECT_EQ(fake_.created(), 2);
}

// Near misses (a letter short, a letter extra) and long names all answer 61005 with a warning
// quoting the name. The fake sees only the first GetErrorCode call.
TEST_F(AdapterDispatch, UnknownAndOverlongNamesAnswer61005) {
  EXPECT_EQ(run("GetErrorCode"), "7");  // the log runs from here
  // 8 + 119 = 127 characters, the same length as the 127-letter name, but starting with a real
  // function name.
  std::string longName = "CAPISign" + std::string(119, 'x');
  for (const std::string& name : {std::string("NoSuchFunction"), std::string("CAPISig"), std::string("CAPISignX"),
                                  std::string(126, 'a'), std::string(127, 'a'), longName, std::string(400, 'z')}) {
    EXPECT_EQ(run(name.c_str()), "61005") << name.size();
    EXPECT_TRUE(logHasLine({"[Warning] Function name does not match: ", name})) << name.size();
  }
  EXPECT_EQ(fake_.calls().size(), 1u);
}

// The text entry point takes FunctionName from the request itself. The fake's record shows the
// unset parameters as <null> and the last three as 0.
TEST_F(AdapterDispatch, TextEntryPointReadsTheNameFromTheRequest) {
  EXPECT_EQ(adapter_->call({{"FunctionName", "CAPISign"}, {"PenwrightFunctionIndex", "14"}, {"bData", "x"}}),
            kSignOutput);
  EXPECT_EQ(fake_.lastCall(), "CAPISign(x|<null>|<null>|<null>|<null>|<null>|0|0|0)");
  // The log starts with the first initialisation, so the second call's entry shows.
  EXPECT_EQ(adapter_->call({{"FunctionName", "GetErrorCode"}}), "7");
  EXPECT_TRUE(logHasLine({"[Normal] Into adapter: ORBIXQXKESTRELATLAdapter"}));
  EXPECT_EQ(logCount("Into json map adapter: "), 0u);
  EXPECT_EQ(adapter_->call({{"bData", "x"}}), "61005");
  EXPECT_TRUE(logHasLine({"[Warning] Function name is null"}));
  EXPECT_EQ(adapter_->call({{"FunctionName", "NoSuchFunction"}}), "61005");
  EXPECT_EQ(fake_.calls().size(), 2u);
}

// Null text and the unparsable "{}", "" and a bare JSON string all answer the empty text. Only the
// unparsable ones log the allocation error, three times in all.
TEST_F(AdapterDispatch, MissingArgumentsAnswerTheEmptyText) {
  EXPECT_EQ(run("GetErrorCode"), "7");  // the log runs from here
  EXPECT_EQ(adapter_->callText(nullptr), "");
  EXPECT_TRUE(logHasLine({"[Warning] Parameter JSONObj is null at AdapterProject "}));
  for (const char* unparsable : {"{}", "", "\"text\""}) {
    EXPECT_EQ(adapter_->callText(unparsable), "") << unparsable;
  }
  EXPECT_EQ(logCount("[Error] Memory allocate fail at file: AdapterProject"), 3u);
  EXPECT_EQ(logCount("[Error] Memory allocate fail at line: "), 3u);

  EXPECT_EQ(takeResult(adapter_->callJsonMapMethod()(nullptr, "GetErrorCode")), "");
  EXPECT_TRUE(logHasLine({"[Warning] Parameter JsonMap is null at AdapterProject "}));
  // The map stays the test's own and is freed with freeJsonMap once the null-name call has been
  // checked.
  PenwrightJsonMap* map = parseJsonMap(jsonText({{"a", "b"}}).c_str());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(takeResult(adapter_->callJsonMapMethod()(map, nullptr)), "");
  EXPECT_TRUE(logHasLine({"[Warning] Parameter FunctionName is null at AdapterProject "}));
  freeJsonMap(&map);
  EXPECT_EQ(fake_.calls().size(), 1u);
}

// Without a registered class, every call, Release included, tries initialising afresh and answers
// 61905. So "Init adapter" is logged three times and no function is enabled.
TEST_F(AdapterDispatch, NoRegisteredComponentAnswers61905EveryTime) {
  unregisterComponent();
  EXPECT_EQ(run("GetErrorCode"), "61905");
  EXPECT_EQ(run("Penwright_GetVersion"), "61905");
  EXPECT_EQ(adapter_->call({{"FunctionName", "Penwright_Release"}}), "61905");
  EXPECT_EQ(logCount("Init adapter: "), 3u);
  EXPECT_EQ(logCount("[Error] Component init error!"), 3u);
  EXPECT_EQ(logCount("Enable adapter func: "), 0u);
  // Once the class is there, the next call gets going.
  registerComponent(FakeKestrel::path());
  EXPECT_EQ(run("GetErrorCode"), "7");
  EXPECT_EQ(logCount("Init adapter: "), 4u);
}

// When the created object lacks the interface, the adapter releases it and answers 61905. The next
// call tries again and succeeds once the fake accepts.
TEST_F(AdapterDispatch, ComponentWithoutTheInterfaceAnswers61905) {
  fake_.refuseInterface(true);
  EXPECT_EQ(run("GetErrorCode"), "61905");
  EXPECT_EQ(fake_.created(), 1);
  EXPECT_EQ(fake_.liveObjects(), 0);  // the object it did make was released
  fake_.refuseInterface(false);
  EXPECT_EQ(run("GetErrorCode"), "7");
}

// Unloading a copy also releases the component it held.
TEST_F(AdapterDispatch, UnloadedCopyIsGoneAndItsComponentReleased) {
  EXPECT_EQ(run("CAPISign"), kSignOutput);
  EXPECT_TRUE(adapter_->unload());
  EXPECT_EQ(fake_.liveObjects(), 0);
}

// A failed load leaves an error text behind in the copy; nothing of it may pin
// the copy in memory (a thread_local with a destructor would, until thread end).
TEST_F(AdapterDispatch, CopyUnloadsAfterAFailedComponentLoad) {
  // A plain text file registered as the component makes the library load fail.
  std::string plain = sandbox_->path("plain.so");
  penwright_test::writeFileText(plain, "text, not a library");
  registerComponent(plain);
  EXPECT_EQ(run("GetErrorCode"), "61905");
  EXPECT_TRUE(adapter_->unload());
}

// Two copies keep separate components: releasing the first leaves the second's object alive. The
// second's index-15 call names GetErrorCode, so it runs directly and creates nothing new.
TEST_F(AdapterDispatch, EachCopyHasItsOwnStateAndComponent) {
  AdapterCopy second(sandbox_->path("program"));
  EXPECT_EQ(run("GetErrorCode"), "7");
  EXPECT_EQ(second.callMap({}, "GetErrorCode"), "7");
  EXPECT_EQ(fake_.created(), 2);
  EXPECT_EQ(run("Penwright_Release"), "0");
  EXPECT_EQ(fake_.liveObjects(), 1);
  EXPECT_EQ(second.callMap({{"PenwrightFunctionIndex", "15"}}, "GetErrorCode"), "7");
  EXPECT_EQ(fake_.created(), 2);
  EXPECT_TRUE(second.unload());
  EXPECT_EQ(fake_.liveObjects(), 0);
}

}  // namespace
}  // namespace adapter_test
