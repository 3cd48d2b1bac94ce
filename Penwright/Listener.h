// One loopback HTTPS listener: a libmicrohttpd daemon with TLS through
// GnuTLS, one internal polling thread, the request gate as its handler.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

struct MHD_Daemon;

// Daemon flags: error log (1), TLS (2), internal polling thread (8); IPv6 (16)
// for the [::1] listeners. No thread pool, no thread per connection.
inline constexpr unsigned kIpv4ListenerFlags = 11;
inline constexpr unsigned kIpv6ListenerFlags = 27;

// 127.0.0.1:port and [::1]:port.
sockaddr_in loopbackIpv4Address(uint16_t port);
sockaddr_in6 loopbackIpv6Address(uint16_t port);

// Starts a listener on address unless another socket already holds that
// loopback address and port. IPv4 listeners accept only the peer 127.0.0.1.
// Returns the daemon, or nullptr when the pair was skipped or did not start.
MHD_Daemon* startListener(const sockaddr* address, unsigned flags, const char* certificate, const char* key,
                          const char* priorities);

// Closes the listening socket, ends its thread and the open connections.
// A null listener is skipped.
void stopListener(MHD_Daemon* listener);
