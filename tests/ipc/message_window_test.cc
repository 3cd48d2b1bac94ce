// Hidden receiver windows: round trips between processes, the one-receiver
// rule, stale sockets, foreign and broken peers, local posts and time-outs.
#include "platform/message_window.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ipc_test_data.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "tests/platform/test_support.h"

namespace {

using platform::WindowMessage;
using platform_test::pathExists;
using platform_test::waitForPath;

const std::string kPeer = IPC_TEST_PEER;
const std::string kClass = "PenwrightTestWnd";

// The folder holding one socket file per class name, or an empty string when userTempSubdirectory
// gives nothing.
std::string windowsFolder() { return platform::userTempSubdirectory("windows").value_or(""); }

// Pumps a receiver on its own thread and records what its procedure saw.
class PumpThread {
 public:
  // The thread starts in the initializer list. This works because stop_, mutex_ and messages_ are
  // declared before thread_, so they are constructed first.
  explicit PumpThread(platform::MessageWindow& window)
      : thread_([this, &window] {
          // Each pump waits at most 20 ms, so stop_ is seen within about that time and the
          // destructor's join does not hang.
          while (!stop_) {
            window.pumpOne(
                [this](const WindowMessage& message) {
                  // The procedure runs on the pump thread while the test reads messages() from its
                  // own thread, hence the lock on both sides.
                  std::lock_guard<std::mutex> lock(mutex_);
                  messages_.push_back(message);
                },
                20);
          }
        }) {}
  ~PumpThread() {
    stop_ = true;
    thread_.join();
  }
  std::vector<WindowMessage> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<WindowMessage> messages_;
  std::thread thread_;
};

// A raw client of a window's socket, for frames no sender of ours writes.
class RawPeer {
 public:
  // Connects straight to the socket file the receiver for className listens on, bypassing
  // sendCopyData's framing.
  explicit RawPeer(const std::string& className) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = windowsFolder() + "/" + className;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawPeer() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Sends what the receiver takes; it may drop us part-way.
  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // MSG_NOSIGNAL turns a receiver that already closed into a failed send instead of a SIGPIPE
      // that would end the test.
      ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return;
      done += static_cast<size_t>(sent);
    }
  }
  // Half-closing the write side lets the receiver see the end of a short frame instead of waiting
  // for more bytes.
  void finishSending() { ::shutdown(fd_, SHUT_WR); }
  // 1 when the receiver answered, 0 when it closed without answering, -1 when
  // nothing happened within timeoutMs.
  int outcome(int timeoutMs) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) != 1) return -1;
    char byte;
    ssize_t got = ::recv(fd_, &byte, 1, 0);
    // A readable socket that yields no byte means the receiver closed; recv then returns 0.
    return got == 1 ? 1 : 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Builds a 24-byte little-endian frame header: number in 4 bytes, wParam in 8, lParam in 8 and
// data size in 4. For example, number 0x10 begins 10 00 00 00.
std::string header(uint32_t number, uint64_t wParam, int64_t lParam, uint32_t dataSize) {
  std::string bytes;
  auto put = [&](uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(number, 4);
  put(wParam, 8);
  put(static_cast<uint64_t>(lParam), 8);
  put(dataSize, 4);
  return bytes;
}

class MessageWindowTest : public platform_test::SandboxTest {};

TEST_F(MessageWindowTest, CopyDataRoundTripBetweenProcessesIsSynchronous) {
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  const size_t size = 200000;  // more than a socket buffer: read in pieces
  const std::string marker = root() + "/procedure-done";
  // The peer exits 0 only if our marker already existed when its send returned, which shows the
  // send waited for the procedure.
  pid_t peer = platform::startProcess({kPeer, "send", kClass, std::to_string(size), marker});
  ASSERT_GT(peer, 0);

  std::string received;
  bool pumped = window->pumpOne(
      [&](const WindowMessage& message) {
        EXPECT_EQ(message.number, platform::kWmCopyData);
        received = message.data;
        // The sender must still be waiting while the procedure runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The marker is written after the 100 ms sleep, so a send that returned early finds no
        // marker and the peer exits 3.
        std::ofstream(marker).put('\n');
      },
      10000);
  EXPECT_TRUE(pumped);
  EXPECT_TRUE(received == ipc_test::patternData(size));
  EXPECT_EQ(platform::waitProcess(peer, 10000), 0) << "the send returned before the procedure had run";
}

TEST_F(MessageWindowTest, CopyDataSizes) {
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  PumpThread pump(*window);
  // Zero bytes, one byte, 64 KiB and exactly the 1 MiB limit must all arrive intact.
  const std::vector<size_t> sizes = {0, 1, 65536, 1u << 20};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    // sendCopyData returns only after the procedure ran, so every message is already recorded when
    // the loop ends and no polling is needed.
    EXPECT_TRUE(platform::sendCopyData(kClass, ipc_test::patternData(size), 10000));
  }
  // Over the limit: refused by the sender, nothing arrives.
  EXPECT_FALSE(platform::sendCopyData(kClass, std::string((1u << 20) + 1, 'x'), 10000));
  auto messages = pump.messages();
  ASSERT_EQ(messages.size(), sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(messages[i].number, platform::kWmCopyData);
    EXPECT_TRUE(messages[i].data == ipc_test::patternData(sizes[i])) << "size " << sizes[i];
  }
}

