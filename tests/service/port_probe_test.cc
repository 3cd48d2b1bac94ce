// The loopback port probe: the row test on fixture tables, and one live check
// against a socket of this process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/loopback_ports.h"

namespace {

// 56485 = DCA5, 56585 = DD09, 56685 = DD6D, 40000 = 9C40, 8080 = 1F90.
const char* const kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:DCA5 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0 100 0 0 10 0\n"
    "   1: 0100007F:9C40 0100007F:DD09 01 00000000:00000000 00:00000000 00000000  1000        0 2 1 0 20 4 30 10 -1\n"
    "   2: 0100007F:DD6D 00000000:0000 06 00000000:00000000 00:00000000 00000000  1000        0 3 1 0 100 0 0 10 0\n"
    "   3: 00000000:DD6D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4 1 0 100 0 0 10 0\n"
    "   4: 0200007F:DD6D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 5 1 0 100 0 0 10 0\n"
    "   5: 0100007f:1f90 00000000:0000 0a 00000000:00000000 00:00000000 00000000  1000        0 6 1 0 100 0 0 10 0\n"
    "   6: garbage row\n";

// The IPv6 cases expect listen or established rows to count for their own family, an IPv4-mapped
// row to count only for IPv4, and rows on the any address or in other states not to count.
const char* const kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue\n"
    "   0: 00000000000000000000000001000000:DCA5 00000000000000000000000000000000:0000 0A 00000000:00000000\n"
    "   1: 0000000000000000FFFF00000100007F:DD09 00000000000000000000000000000000:0000 0A 00000000:00000000\n"
    "   2: 00000000000000000000000001000000:1F90 00000000000000000000000001000000:DD6D 01 00000000:00000000\n"
    "   3: 00000000000000000000000001000000:DD09 00000000000000000000000000000000:0000 08 00000000:00000000\n"
    "   4: 00000000000000000000000000000000:9C40 00000000000000000000000000000000:0000 0A 00000000:00000000\n";

// tableIsIpv6 picks kTcp6 or kTcp; ipv6 is the family asked about and may differ from the table's,
// as in the two mapped-row cases.
struct ProbeCase {
  const char* name;
  bool tableIsIpv6;
  uint16_t port;
  bool ipv6;
  bool inUse;
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class TcpTableTest : public ::testing::TestWithParam<ProbeCase> {};

// Trace: 56585 appears in kTcp only as the remote end of row 1 in state 01, and is expected in
// use; 56685 appears in three rows, but each is in another state, on the any address or on another
// loopback address, so it is expected free.
TEST_P(TcpTableTest, FindsLoopbackRowsInListenOrEstablishedState) {
  const ProbeCase& c = GetParam();
  EXPECT_EQ(platform::tcpTableHoldsLoopbackPort(c.tableIsIpv6 ? kTcp6 : kTcp, c.tableIsIpv6, c.port, c.ipv6),
            c.inUse);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TcpTableTest,
    ::testing::Values(
        ProbeCase{"ipv4_listen_local_end", false, 56485, false, true},
        ProbeCase{"ipv4_established_remote_end", false, 56585, false, true},
        ProbeCase{"ipv4_established_local_end", false, 40000, false, true},
        ProbeCase{"ipv4_time_wait_any_address_and_other_loopback_ignored", false, 56685, false, false},
        ProbeCase{"ipv4_lower_case_hex", false, 8080, false, true},
        ProbeCase{"ipv4_table_never_answers_ipv6", false, 56485, true, false},
        ProbeCase{"ipv4_port_absent", false, 1, false, false},
        ProbeCase{"ipv6_listen_local_end", true, 56485, true, true},
        ProbeCase{"ipv6_established_remote_end", true, 56685, true, true},
        ProbeCase{"ipv6_close_wait_ignored", true, 56585, true, false},
        ProbeCase{"ipv6_any_address_ignored", true, 40000, true, false},
        ProbeCase{"ipv4_mapped_row_counts_for_ipv4", true, 56585, false, true},
        ProbeCase{"ipv6_loopback_row_does_not_count_for_ipv4", true, 56485, false, false}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// The rejected rows lack the state column, carry a five-digit port or carry a seven-digit address;
// the last line shows that a row with an address, a remote end and a state is enough to count.
TEST(TcpTableTest, EmptyAndMalformedTablesHoldNothing) {
  EXPECT_FALSE(platform::tcpTableHoldsLoopbackPort("", false, 56485, false));
  EXPECT_FALSE(platform::tcpTableHoldsLoopbackPort("0: 0100007F:DCA5", false, 56485, false));
  EXPECT_FALSE(platform::tcpTableHoldsLoopbackPort("   0: 0100007F:DCA5 00000000:0000", false, 56485, false));
  EXPECT_FALSE(platform::tcpTableHoldsLoopbackPort("   0: 0100007F:1DCA5 00000000:0000 0A", false, 56485, false));
  EXPECT_FALSE(platform::tcpTableHoldsLoopbackPort("   0: 100007F:DCA5 00000000:0000 0A", false, 56485, false));
  EXPECT_TRUE(platform::tcpTableHoldsLoopbackPort("   0: 0100007F:DCA5 00000000:0000 0A", false, 56485, false));
}

// A socket of this process bound to 127.0.0.1 on a port the kernel chose.
class BoundSocket {
 public:
  // Binds port 0 so the kernel picks a free port, which getsockname reads back; on any failure
  // port_ stays 0, which the tests assert against.
  explicit BoundSocket(bool listen) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    if (listen && ::listen(fd_, 1) != 0) return;
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) port_ = ntohs(address.sin_port);
  }
  ~BoundSocket() { close(); }
  // Resets fd_ to -1, so a later close or the destructor does not close the descriptor a second
  // time.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The listener must show up for IPv4 only, and once it is closed its port must read as free again.
TEST(LoopbackPortProbeTest, SeesAListeningSocketOfThisMachineAndItsEnd) {
  BoundSocket socket(true);
  ASSERT_NE(socket.port(), 0);
  EXPECT_TRUE(platform::isLoopbackPortInUse(socket.port(), false));
  EXPECT_FALSE(platform::isLoopbackPortInUse(socket.port(), true));
  socket.close();
  EXPECT_FALSE(platform::isLoopbackPortInUse(socket.port(), false));
}

// A socket that is bound but not listening has neither the listen nor the established state, so
// the probe does not count it.
TEST(LoopbackPortProbeTest, ABoundButNotListeningSocketIsNotInUse) {
  BoundSocket socket(false);
  ASSERT_NE(socket.port(), 0);
  EXPECT_FALSE(platform::isLoopbackPortInUse(socket.port(), false));
}

}  // namespace
