// The port probe on /proc/net/tcp and /proc/net/tcp6. Each row reads
//   sl local_address rem_address st ...
// with an address printed as the kernel's 32-bit words in hex (%08X of each
// word as it lies in memory) and the port in hex, host order.
#include "platform/loopback_ports.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "platform/files.h"

namespace platform {

namespace {

constexpr std::string_view kStateEstablished = "01";
constexpr std::string_view kStateListen = "0A";

constexpr std::array<unsigned char, 4> kIpv4Loopback = {127, 0, 0, 1};
constexpr std::array<unsigned char, 16> kIpv6Loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr std::array<unsigned char, 16> kIpv4MappedLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};

struct Endpoint {
  std::array<unsigned char, 16> address{};  // network byte order; 4 bytes used for IPv4
  size_t addressLength = 0;
  uint16_t port = 0;
};

std::optional<uint32_t> parseHex(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

// "0100007F:DCA5" (IPv4) or 32 hex digits, ":" and the port (IPv6).
std::optional<Endpoint> parseEndpoint(std::string_view text, bool ipv6) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view address = text.substr(0, colon);
  size_t words = ipv6 ? 4 : 1;
  if (address.size() != words * 8) return std::nullopt;
  Endpoint endpoint;
  endpoint.addressLength = words * 4;
  for (size_t i = 0; i < words; ++i) {
    auto word = parseHex(address.substr(i * 8, 8));
    if (!word) return std::nullopt;
    // The kernel printed the word as it lies in memory, so copying it back
    // gives the address bytes in network order on any byte order.
    std::memcpy(endpoint.address.data() + i * 4, &*word, 4);
  }
  auto port = parseHex(text.substr(colon + 1));
  if (!port || *port > 0xFFFF) return std::nullopt;
  endpoint.port = static_cast<uint16_t>(*port);
  return endpoint;
}

bool isWanted(const Endpoint& endpoint, uint16_t port, bool tableIsIpv6, bool ipv6) {
  if (endpoint.port != port) return false;
  const unsigned char* bytes = endpoint.address.data();
  if (!tableIsIpv6) return !ipv6 && std::memcmp(bytes, kIpv4Loopback.data(), 4) == 0;
  if (ipv6) return std::memcmp(bytes, kIpv6Loopback.data(), 16) == 0;
  // An IPv6 socket talking to or bound on 127.0.0.1 shows the mapped form.
  return std::memcmp(bytes, kIpv4MappedLoopback.data(), 16) == 0;
}

// Hex texts compared without regard to letter case.
bool sameHex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'f' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// The next blank-separated field of line from position at.
std::string_view nextField(std::string_view line, size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  size_t start = at;
  while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
  return line.substr(start, at - start);
}

bool rowMatches(std::string_view line, bool tableIsIpv6, uint16_t port, bool ipv6) {
  size_t at = 0;
  std::string_view slot = nextField(line, at);
  if (slot.empty() || slot.back() != ':') return false;  // the heading or a torn row
  auto local = parseEndpoint(nextField(line, at), tableIsIpv6);
  auto remote = parseEndpoint(nextField(line, at), tableIsIpv6);
  std::string_view state = nextField(line, at);
  if (!local || !remote) return false;
  if (!sameHex(state, kStateEstablished) && !sameHex(state, kStateListen)) return false;
  return isWanted(*local, port, tableIsIpv6, ipv6) || isWanted(*remote, port, tableIsIpv6, ipv6);
}

}  // namespace

bool tcpTableHoldsLoopbackPort(std::string_view table, bool tableIsIpv6, uint16_t port, bool ipv6) {
  if (ipv6 && !tableIsIpv6) return false;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    if (end == std::string_view::npos) end = table.size();
    if (rowMatches(table.substr(start, end - start), tableIsIpv6, port, ipv6)) return true;
    start = end + 1;
  }
  return false;
}

bool isLoopbackPortInUse(uint16_t port, bool ipv6) {
  if (!ipv6) {
    if (auto table = readFile("/proc/net/tcp"); table && tcpTableHoldsLoopbackPort(*table, false, port, false)) {
      return true;
    }
  }
  auto table6 = readFile("/proc/net/tcp6");
  return table6 && tcpTableHoldsLoopbackPort(*table6, true, port, ipv6);
}

}  // namespace platform
