// Hidden receiver windows as Unix stream sockets in the user's private
// windows/ folder. One connection carries one frame:
//
//   message number u32 | wParam u64 | lParam i64 | data length u32 | data
//
// all little-endian, data at most 1 MiB and only for kWmCopyData. The receiver
// answers one byte: for kWmCopyData after its procedure returned (so the send
// is synchronous), for every other message at once.
#include "platform/message_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/posix_internal.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kHeaderSize = 4 + 8 + 8 + 4;
constexpr uint32_t kMaxDataSize = 1u << 20;
constexpr size_t kMaxClassNameSize = 100;
// A sender that stops sending in the middle of a frame is dropped after this
// long without a byte, so it cannot hold the receiver.
constexpr int kFrameIdleMs = 5000;
// Connections read side by side; further ones wait in the listen backlog.
constexpr size_t kMaxPendingConnections = 32;
// postWindowMessage waits this long for the receiver to take the message.
constexpr uint32_t kPostTimeoutMs = 5000;
// Receivers of one user starting at the same moment take turns on the folder
// lock; nobody holds it for longer than a bind and a connect.
constexpr uint32_t kCreateLockTimeoutMs = 2000;
// Retry interval while the receiver's listen backlog is full.
constexpr int kBacklogRetryMs = 5;

constexpr char kAnswer = 1;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool validClassName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxClassNameSize && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

struct WindowAddress {
  std::string folder;
  std::string path;
  sockaddr_un address{};
};

// The socket address of className's window; nullopt when the name is not one
// safe path component, the private folder is refused, or the path does not fit.
std::optional<WindowAddress> windowAddress(const std::string& className) {
  if (!validClassName(className)) return std::nullopt;
  auto folder = userTempSubdirectory("windows");
  if (!folder) return std::nullopt;
  WindowAddress result;
  result.folder = *folder;
  result.path = *folder + "/" + className;
  if (result.path.size() >= sizeof result.address.sun_path) return std::nullopt;
  result.address.sun_family = AF_UNIX;
  std::memcpy(result.address.sun_path, result.path.c_str(), result.path.size() + 1);
  return result;
}

void putLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t getLittleEndian(const std::string& in, size_t offset, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(static_cast<unsigned char>(in[offset + i])) << (8 * i);
  return value;
}

std::string encodeFrame(const WindowMessage& message) {
  std::string frame;
  frame.reserve(kHeaderSize + message.data.size());
  putLittleEndian(frame, message.number, 4);
  putLittleEndian(frame, message.wParam, 8);
  putLittleEndian(frame, static_cast<uint64_t>(message.lParam), 8);
  putLittleEndian(frame, message.data.size(), 4);
  frame += message.data;
  return frame;
}

struct FrameHeader {
  WindowMessage message;
  uint32_t dataSize = 0;
};

// nullopt for a header no sender of ours writes: data too large, or data on a
// message other than kWmCopyData.
std::optional<FrameHeader> decodeHeader(const std::string& bytes) {
  FrameHeader header;
  header.message.number = static_cast<uint32_t>(getLittleEndian(bytes, 0, 4));
  header.message.wParam = getLittleEndian(bytes, 4, 8);
  header.message.lParam = static_cast<int64_t>(getLittleEndian(bytes, 12, 8));
  header.dataSize = static_cast<uint32_t>(getLittleEndian(bytes, 20, 4));
  if (header.dataSize > kMaxDataSize) return std::nullopt;
  if (header.dataSize != 0 && header.message.number != kWmCopyData) return std::nullopt;
  return header;
}

// The uid of the process at the other end of a connected Unix socket.
std::optional<uid_t> peerUid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

bool isOwnUser(int fd) {
  auto uid = peerUid(fd);
  return uid && *uid == ::geteuid();
}

// Waits until fd is ready for events or the deadline passes. False on time-out
// or error; true also on POLLHUP/POLLERR, which the next call reports.
bool waitReady(int fd, short events, const detail::Deadline& deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, deadline.remainingMs(INT_MAX));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

