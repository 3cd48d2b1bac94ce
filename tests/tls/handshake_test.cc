// The material in use: a TLS server with the joined certificate text and the
// assembled key, and a client that trusts only the provisioned root.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "Penwright/Key.h"
#include "tls_support.h"

namespace {

// The listeners' priority text, with one protocol version at a time.
constexpr char kPriorityBase[] = "NORMAL:!VERS-TLS-ALL:!SHA1:";

// Wraps the text's bytes without copying them, so the string must outlive every GnuTLS call that
// reads the returned datum; the const_cast is needed only because the datum's data field is
// non-const.
gnutls_datum_t datum(std::string_view text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), static_cast<unsigned>(text.size())};
}

// Results of one handshake: the server and client return codes from gnutls_handshake (negative on
// failure), the client's certificate verification status bits (0 when the chain and hostname check
// out), and the record the client read.
struct Outcome {
  int server = 0;
  int client = 0;
  unsigned verification = 0;
  std::string received;
};

// One handshake over a socket pair; the server sends "ok" when it succeeds.
Outcome handshake(const std::string& certificate, const SecureText& key, const char* hostname, const char* version) {
  Outcome outcome;
  int fds[2];
  // A connected pair of local stream sockets: fds[0] is the server end and fds[1] the client end,
  // so no network port is involved.
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // The base disables every version, so appending "+VERS-TLS1.2" or "+VERS-TLS1.3" leaves exactly
  // that one enabled on both sides.
  std::string priority = std::string(kPriorityBase) + version;

  gnutls_certificate_credentials_t serverCred;
  gnutls_certificate_allocate_credentials(&serverCred);
  gnutls_datum_t certData = datum(certificate);
  gnutls_datum_t keyData = datum(key.view());
  EXPECT_GE(gnutls_certificate_set_x509_key_mem2(serverCred, &certData, &keyData, GNUTLS_X509_FMT_PEM, nullptr, 0), 0);

  // The server needs its own thread because both sides block on each other over the pair; it
  // captures outcome, priority and serverCred by reference, and these stay valid until the join
  // below.
  std::thread server([&] {
    gnutls_session_t session;
    gnutls_init(&session, GNUTLS_SERVER | GNUTLS_NO_SIGNAL);  // a closed peer is EPIPE, not SIGPIPE
    gnutls_priority_set_direct(session, priority.c_str(), nullptr);
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, serverCred);
    gnutls_transport_set_int(session, fds[0]);
    gnutls_handshake_set_timeout(session, 10000);
    // Non-fatal codes are retried; the loop ends on success or on the first fatal error.
    do {
      outcome.server = gnutls_handshake(session);
    } while (outcome.server < 0 && gnutls_error_is_fatal(outcome.server) == 0);
    if (outcome.server >= 0) {
      gnutls_record_send(session, "ok", 2);
      gnutls_bye(session, GNUTLS_SHUT_WR);
    }
    gnutls_deinit(session);
    // Shutting down the server end ends the client's pending read instead of leaving it to wait
    // for the timeout.
    shutdown(fds[0], SHUT_RDWR);
  });

  gnutls_certificate_credentials_t clientCred;
  gnutls_certificate_allocate_credentials(&clientCred);
  std::string root = tls_test::readFile(PENWRIGHT_ROOT_CA);
  gnutls_datum_t rootData = datum(root);
  EXPECT_EQ(gnutls_certificate_set_x509_trust_mem(clientCred, &rootData, GNUTLS_X509_FMT_PEM), 1);
  gnutls_session_t session;
  gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_NO_SIGNAL);
  gnutls_priority_set_direct(session, priority.c_str(), nullptr);
  gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, clientCred);
  // The handshake itself checks the chain against the provisioned root and the hostname, so a
  // mismatch makes the client handshake fail.
  gnutls_session_set_verify_cert(session, hostname, 0);
  gnutls_transport_set_int(session, fds[1]);
  gnutls_handshake_set_timeout(session, 10000);
  do {
    outcome.client = gnutls_handshake(session);
  } while (outcome.client < 0 && gnutls_error_is_fatal(outcome.client) == 0);
  outcome.verification = gnutls_session_get_verify_cert_status(session);
  if (outcome.client >= 0) {
    char buffer[16];
    ssize_t got = gnutls_record_recv(session, buffer, sizeof(buffer));
    if (got > 0) outcome.received.assign(buffer, static_cast<size_t>(got));
  }
  gnutls_deinit(session);
  shutdown(fds[1], SHUT_RDWR);
  // The server thread still uses fds[0] and serverCred, so the sockets and credentials are
  // released only after the join.
  server.join();
  close(fds[0]);
  close(fds[1]);
  gnutls_certificate_free_credentials(clientCred);
  gnutls_certificate_free_credentials(serverCred);
  return outcome;
}

TEST(Handshake, ListenerMaterialWorksForLocalhostOverTls12And13) {
  tls_test::Sandbox box;
  auto certificate = readCertificate(PENWRIGHT_DATA_DAT);
  ASSERT_TRUE(certificate);
  SecureText key = getKey();
  ASSERT_TRUE(key);
  for (const char* version : {"+VERS-TLS1.2", "+VERS-TLS1.3"}) {
    SCOPED_TRACE(version);
    Outcome outcome = handshake(*certificate, key, "localhost", version);
    EXPECT_GE(outcome.server, 0) << gnutls_strerror(outcome.server);
    EXPECT_GE(outcome.client, 0) << gnutls_strerror(outcome.client);
    EXPECT_EQ(outcome.verification, 0u);
    EXPECT_EQ(outcome.received, "ok");
  }
  // The same material checked against a name the certificate does not cover must fail on the
  // client and leave verification bits set.
  Outcome wrongName = handshake(*certificate, key, "example.com", "+VERS-TLS1.3");
  EXPECT_LT(wrongName.client, 0);
  EXPECT_NE(wrongName.verification, 0u);
  releaseKey(key);
}

}  // namespace
