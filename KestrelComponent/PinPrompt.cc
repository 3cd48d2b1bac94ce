// The PIN dialog through pinentry's Assuan protocol: commands are lines,
// answers are "OK", "ERR <code> <text>", data lines "D <percent-escaped>",
// and status ("S") or comment ("#") lines to skip.
#include "KestrelComponent/PinPrompt.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/process.h"

namespace kestrel {
namespace {

constexpr const char* kDefaultProgram = "/usr/bin/pinentry-gtk-2";
constexpr const char* kProgramSetting = "KESTREL_PINENTRY";
// Assuan lines are at most 1000 bytes; a longer one is not pinentry talking.
constexpr size_t kMaxLine = 1000;
// How long pinentry may take to answer a command other than GETPIN.
constexpr int kCommandAnswerMs = 10000;
// GETPIN may take the dialog's own time-out and this much more.
constexpr int kDialogGraceMs = 5000;
// Longest description or title passed on: the line must stay within kMaxLine.
constexpr size_t kMaxText = 400;

using Clock = std::chrono::steady_clock;

std::string programPath() {
  const char* setting = std::getenv(kProgramSetting);
  if (setting != nullptr && setting[0] == '/') return setting;
  return kDefaultProgram;
}

// Percent-escapes what would end or bend a command line: '%', and every
// control character (CR and LF included). Long texts are cut.
std::string escaped(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text.substr(0, kMaxText)) {
    if (c < 0x20 || c == 0x7f || c == '%') {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Appends the percent-decoded data to out; false on a broken escape, or when
// out would have to grow (it holds a secret: its owner reserved the room).
bool appendDecoded(std::string_view data, std::string* out) {
  if (out->size() + data.size() > out->capacity()) return false;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '%') {
      out->push_back(data[i]);
      continue;
    }
    if (i + 2 >= data.size()) return false;
    int high = hexValue(data[i + 1]);
    int low = hexValue(data[i + 2]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

enum class Answer { kOk, kError, kBroken };

class Pinentry {
 public:
  ~Pinentry() { end(); }

  bool start() { return platform::startConversation({programPath()}, &child_); }

  void end() {
    if (child_.pid > 0 && child_.fd >= 0) {
      send("BYE");
      // A moment to leave by itself; then it is ended either way.
      if (platform::waitProcess(child_.pid, 300) != platform::kStillActive) child_.pid = -1;
    }
    platform::endConversation(&child_);
    buffer_.wipe();
  }

  bool send(const std::string& line) {
    std::string out = line + "\n";
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::send(child_.fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads lines up to the final OK or ERR; data lines go (decoded) to data.
  Answer answer(int waitMs, SecretText* data, long* errorCode) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      size_t newline = buffer_.value().find('\n');
      while (newline == std::string::npos) {
        if (buffer_.value().size() > kMaxLine) return Answer::kBroken;
        if (!fill(deadline)) return Answer::kBroken;
        newline = buffer_.value().find('\n');
      }
      if (newline > kMaxLine) return Answer::kBroken;
      std::string_view line(buffer_.value().data(), newline);
      Answer result = Answer::kBroken;
      bool final = true;
      if (line == "OK" || line.substr(0, 3) == "OK ") {
        result = Answer::kOk;
      } else if (line.substr(0, 4) == "ERR ") {
        *errorCode = std::strtol(std::string(line.substr(4, 20)).c_str(), nullptr, 10);
        result = Answer::kError;
      } else if (line.substr(0, 2) == "D ") {
        final = false;
        if (data == nullptr || !appendDecoded(line.substr(2), &data->value())) result = Answer::kBroken, final = true;
      } else if (line.substr(0, 2) == "S " || line == "S" || line.substr(0, 1) == "#") {
        final = false;
      }
      // Everything else (INQUIRE included) is not an answer we can give.
      consume(newline + 1);
      if (final) return result;
    }
  }

  // One command whose answer must be OK.
  bool command(const std::string& line, SecretText* data = nullptr) {
    long code = 0;
    return send(line) && answer(kCommandAnswerMs, data, &code) == Answer::kOk;
  }

 private:
  bool fill(Clock::time_point deadline) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      struct pollfd p = {child_.fd, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char chunk[512];
      ssize_t n = ::read(child_.fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      // Grown through a wiped copy, so no stale buffer keeps a PIN.
      std::string& value = buffer_.value();
      if (value.capacity() < value.size() + static_cast<size_t>(n)) {
        SecretText grown;
        grown.value().reserve(2 * (value.size() + static_cast<size_t>(n)) + 64);
        grown.value().assign(value);
        value.swap(grown.value());
      }
      value.append(chunk, static_cast<size_t>(n));
      OPENSSL_cleanse(chunk, sizeof chunk);
      return true;
    }
  }

  void consume(size_t count) {
    std::string& value = buffer_.value();
    OPENSSL_cleanse(value.data(), count);
    value.erase(0, count);
  }

  platform::Conversation child_;
  SecretText buffer_;
};

}  // namespace

Status askPin(const PinRequest& request, SecretText* pin) {
  pin->wipe();
  try {
    // Without a display pinentry falls back to the terminal: start nothing.
    if (!platform::displayAvailable()) return kCancelled;
    Pinentry dialog;
    if (!dialog.start()) return kCancelled;
    long code = 0;
    if (dialog.answer(kCommandAnswerMs, nullptr, &code) != Answer::kOk) return kCancelled;  // the greeting
    SecretText flavor;
    flavor.value().reserve(kMaxLine);
    if (!dialog.command("GETINFO flavor", &flavor)) return kCancelled;
    if (flavor.value().find(":curses") != std::string::npos || flavor.value() == "curses" ||
        flavor.value() == "tty")
      return kCancelled;
    int timeout = request.timeoutSeconds > 0 ? request.timeoutSeconds : 1;
    // no-grab: a grab would freeze the desktop if the dialog hung.
    if (!dialog.command("OPTION no-grab") || !dialog.command("SETTITLE " + escaped(request.title)) ||
        !dialog.command("SETDESC " + escaped(request.description)) ||
        !dialog.command("SETPROMPT " + escaped(request.prompt)) ||
        !dialog.command("SETTIMEOUT " + std::to_string(timeout)))
      return kCancelled;
    if (!dialog.send("GETPIN")) return kCancelled;
    SecretText answer;
    answer.value().reserve(kMaxLine);
    Answer result = dialog.answer(timeout * 1000 + kDialogGraceMs, &answer, &code);
    // ERR 83886179 is the user's cancel (or the dialog's own time-out); any
    // other answer, or none in time, counts the same.
    if (result != Answer::kOk) return kCancelled;
    if (answer.value().empty()) return kCancelled;
    pin->value().reserve(answer.value().size());
    pin->value().assign(answer.value());
    return {};
  } catch (const std::bad_alloc&) {
    pin->wipe();
    throw;
  } catch (...) {
    pin->wipe();
    return kCancelled;
  }
}

}  // namespace kestrel