TEST_F(MessageWindowTest, PostedMessageIsAnsweredBeforeTheProcedureRuns) {
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  // The peer parses the number with base 0, so "0x2B1" is read as hex. The test expects it to
  // arrive as kWmWtsSessionChange, with wParam 7 and lParam -5.
  pid_t peer = platform::startProcess({kPeer, "post", kClass, "0x2B1", "7", "-5"});
  ASSERT_GT(peer, 0);
  int posterExit = -100;
  WindowMessage seen;
  ASSERT_TRUE(window->pumpOne(
      [&](const WindowMessage& message) {
        seen = message;
        // The poster was answered already, so it ends while we are still here.
        posterExit = platform::waitProcess(peer, 10000);
      },
      10000));
  EXPECT_EQ(posterExit, 0);
  EXPECT_EQ(seen.number, platform::kWmWtsSessionChange);
  EXPECT_EQ(seen.wParam, 7u);
  EXPECT_EQ(seen.lParam, -5);
  EXPECT_TRUE(seen.data.empty());
}

TEST_F(MessageWindowTest, PostedWordsArriveUnchanged) {
  struct Case {
    uint32_t number;
    uint64_t wParam;
    int64_t lParam;
  };
  // The cases reach the edges of every field: a number with all bits set, the largest wParam and
  // both ends of the signed lParam. A truncated or sign-mangled field would fail to match.
  const std::vector<Case> cases = {
      {platform::kWmWtsSessionChange, 8, 0},
      {0x0010, 0, 0},
      {0xFFFFFFFFu, UINT64_MAX, INT64_MIN},
      {0x8001, 0x0123456789ABCDEFull, INT64_MAX},
  };
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  PumpThread pump(*window);
  for (const Case& c : cases) EXPECT_TRUE(platform::postWindowMessage(kClass, c.number, c.wParam, c.lParam));
  // Copy data carries bytes and waits for the procedure: it cannot be posted.
  EXPECT_FALSE(platform::postWindowMessage(kClass, platform::kWmCopyData, 0, 0));
  // A post returns before the procedure ran; give the last one time to finish.
  for (int i = 0; i < 500 && pump.messages().size() < cases.size(); ++i) {
    // Polls for up to 500 × 10 ms = 5 s until all four posts have been recorded.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto messages = pump.messages();
  ASSERT_EQ(messages.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(messages[i].number, cases[i].number);
    EXPECT_EQ(messages[i].wParam, cases[i].wParam);
    EXPECT_EQ(messages[i].lParam, cases[i].lParam);
  }
}

TEST_F(MessageWindowTest, SecondReceiverIsRefusedWhileTheFirstLives) {
  {
    auto first = platform::MessageWindow::create(kClass);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(platform::MessageWindow::create(kClass), nullptr);
    // Another class is independent.
    EXPECT_NE(platform::MessageWindow::create("OtherWnd"), nullptr);
  }
  // The first receiver was destroyed with its block, so the class is free to take again.
  EXPECT_NE(platform::MessageWindow::create(kClass), nullptr);

  // The same across processes.
  pid_t peer = platform::startProcess({kPeer, "hold", kClass, root()});
  ASSERT_GT(peer, 0);
  // The peer writes ready only after its receiver exists, so the checks below run against a live
  // receiver in another process.
  ASSERT_TRUE(waitForPath(root() + "/ready"));
  EXPECT_TRUE(platform::windowExists(kClass));
  EXPECT_EQ(platform::MessageWindow::create(kClass), nullptr);
  std::ofstream(root() + "/release").put('\n');
  EXPECT_EQ(platform::waitProcess(peer, 10000), 0);
  // A receiver that ends normally removes its socket file.
  EXPECT_FALSE(pathExists(windowsFolder() + "/" + kClass));
  EXPECT_NE(platform::MessageWindow::create(kClass), nullptr);
}

TEST_F(MessageWindowTest, StaleSocketOfADeadReceiverIsReplaced) {
  pid_t peer = platform::startProcess({kPeer, "hold", kClass, root()});
  ASSERT_GT(peer, 0);
  ASSERT_TRUE(waitForPath(root() + "/ready"));
  // SIGKILL gives the receiver no chance to clean up, which leaves a socket file with nobody
  // accepting on it.
  ASSERT_TRUE(platform::killProcess(peer));
  EXPECT_EQ(platform::waitProcess(peer, 10000), -SIGKILL);
  ASSERT_TRUE(pathExists(windowsFolder() + "/" + kClass)) << "a killed receiver leaves its socket file";
  // The file alone does not count as a window, and a send to it fails quickly.
  EXPECT_FALSE(platform::windowExists(kClass));
  EXPECT_FALSE(platform::sendCopyData(kClass, "x", 1000));

  // create must replace the stale socket here, whereas for a live receiver it refuses.
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  PumpThread pump(*window);
  EXPECT_TRUE(platform::sendCopyData(kClass, "after", 10000));
  ASSERT_EQ(pump.messages().size(), 1u);
  EXPECT_EQ(pump.messages()[0].data, "after");
}

TEST_F(MessageWindowTest, FileThatIsNoSocketIsLeftAlone) {
  std::string path = windowsFolder() + "/" + kClass;
  // A regular file sits where the socket would go.
  std::ofstream(path) << "somebody's data";
  EXPECT_EQ(platform::MessageWindow::create(kClass), nullptr);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "somebody's data");
}

