// Trust anchors as files under trustAnchorDirectory(), refreshed with
// update-ca-certificates; browser databases changed with NSS's certutil.
#include "platform/trust_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/posix_internal.h"
#include "platform/process.h"
#include "platform/random.h"

namespace platform {

namespace {

constexpr uint32_t kCertutilTimeoutMs = 30000;
constexpr uint32_t kRefreshTimeoutMs = 120000;
// A listing longer than this is cut: no database of a browser comes near it.
constexpr size_t kMaxToolOutput = 4u << 20;
// Rounds of "delete, list again" before a name that keeps coming back counts as a failure.
constexpr int kMaxDeleteRounds = 8;
// Exit code for "certutil is not installed", as a shell reports it.
constexpr int kToolMissing = 127;

// One path component that update-ca-certificates picks up, and not hidden
// (our temporary files are the hidden ones).
bool validAnchorName(const std::string& name) {
  static const std::string kSuffix = ".crt";
  return name.size() > kSuffix.size() && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name[0] != '.' &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Content of the regular file name in folder dirfd; a final link, a FIFO or a
// folder is refused.
std::optional<std::string> readAt(int dirfd, const std::string& name) {
  Descriptor fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string content;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    content.append(buffer, static_cast<size_t>(n));
  }
}

std::string randomSuffix() {
  unsigned char bytes[6] = {};
  fillRandomBytes(bytes, sizeof bytes);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// Runs certutil with args, feeding input on its stdin, and collects its
// standard output. Answers its exit code, 259 after the time-out (it is then
// ended) or kToolMissing.
int runCertutil(const std::vector<std::string>& args, const std::string& input, std::string* output) {
  auto tool = detail::resolveExecutable("certutil");
  if (!tool) return kToolMissing;
  std::vector<std::string> argv{*tool};
  argv.insert(argv.end(), args.begin(), args.end());
  Conversation child;
  if (!startConversation(argv, &child)) return 1;
  detail::Deadline deadline(kCertutilTimeoutMs);
  size_t sent = 0;
  while (sent < input.size()) {
    ssize_t n = ::send(child.fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // it stopped reading: its exit code tells why
    sent += static_cast<size_t>(n);
  }
  ::shutdown(child.fd, SHUT_WR);  // end of its input
  char buffer[8192];
  for (;;) {
    struct pollfd p = {child.fd, POLLIN, 0};
    int ready = ::poll(&p, 1, deadline.remainingMs(1000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || deadline.expired()) break;
    if (ready == 0) continue;
    ssize_t n = ::read(child.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output != nullptr && output->size() < kMaxToolOutput) output->append(buffer, static_cast<size_t>(n));
  }
  int code = waitProcess(child.pid, static_cast<uint32_t>(deadline.remainingMs(static_cast<int>(kCertutilTimeoutMs))));
  if (code != kStillActive) child.pid = -1;  // reaped: only the socket is left to close
  endConversation(&child);
  return code;
}

// Entries of a "certutil -L" listing: the nickname padded with blanks, then the
// trust attributes (three fields, two commas, no blanks).
std::vector<DatabaseEntry> parseListing(const std::string& text) {
  std::vector<DatabaseEntry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    size_t blank = line.find_last_of(" \t");
    if (blank == std::string::npos) continue;
    std::string trust = line.substr(blank + 1);
    std::string nickname = line.substr(0, blank);
    while (!nickname.empty() && std::isspace(static_cast<unsigned char>(nickname.back()))) nickname.pop_back();
    if (nickname.empty() || std::count(trust.begin(), trust.end(), ',') != 2) continue;
    entries.push_back({nickname, trust});
  }
  return entries;
}

std::string databaseArgument(const std::string& folder) { return "sql:" + folder; }

// Lists the database's entries; certutil's exit code.
int listEntries(const std::string& folder, std::vector<DatabaseEntry>* entries) {
  std::string output;
  int code = runCertutil({"-L", "-d", databaseArgument(folder)}, "", &output);
  if (code == 0) *entries = parseListing(output);
  return code;
}

bool isRealDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool holdsDatabase(const std::string& folder) {
  struct stat st;
  return ::lstat((folder + "/cert9.db").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Profile folders of a Firefox installation (any folder below base with a database), by name.
void addProfiles(const std::string& base, std::vector<std::string>* found) {
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> profiles;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string folder = base + "/" + name;
    if (isRealDirectory(folder) && holdsDatabase(folder)) profiles.push_back(folder);
  }
  ::closedir(dir);
  std::sort(profiles.begin(), profiles.end());
  found->insert(found->end(), profiles.begin(), profiles.end());
}

// Makes folder with mode 0700 when missing; an existing folder is kept as it is.
int makePrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) {
    ::chmod(folder.c_str(), 0700);  // whatever the umask took away
    return 0;
  }
  if (errno != EEXIST) return errno;
  return isRealDirectory(folder) ? 0 : ENOTDIR;
}

}  // namespace

AnchorResult writeTrustAnchor(const std::string& fileName, const std::string& content) {
  if (!validAnchorName(fileName)) return {AnchorStatus::kNotOpened, EINVAL};
  Descriptor dir(::open(trustAnchorDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return {AnchorStatus::kNotOpened, errno};
  if (auto existing = readAt(dir.get(), fileName); existing && *existing == content) {
    return {AnchorStatus::kUnchanged, 0};
  }
  std::string temp = "." + fileName + "." + randomSuffix();
  Descriptor out(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.valid()) return {AnchorStatus::kNotOpened, errno};
  // Readable by everyone whatever the umask: the anchors are public.
  bool ok = ::fchmod(out.get(), 0644) == 0 && writeAll(out.get(), content) && ::fsync(out.get()) == 0;
  // rename replaces a link at fileName instead of following it.
  ok = ok && ::renameat(dir.get(), temp.c_str(), dir.get(), fileName.c_str()) == 0;
  if (!ok) {
    int error = errno;
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return {AnchorStatus::kFailed, error};
  }
  ::fsync(dir.get());
  return {AnchorStatus::kWritten, 0};
}

std::optional<std::string> readTrustAnchor(const std::string& fileName) {
  if (!validAnchorName(fileName)) return std::nullopt;
  Descriptor dir(::open(trustAnchorDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return std::nullopt;
  return readAt(dir.get(), fileName);
}

int removeTrustAnchor(const std::string& fileName) {
  if (!validAnchorName(fileName)) return EINVAL;
  Descriptor dir(::open(trustAnchorDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno == ENOENT ? 0 : errno;
  if (::unlinkat(dir.get(), fileName.c_str(), 0) != 0 && errno != ENOENT) return errno;
  return 0;
}

int refreshTrustAnchors(AnchorChange change) {
  if (sandboxRoot()) return 0;
  // A user's PATH often lacks /usr/sbin, where Debian keeps the tool.
  std::string tool = detail::resolveExecutable("update-ca-certificates").value_or("/usr/sbin/update-ca-certificates");
  std::vector<std::string> argv = {tool};
  if (change == AnchorChange::Removed) argv.push_back("--fresh");
  return runProcess(argv, kRefreshTimeoutMs);
}

bool certificateToolInstalled() { return detail::resolveExecutable("certutil").has_value(); }

int ensureUserCertificateDatabase() {
  auto home = homeDirectory();
  if (!home) return ENOENT;
  std::string folder = *home + "/.pki/nssdb";
  if (holdsDatabase(folder)) return kDatabaseOk;
  if (int error = makePrivateFolder(*home + "/.pki")) return error;
  if (int error = makePrivateFolder(folder)) return error;
  return runCertutil({"-N", "-d", databaseArgument(folder), "--empty-password"}, "", nullptr);
}

std::vector<std::string> browserCertificateDatabases() {
  std::vector<std::string> found;
  auto home = homeDirectory();
  if (!home) return found;
  if (holdsDatabase(*home + "/.pki/nssdb")) found.push_back(*home + "/.pki/nssdb");
  addProfiles(*home + "/.mozilla/firefox", &found);
  addProfiles(*home + "/snap/firefox/common/.mozilla/firefox", &found);
  std::string snapChromium = *home + "/snap/chromium/current/.pki/nssdb";
  if (holdsDatabase(snapChromium)) found.push_back(snapChromium);
  return found;
}

int addTrustedRoot(const std::string& folder, const std::string& nickname, const std::string& pem) {
  // The certificate comes on stdin ("-a": PEM), so no file of it is left anywhere.
  return runCertutil({"-A", "-d", databaseArgument(folder), "-n", nickname, "-t", "C,,", "-a"}, pem, nullptr);
}

std::optional<std::vector<DatabaseEntry>> listCertificateDatabase(const std::string& folder) {
  std::vector<DatabaseEntry> entries;
  if (listEntries(folder, &entries) != 0) return std::nullopt;
  return entries;
}

int removeTrustedRoot(const std::string& folder, const std::string& nickname) {
  for (int round = 0; round < kMaxDeleteRounds; ++round) {
    std::vector<DatabaseEntry> entries;
    int code = listEntries(folder, &entries);
    if (code != 0) return code;
    bool present = std::any_of(entries.begin(), entries.end(),
                               [&](const DatabaseEntry& entry) { return entry.nickname == nickname; });
    if (!present) return kDatabaseOk;
    code = runCertutil({"-D", "-d", databaseArgument(folder), "-n", nickname}, "", nullptr);
    if (code != 0) return code;
  }
  return 1;
}

}  // namespace platform
