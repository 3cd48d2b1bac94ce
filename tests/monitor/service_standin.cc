// A stand-in for the service in the Keeper's tests. Each run appends
// "<argument> <steady clock ms>" to "<own path>.runs" and then does what line
// N of "<own path>.plan" says (N = number of earlier runs; the last line
// repeats; no plan means "sleep"):
//   exit0 / exit2   end with that code
//   crash           die by SIGSEGV (a crash: the Keeper sees a negative code)
//   sleep           run until killed
//   wait            run until "<own path>.stop" appears, remove it, end with 0
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code error;
  std::string self = fs::read_symlink("/proc/self/exe", error).string();
  if (error) return 99;
  size_t run = lines(self + ".runs").size();
  long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  {
    std::ofstream out(self + ".runs", std::ios::app);
    out << (argc > 1 ? argv[1] : "-") << ' ' << now << '\n';
  }
  std::vector<std::string> plan = lines(self + ".plan");
  std::string what = plan.empty() ? "sleep" : plan[std::min(run, plan.size() - 1)];
  if (what == "exit0") return 0;
  if (what == "exit2") return 2;
  if (what == "crash") {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // The default action, even where a sanitizer installed its own handler.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    return 98;
  }
  const std::string stop = self + ".stop";
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (what == "wait" && fs::exists(stop)) {
      fs::remove(stop, error);
      return 0;
    }
  }
}
