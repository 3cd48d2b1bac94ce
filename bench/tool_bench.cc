// Costs of the helpers that run once per request or per control message.
#include <benchmark/benchmark.h>

#include <string>

#include "PenwrightUtil/Digest.h"
#include "PenwrightUtil/Text.h"
#include "PenwrightUtil/Version.h"
#include "PenwrightUtil/checkURL.h"

namespace {

void BM_OriginCheck(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        checkOriginAgainstList("beta.two;.gamma.three;*.alpha.one", "https://www.alpha.one:8443"));
  }
}
BENCHMARK(BM_OriginCheck);

void BM_OriginCheckLongHost(benchmark::State& state) {
  std::string origin = "https://";
  while (origin.size() < 2000) origin += "abcdefghij.";
  origin += "one";
  // A pattern made almost entirely of wildcards, matched against that long host.
  for (auto _ : state) benchmark::DoNotOptimize(checkOriginAgainstList("*a*b*c*d*e*f*z", origin.c_str()));
}
BENCHMARK(BM_OriginCheckLongHost);

// Times hashing of a text of state.range(0) bytes of 'x', 200 and 4096 as registered below.
void BM_Sha512Hex(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(sha512Hex(text.c_str()));
  // Reports throughput as iterations times text length.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha512Hex)->Arg(200)->Arg(4096);

void BM_ExtractJsonField(benchmark::State& state) {
  const char* message =
      R"({"From":"ORBIXKESTRELPenwrightMonitor.exe","To":"ORBIXKESTRELPenwrightMain.exe",)"
      R"("Instruction":"PenwrightInstruction_Stop","Time":"1a2b3c4d","Digest":"ABCDEF"})";
  // The field is looked up as "digest" in a control message whose key is spelled "Digest".
  for (auto _ : state) benchmark::DoNotOptimize(extractJsonField(message, "digest"));
}
BENCHMARK(BM_ExtractJsonField);

void BM_CompareVersion(benchmark::State& state) {
  // The two versions differ only in their last component, so every part is compared.
  for (auto _ : state) benchmark::DoNotOptimize(compareVersion("1.0.23.1214", "1.0.23.1300"));
}
BENCHMARK(BM_CompareVersion);

}  // namespace