enum class Probe { kLive, kBusy, kStale, kAbsent, kFailed };

// Connects a non-blocking socket to address; a full backlog is retried until
// the deadline, then answered kBusy (a live receiver that is not keeping up).
// On kLive the caller gets the connected socket in *connected when it asks.
Probe connectTo(const sockaddr_un& address, const detail::Deadline& deadline, UniqueFd* connected) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return Probe::kFailed;
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      if (connected != nullptr) *connected = std::move(fd);
      return Probe::kLive;
    }
    switch (errno) {
      case EINTR:
        continue;
      case EAGAIN:
        if (deadline.expired()) return Probe::kBusy;
        std::this_thread::sleep_for(std::chrono::milliseconds(kBacklogRetryMs));
        continue;
      case ECONNREFUSED:
        return Probe::kStale;
      case ENOENT:
        return Probe::kAbsent;
      default:
        return Probe::kFailed;
    }
  }
}

// Connects to className's window. kLive only when its listener belongs to
// this user (*connected then holds the connection).
Probe connectWindow(const std::string& className, const detail::Deadline& deadline, UniqueFd* connected) {
  auto target = windowAddress(className);
  if (!target) return Probe::kFailed;
  UniqueFd fd;
  Probe probe = connectTo(target->address, deadline, &fd);
  if (probe != Probe::kLive) return probe;
  if (!isOwnUser(fd.get())) return Probe::kFailed;
  *connected = std::move(fd);
  return Probe::kLive;
}

bool sendAll(int fd, const std::string& bytes, const detail::Deadline& deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN) return false;
    if (!waitReady(fd, POLLOUT, deadline)) return false;
  }
  return true;
}

// Waits for the receiver's one-byte answer.
bool receiveAnswer(int fd, const detail::Deadline& deadline) {
  for (;;) {
    char answer = 0;
    ssize_t got = ::recv(fd, &answer, 1, MSG_DONTWAIT);
    if (got == 1) return true;
    if (got == 0) return false;  // closed without answering
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;
    if (!waitReady(fd, POLLIN, deadline)) return false;
  }
}

bool deliver(const std::string& className, const WindowMessage& message, uint32_t timeoutMs) {
  if (message.data.size() > kMaxDataSize) return false;
  detail::Deadline deadline(timeoutMs);
  UniqueFd fd;
  if (connectWindow(className, deadline, &fd) != Probe::kLive) return false;
  return sendAll(fd.get(), encodeFrame(message), deadline) && receiveAnswer(fd.get(), deadline);
}

// Holds an exclusive flock on the windows folder while a receiver checks for a
// live one and binds, so two receivers starting at once cannot both take over a
// stale socket file.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
    if (fd_.get() < 0) return;
    detail::Deadline deadline(kCreateLockTimeoutMs);
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.expired()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(kBacklogRetryMs));
    }
    held_ = true;
  }
  ~FolderLock() {
    if (held_) ::flock(fd_.get(), LOCK_UN);
  }
  bool held() const { return held_; }

 private:
  UniqueFd fd_;
  bool held_ = false;
};

// One accepted connection whose frame is still being read.
struct Connection {
  UniqueFd fd;
  std::string bytes;
  std::optional<FrameHeader> header;
  Clock::time_point idleDeadline;
};

enum class ReadResult { kIncomplete, kComplete, kDrop };