TEST_F(MessageWindowTest, WindowLifetimeAndSocketFile) {
  EXPECT_FALSE(platform::windowExists(kClass));
  EXPECT_FALSE(platform::postWindowMessage(kClass, 0x10, 0, 0));
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(platform::windowExists(kClass));
  // The windows folder must be private to the user, with mode 0700.
  EXPECT_EQ(platform_test::modeOf(windowsFolder()), 0700u);
  window.reset();
  EXPECT_FALSE(platform::windowExists(kClass));
  EXPECT_FALSE(pathExists(windowsFolder() + "/" + kClass));

  // A receiver whose file was taken over by a newer one leaves that file alone.
  auto older = platform::MessageWindow::create(kClass);
  ASSERT_NE(older, nullptr);
  // Unlinking the older receiver's file while it lives lets newer bind a fresh socket at the same
  // path.
  ASSERT_EQ(::unlink((windowsFolder() + "/" + kClass).c_str()), 0);
  auto newer = platform::MessageWindow::create(kClass);
  ASSERT_NE(newer, nullptr);
  // Destroying older must not remove newer's file, so the class stays reachable.
  older.reset();
  EXPECT_TRUE(platform::windowExists(kClass));
}

TEST_F(MessageWindowTest, ClassNamesThatAreNoSafeFileName) {
  std::string folder = windowsFolder();
  ASSERT_FALSE(folder.empty());
  // The longest name whose socket path still fits sockaddr_un (107 bytes + NUL).
  size_t longest = std::min<size_t>(100, sizeof(sockaddr_un{}.sun_path) - 1 - folder.size() - 1);
  ASSERT_GT(longest, 10u);
  EXPECT_NE(platform::MessageWindow::create(std::string(longest, 'w')), nullptr);

  const std::vector<std::string> bad = {
      "", ".", "..", "a/b", "../escape", std::string("a\0b", 3), std::string(longest + 1, 'w'), std::string(101, 'w')};
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::MessageWindow::create(name), nullptr);
    EXPECT_FALSE(platform::windowExists(name));
    EXPECT_FALSE(platform::sendCopyData(name, "x", 100));
    EXPECT_FALSE(platform::postWindowMessage(name, 0x10, 0, 0));
  }
  // "../escape" must not have created anything outside the windows folder.
  EXPECT_FALSE(pathExists(root() + "/run/escape"));
}

