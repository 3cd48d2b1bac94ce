#include "KestrelComponent/FileChooser.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "KestrelComponent/BstrText.h"
#include "platform/display.h"
#include "platform/library.h"
#include "platform/process.h"

namespace kestrel {
namespace {

constexpr const char* kHelperName = "KESTRELFileDialog";
constexpr const char* kProgramSetting = "KESTREL_FILE_DIALOG";
// Far above any path the file system allows (PATH_MAX is 4096).
constexpr size_t kMaxAnswer = 16384;
constexpr int kGraceMs = 5000;

std::string helperPath() {
  const char* setting = std::getenv(kProgramSetting);
  if (setting != nullptr && setting[0] == '/') return setting;
  // The file this code was loaded from: the component's library in the
  // service, the program itself when linked statically.
  std::string self = platform::libraryPathOf(reinterpret_cast<const void*>(&chooseFile));
  size_t slash = self.rfind('/');
  if (self.empty() || self[0] != '/' || slash == std::string::npos) return {};
  return self.substr(0, slash + 1) + kHelperName;
}

bool sendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Everything the helper writes until it closes its end; false on time-out or
// when it says too much.
bool receiveAll(int fd, int waitMs, std::string* out) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[1024];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(chunk, static_cast<size_t>(n));
    if (out->size() > kMaxAnswer) return false;
  }
}

}  // namespace

Status chooseFile(const FileRequest& request, std::string* path) {
  path->clear();
  // No display: GTK could not show anything; start nothing.
  if (!platform::displayAvailable()) return kCancelled;
  std::string program = helperPath();
  if (program.empty()) return kCancelled;
  int timeout = request.timeoutSeconds > 0 ? request.timeoutSeconds : 1;
  platform::Conversation helper;
  if (!platform::startConversation({program, std::to_string(timeout)}, &helper)) return kCancelled;
  std::string fields;
  for (const std::string* field :
       {&request.title, &request.typeDesc, &request.fileType, &request.initPath, &request.initFile}) {
    fields.append(*field);
    fields.push_back('\0');
  }
  std::string answer;
  bool ok = sendAll(helper.fd, fields) && ::shutdown(helper.fd, SHUT_WR) == 0 &&
            receiveAll(helper.fd, timeout * 1000 + kGraceMs, &answer);
  int code = ok ? platform::waitProcess(helper.pid, kGraceMs) : platform::kStillActive;
  if (code != platform::kStillActive) helper.pid = -1;  // reaped: nothing left to end
  platform::endConversation(&helper);
  if (!ok || code != 0) return kCancelled;
  // One path, ended by its NUL.
  if (answer.size() < 2 || answer.back() != '\0') return kCancelled;
  answer.pop_back();
  if (answer.find('\0') != std::string::npos || answer[0] != '/') return kCancelled;
  if (!isUtf8(answer)) return kFileError;
  *path = std::move(answer);
  return {};
}

}  // namespace kestrel
