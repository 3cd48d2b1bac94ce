// Cost of one log line with rotation on: lock, size check, open, append, close.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PenwrightUtil/Log.h"

namespace {

// A sandbox folder with a log ini in its settings folder; removed at the end.
class LogBenchSandbox {
 public:
  LogBenchSandbox() {
    char pattern[] = "/tmp/penwright-logbench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    root_ = pattern;
    ::setenv("PENWRIGHT_ROOT", root_.c_str(), 1);
    std::filesystem::create_directories(root_ + "/etc");
    std::filesystem::create_directories(root_ + "/logs");
    std::string ini = root_ + "/etc/ORBIXKESTRELPenwright.ini";
    std::ofstream(ini) << "[ORBIXKESTRELPenwright]\nLog File=" << root_
                       << "/logs/bench.log\nLog MaxSize=1000000\nLog Level=5\n";
    ::chmod(ini.c_str(), 0600);
  }
  ~LogBenchSandbox() {
    logOff();
    ::unsetenv("PENWRIGHT_ROOT");
    if (!root_.empty()) {
      std::error_code error;
      std::filesystem::remove_all(root_, error);
    }
  }
  bool ok() const { return !root_.empty(); }

 private:
  std::string root_;
};

void BM_LogLineWithRotation(benchmark::State& state) {
  LogBenchSandbox sandbox;
  if (!sandbox.ok() || !setLog("Bench")) {
    state.SkipWithError("log sandbox could not be set up");
    return;
  }
  for (auto _ : state) {
    logNormal("Request handled for session: ", "ABCD1234_SID");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLineWithRotation);

}  // namespace