TEST_F(MessageWindowTest, BadFramesAreDroppedAndTheReceiverServesOn) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each frame is malformed in one way. The receiver must close without answering, and the proper
  // send after it shows the receiver still serves.
  const std::vector<Case> cases = {
      {"data over the limit", header(platform::kWmCopyData, 0, 0, (1u << 20) + 1) + std::string((1u << 20) + 1, 'd')},
      {"data on a posted message", header(0x10, 0, 0, 4) + "abcd"},
      {"header cut short", header(platform::kWmCopyData, 0, 0, 4).substr(0, 10)},
      {"data cut short", header(platform::kWmCopyData, 0, 0, 100) + std::string(50, 'd')},
      {"nothing at all", ""},
  };
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  PumpThread pump(*window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(kClass);
    ASSERT_TRUE(peer.connected());
    peer.send(c.bytes);
    peer.finishSending();
    EXPECT_EQ(peer.outcome(5000), 0) << "closed without an answer";
    // The follow-up carries the case's name, so the check below ties each delivered message to the
    // bad frame sent before it.
    EXPECT_TRUE(platform::sendCopyData(kClass, c.name, 10000));
  }
  auto messages = pump.messages();
  ASSERT_EQ(messages.size(), cases.size());
  // Only the follow-ups arrive, one per case, so none of the bad frames reached the procedure.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(messages[i].data, cases[i].name);
}

TEST_F(MessageWindowTest, StalledSenderDoesNotHoldOthersUp) {
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  PumpThread pump(*window);
  RawPeer stalled(kClass);
  ASSERT_TRUE(stalled.connected());
  // Six header bytes leave this connection mid-frame.
  stalled.send(header(platform::kWmCopyData, 0, 0, 100).substr(0, 6));
  // This must succeed while the other frame is incomplete, so the receiver cannot be blocking on a
  // single connection.
  EXPECT_TRUE(platform::sendCopyData(kClass, "meanwhile", 10000));
  // The first 6 bytes of both headers match, since both hold the same number and a zero wParam.
  // The rest of a header with data size 4 plus four data bytes therefore completes a valid frame.
  stalled.send(header(platform::kWmCopyData, 0, 0, 4).substr(6) + "late");
  EXPECT_EQ(stalled.outcome(5000), 1) << "a slow but complete frame is still served";
  auto messages = pump.messages();
  ASSERT_EQ(messages.size(), 2u);
  // "meanwhile" comes first because the stalled frame completed only after it.
  EXPECT_EQ(messages[0].data, "meanwhile");
  EXPECT_EQ(messages[1].data, "late");
}

TEST_F(MessageWindowTest, PeerOfAnotherUserIsDroppedUnanswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  // Let the other user reach the socket; only the uid check stands in its way.
  const std::vector<std::string> folders = {root(), root() + "/run", windowsFolder()};
  std::string path = folders.back() + "/" + kClass;
  // With 0711 other users can pass through the folders without listing them, and 0777 lets them
  // connect to the socket.
  for (const std::string& folder : folders) ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  std::string frame = header(platform::kWmCopyData, 0, 0, 5) + "intru";

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child drops to uid and gid 65534 and reports what it saw through its exit status; exit 4
  // means no outcome within 10 s.
  if (child == 0) {
    // 0 dropped unanswered, 1 answered, 2 could not connect, 3 could not switch user.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
    (void)!::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 10000) != 1) ::_exit(4);
    char byte;
    ::_exit(::recv(fd, &byte, 1, 0) == 1 ? 1 : 0);
  }
  int status = 0;
  bool called = false;
  // The parent pumps in 20 ms steps, about 10 s in all, until the child exits. The child only sees
  // an outcome if the receiver is being pumped.
  for (int i = 0; i < 500 && ::waitpid(child, &status, WNOHANG) == 0; ++i) {
    window->pumpOne([&](const WindowMessage&) { called = true; }, 20);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The foreign peer was dropped before its frame reached the procedure.
  EXPECT_FALSE(called);

  // Restoring 0700 before the final send, which shows the receiver still serves its own user after
  // dropping the foreign peer.
  for (const std::string& folder : folders) ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  PumpThread pump(*window);
  EXPECT_TRUE(platform::sendCopyData(kClass, "own user", 10000));
}