// Reads what has arrived, never past the end of the one frame.
ReadResult readMore(Connection& connection) {
  for (;;) {
    size_t wanted = connection.header ? kHeaderSize + connection.header->dataSize : kHeaderSize;
    if (connection.bytes.size() == wanted) {
      if (connection.header) return ReadResult::kComplete;
      connection.header = decodeHeader(connection.bytes);
      if (!connection.header) return ReadResult::kDrop;
      if (connection.header->dataSize == 0) return ReadResult::kComplete;
      continue;
    }
    size_t offset = connection.bytes.size();
    connection.bytes.resize(wanted);
    ssize_t got = ::recv(connection.fd.get(), connection.bytes.data() + offset, wanted - offset, MSG_DONTWAIT);
    connection.bytes.resize(offset + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got > 0) {
      connection.idleDeadline = Clock::now() + std::chrono::milliseconds(kFrameIdleMs);
      continue;
    }
    if (got == 0) return ReadResult::kDrop;  // closed before the frame was whole
    if (errno == EINTR) continue;
    return errno == EAGAIN ? ReadResult::kIncomplete : ReadResult::kDrop;
  }
}

void answer(int fd) { (void)::send(fd, &kAnswer, 1, MSG_NOSIGNAL | MSG_DONTWAIT); }

}  // namespace

struct MessageWindow::Impl {
  std::string path;
  dev_t socketDevice = 0;
  ino_t socketInode = 0;
  UniqueFd listener;
  UniqueFd wake;  // eventfd: postLocal wakes a waiting pumpOne
  std::mutex localMutex;
  std::deque<WindowMessage> local;
  std::vector<Connection> pending;

  ~Impl() {
    // Only our own socket file: after a stale-file takeover by someone else
    // the name may belong to another receiver.
    struct stat st;
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == socketDevice &&
        st.st_ino == socketInode) {
      ::unlink(path.c_str());
    }
  }

  std::optional<WindowMessage> takeLocal() {
    std::lock_guard<std::mutex> lock(localMutex);
    if (local.empty()) return std::nullopt;
    WindowMessage message = std::move(local.front());
    local.pop_front();
    return message;
  }

  void acceptWaiting() {
    while (pending.size() < kMaxPendingConnections) {
      UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (fd.get() < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN: nobody else waiting; other errors: try again at the next poll
      }
      if (!isOwnUser(fd.get())) continue;  // another user's process: closed unanswered
      Connection connection;
      connection.fd = std::move(fd);
      connection.idleDeadline = Clock::now() + std::chrono::milliseconds(kFrameIdleMs);
      pending.push_back(std::move(connection));
    }
  }

  // Milliseconds until the first pending connection goes idle for too long.
  int msUntilFirstIdle() const {
    int result = INT_MAX;
    auto now = Clock::now();
    for (const Connection& connection : pending) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(connection.idleDeadline - now).count() + 1;
      result = std::min<long long>(result, std::max<long long>(left, 0));
    }
    return result;
  }
};

MessageWindow::MessageWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MessageWindow::~MessageWindow() = default;

