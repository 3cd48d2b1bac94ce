/*
 * Starts and stops libmicrohttpd HTTPS daemons bound to a loopback address. startListener reads
 * the port out of the given address and probes whether another socket already holds it. Only when
 * the port is free does it start the daemon with the caller's certificate, key and TLS priorities,
 * with handleRequest as the request handler and requestCompleted as the completion callback.
 * Library diagnostics go through libraryLog, and IPv4 daemons pass every new peer through
 * acceptLoopbackOnly. Both callbacks let no exception escape into the library, and startListener
 * turns any exception into nullptr.
 */
#include "Penwright/Listener.h"

#include <arpa/inet.h>

#include <microhttpd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Penwright/Gate.h"
#include "PenwrightUtil/Log.h"
#include "platform/loopback_ports.h"

namespace {

// The name at the head of each "launch state" log line.
constexpr const char* kComponentName = "ORBIXKESTRELPenwright";
constexpr unsigned kHighestPort = 65535;

// The library's diagnostics go to the log only at the most detailed level
// (logWrite drops them below it and serialises the lines it writes).
void libraryLog(void*, const char* format, va_list arguments) {
  try {
    if (format == nullptr) return;
    va_list copy;
    va_copy(copy, arguments);
    // A null buffer makes vsnprintf return only the needed length; it runs on a copy because a
    // va_list can be read only once.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return;
    std::string text(static_cast<size_t>(length), '\0');
    // Passing size + 1 lets the final NUL land in the string's own terminator slot, so the text is
    // exactly length characters.
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    logWrite(LOG_LEVEL_DEBUG, "%s", text.c_str());
  } catch (...) {
    // A diagnostic line is not worth a failure.
  }
}

// IPv4 listeners let in only 127.0.0.1 itself (not the rest of 127.0.0.0/8,
// nor a peer that reached the port through a forward).
MHD_Result acceptLoopbackOnly(void*, const sockaddr* address, socklen_t length) {
  try {
    // Any other address family, a null address or one shorter than sockaddr_in falls through to
    // the refusal at the end.
    if (address != nullptr && address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
      const auto* peer = reinterpret_cast<const sockaddr_in*>(address);
      // Both sides are in network byte order, so the comparison needs no conversion of the peer's
      // address.
      if (peer->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) return MHD_YES;
      if (logIsOn()) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer->sin_addr, text, sizeof text);
        logWarning("Illegal connection ip: ", text);
      }
    }
  } catch (...) {
    // Refused below.
  }
  return MHD_NO;
}

// The probe counts a port above the highest one as free; the daemon start decides.
bool portInUse(unsigned port, bool ipv6) {
  // A port taken from a sockaddr is at most 65535, so this branch guards only the narrowing cast
  // below.
  if (port > kHighestPort) {
    logErrorNumber("Invalid port number ", static_cast<int32_t>(port));
    return false;
  }
  return platform::isLoopbackPortInUse(static_cast<uint16_t>(port), ipv6);
}

}  // namespace

sockaddr_in loopbackIpv4Address(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

sockaddr_in6 loopbackIpv6Address(uint16_t port) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_flowinfo = 0;
  address.sin6_addr = in6addr_loopback;
  address.sin6_scope_id = 0;
  return address;
}

MHD_Daemon* startListener(const sockaddr* address, unsigned flags, const char* certificate, const char* key,
                          const char* priorities) {
  try {
    if (address == nullptr) {
      logNullParameter("inputAddress", "Penwright", __LINE__);
      return nullptr;
    }
    const bool ipv6 = address->sa_family == AF_INET6;
    if (address->sa_family != AF_INET && !ipv6) {
      logErrorNumber("Unknow address family: ", address->sa_family);
      return nullptr;
    }
    // The port sits at a different offset in each family's struct and is stored in network order,
    // hence the cast by family and then ntohs.
    const uint16_t port = ntohs(ipv6 ? reinterpret_cast<const sockaddr_in6*>(address)->sin6_port
                                     : reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    const std::string detect = "Detect port " + std::to_string(port) + " state: ";
    // A held port gives nullptr without any start attempt; the caller simply goes on with its next
    // address.
    if (portInUse(port, ipv6)) {
      logNormal(detect.c_str(), "In use, try next port");
      return nullptr;
    }
    logNormal(detect.c_str(), "Free");
    const std::string state = std::string(kComponentName) + " at " + (ipv6 ? "[::1]:" : "127.0.0.1:") +
                              std::to_string(port) + " launch state: ";

    // Only IPv4 daemons get an accept callback; IPv6 daemons have none, so their peers are not
    // checked here.
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, port, ipv6 ? nullptr : acceptLoopbackOnly, nullptr, handleRequest, nullptr,
        MHD_OPTION_EXTERNAL_LOGGER, libraryLog, nullptr,
        MHD_OPTION_SOCK_ADDR, address,
        MHD_OPTION_HTTPS_MEM_CERT, certificate,
        MHD_OPTION_HTTPS_MEM_KEY, key,
        MHD_OPTION_HTTPS_PRIORITIES, priorities,
        MHD_OPTION_NOTIFY_COMPLETED, requestCompleted, nullptr,
        MHD_OPTION_END);
    if (daemon != nullptr) {
      logNormal(state.c_str(), "Success");
    } else {
      logWarning(state.c_str(), "Fail");
    }
    return daemon;
  } catch (...) {
    // Any exception from building the log texts or from the start lands here and is reported as a
    // failed start.
    logError("Start listener: ", "Fail");
    return nullptr;
  }
}

void stopListener(MHD_Daemon* listener) {
  // MHD_stop_daemon is called only for a non-null daemon.
  if (listener != nullptr) MHD_stop_daemon(listener);
}
