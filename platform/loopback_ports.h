// Loopback port probe: whether another socket of this machine already holds a
// loopback address and port, so a listener skips that pair instead of failing
// half-way. Read from the kernel's TCP tables; no program is run.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// True when a TCP socket in state LISTEN or ESTABLISHED has the loopback
// address (127.0.0.1 when ipv6 is false, ::1 when true) with port as its local
// or its remote end. An IPv4 check also counts IPv4-mapped rows
// (::ffff:127.0.0.1) of IPv6 sockets. A table that cannot be read counts as
// holding no such row.
bool isLoopbackPortInUse(uint16_t port, bool ipv6);

// The row test behind it, on the text of /proc/net/tcp (tableIsIpv6 false) or
// /proc/net/tcp6 (true). Rows that cannot be parsed are skipped.
bool tcpTableHoldsLoopbackPort(std::string_view table, bool tableIsIpv6, uint16_t port, bool ipv6);

}  // namespace platform