TEST_F(MessageWindowTest, PostLocalWakesAWaitingPump) {
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  // The post comes 50 ms after the pump has started waiting, so it tests the wake-up rather than a
  // message already queued.
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    window->postLocal({platform::kWmWtsSessionChange, 7, 3, ""});
  });
  WindowMessage seen;
  // Without the wake-up the pump would sit out its whole time-out and answer false.
  bool pumped = window->pumpOne([&](const WindowMessage& message) { seen = message; }, 10000);
  poster.join();
  EXPECT_TRUE(pumped);
  EXPECT_EQ(seen.number, platform::kWmWtsSessionChange);
  EXPECT_EQ(seen.wParam, 7u);
  EXPECT_EQ(seen.lParam, 3);
}

TEST_F(MessageWindowTest, LocalMessagesComeInOrderAndTheQueueEmpties) {
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  // All four are queued before pumping. With a time-out of 0, pumpOne returns false once the queue
  // is empty, which ends the loop.
  for (uint64_t code : {7, 8, 1, 2}) window->postLocal({platform::kWmWtsSessionChange, code, 0, ""});
  std::vector<uint64_t> codes;
  while (window->pumpOne([&](const WindowMessage& message) { codes.push_back(message.wParam); }, 0)) {
  }
  EXPECT_EQ(codes, (std::vector<uint64_t>{7, 8, 1, 2}));
  // The queue is now empty: a 50 ms pump must return false without calling the procedure.
  EXPECT_FALSE(window->pumpOne([](const WindowMessage&) { ADD_FAILURE(); }, 50));
}

TEST_F(MessageWindowTest, SenderTimesOutWhenTheReceiverNeverPumps) {
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(platform::windowExists(kClass));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::sendCopyData(kClass, "late", 200));
  // Failing only after at least the full 200 ms shows the sender waited out its time-out instead
  // of giving up early.
  EXPECT_GE(platform_test::elapsedMs(start), 200);

  // The sender is gone when the receiver gets to it: the message is still
  // served, and the answer into the closed connection does not hurt us.
  std::vector<std::string> seen;
  EXPECT_TRUE(window->pumpOne([&](const WindowMessage& message) { seen.push_back(message.data); }, 5000));
  EXPECT_EQ(seen, std::vector<std::string>{"late"});
  // A later send with a running pump shows that answering a closed connection left the receiver
  // working.
  PumpThread pump(*window);
  EXPECT_TRUE(platform::sendCopyData(kClass, "next", 10000));
}

TEST_F(MessageWindowTest, ExceptionFromTheProcedureReachesThePumpsCaller) {
  auto window = platform::MessageWindow::create(kClass);
  ASSERT_NE(window, nullptr);
  std::atomic<int> sendResult{-1};
  // The send runs on its own thread because the main thread has to pump, and the send cannot
  // return until the procedure has run.
  std::thread sender([&] { sendResult = platform::sendCopyData(kClass, "boom", 10000) ? 1 : 0; });
  EXPECT_THROW(window->pumpOne([](const WindowMessage&) { throw std::runtime_error("procedure failed"); }, 10000),
               std::runtime_error);
  sender.join();
  EXPECT_EQ(sendResult, 0) << "the sender hears that its message was not handled";
  PumpThread pump(*window);
  // The receiver survives the exception and serves the next message.
  EXPECT_TRUE(platform::sendCopyData(kClass, "again", 10000));
}

}  // namespace