std::unique_ptr<MessageWindow> MessageWindow::create(const std::string& className) {
  auto target = windowAddress(className);
  if (!target) return nullptr;
  FolderLock lock(target->folder);
  if (!lock.held()) return nullptr;

  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) return nullptr;
  auto bindIt = [&] {
    return ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&target->address), sizeof target->address) == 0;
  };
  if (!bindIt()) {
    if (errno != EADDRINUSE) return nullptr;
    switch (connectTo(target->address, detail::Deadline(0), nullptr)) {
      case Probe::kLive:
      case Probe::kBusy:
        return nullptr;  // a receiver of this class runs already
      case Probe::kStale: {
        // Left behind by a receiver that died. Only a socket is replaced: any
        // other file of that name is somebody's data and stays.
        struct stat st;
        if (::lstat(target->path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return nullptr;
        if (::unlink(target->path.c_str()) != 0 && errno != ENOENT) return nullptr;
        break;
      }
      case Probe::kAbsent:
        break;  // removed in the meantime
      case Probe::kFailed:
        return nullptr;
    }
    if (!bindIt()) return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  struct stat st;
  if (::lstat(target->path.c_str(), &st) == 0) {
    impl->path = target->path;
    impl->socketDevice = st.st_dev;
    impl->socketInode = st.st_ino;
  }
  if (::listen(listener.get(), SOMAXCONN) != 0) return nullptr;  // ~Impl removes the file
  impl->listener = std::move(listener);
  impl->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (impl->wake.get() < 0) return nullptr;
  return std::unique_ptr<MessageWindow>(new MessageWindow(std::move(impl)));
}

bool MessageWindow::pumpOne(const WindowProcedure& procedure, uint32_t timeoutMs) {
  Impl& impl = *impl_;
  detail::Deadline deadline(timeoutMs);
  std::vector<pollfd> fds;
  for (;;) {
    if (auto message = impl.takeLocal()) {
      procedure(*message);
      return true;
    }

    bool listening = impl.pending.size() < kMaxPendingConnections;
    fds.clear();
    fds.push_back({impl.wake.get(), POLLIN, 0});
    fds.push_back({listening ? impl.listener.get() : -1, POLLIN, 0});
    for (const Connection& connection : impl.pending) fds.push_back({connection.fd.get(), POLLIN, 0});
    int waitMs = std::min(deadline.remainingMs(INT_MAX), impl.msUntilFirstIdle());
    int ready = ::poll(fds.data(), fds.size(), waitMs);
    if (ready < 0 && errno != EINTR) return false;

    if (ready > 0) {
      if (fds[0].revents != 0) {
        uint64_t count;
        (void)!::read(impl.wake.get(), &count, sizeof count);
      }
      // Pending connections first: fds[2 + i] belongs to pending[i] until
      // pending changes below.
      auto now = Clock::now();
      for (size_t i = 0, slot = 2; i < impl.pending.size(); ++slot) {
        Connection& connection = impl.pending[i];
        ReadResult result = ReadResult::kIncomplete;
        if (fds[slot].revents != 0) {
          result = readMore(connection);
        } else if (now >= connection.idleDeadline) {
          result = ReadResult::kDrop;
        }
        if (result == ReadResult::kIncomplete) {
          ++i;
          continue;
        }
        Connection done = std::move(connection);
        impl.pending.erase(impl.pending.begin() + static_cast<std::ptrdiff_t>(i));
        if (result == ReadResult::kDrop) continue;

        WindowMessage message = std::move(done.header->message);
        message.data = done.bytes.substr(kHeaderSize);
        if (message.number != kWmCopyData) answer(done.fd.get());
        procedure(message);
        if (message.number == kWmCopyData) answer(done.fd.get());
        return true;
      }
      if (fds[1].revents != 0) impl.acceptWaiting();
    } else if (ready == 0) {
      // Idle connections past their time are dropped even when nothing else happens.
      auto now = Clock::now();
      std::erase_if(impl.pending, [&](const Connection& connection) { return now >= connection.idleDeadline; });
    }
    if (deadline.expired()) return false;
  }
}

void MessageWindow::postLocal(const WindowMessage& message) {
  {
    std::lock_guard<std::mutex> lock(impl_->localMutex);
    impl_->local.push_back(message);
  }
  uint64_t one = 1;
  (void)!::write(impl_->wake.get(), &one, sizeof one);
}

bool windowExists(const std::string& className) {
  // The connection is closed at once; the receiver drops it as an empty frame.
  UniqueFd fd;
  Probe probe = connectWindow(className, detail::Deadline(0), &fd);
  return probe == Probe::kLive || probe == Probe::kBusy;
}

bool sendCopyData(const std::string& className, const std::string& data, uint32_t timeoutMs) {
  WindowMessage message;
  message.number = kWmCopyData;
  message.data = data;
  return deliver(className, message, timeoutMs);
}

bool postWindowMessage(const std::string& className, uint32_t number, uint64_t wParam, int64_t lParam) {
  if (number == kWmCopyData) return false;  // copy data goes through sendCopyData with its bytes
  WindowMessage message;
  message.number = number;
  message.wParam = wParam;
  message.lParam = lParam;
  return deliver(className, message, kPostTimeoutMs);
}

}  // namespace platform
