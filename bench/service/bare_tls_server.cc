// The baseline of the service benchmark: a bare libmicrohttpd TLS server with
// the service's daemon flags, TLS priorities, certificate and key, answering
// every request with a small fixed body (queued, like the service, on a later
// call of the handler). It serves until SIGTERM or SIGINT.
//   penwright_bare_tls_server <port> <data.dat>
#include <microhttpd.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Penwright/Key.h"
#include "PenwrightUtil/Wait.h"
#include "platform/stop_signal.h"

namespace {

constexpr unsigned kFlags = MHD_USE_ERROR_LOG | MHD_USE_TLS | MHD_USE_INTERNAL_POLLING_THREAD;
constexpr char kBody[] = "{\"result\": \"MA==\"}";
int firstCallMarker;

MHD_Result answer(void*, MHD_Connection* connection, const char*, const char*, const char*, const char*,
                  size_t* uploadSize, void** slot) {
  if (*slot == nullptr) {
    *slot = &firstCallMarker;
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  MHD_Response* reply = MHD_create_response_from_buffer(sizeof kBody - 1, const_cast<char*>(kBody),
                                                        MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(reply, "X-XSS-Protection", "1; mode=block");
  MHD_Result queued = MHD_queue_response(connection, 200, reply);
  MHD_destroy_response(reply);
  return queued;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <port> <data.dat>\n", argv[0]);
    return 2;
  }
  platform::installStopSignalFlag();
  auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  auto certificate = readCertificate(argv[2]);
  SecureText key = getKey();
  if (!certificate || !key) {
    std::fprintf(stderr, "no certificate or key\n");
    return 1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  MHD_Daemon* daemon = MHD_start_daemon(
      kFlags, port, nullptr, nullptr, answer, nullptr, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_HTTPS_MEM_CERT,
      certificate->c_str(), MHD_OPTION_HTTPS_MEM_KEY, key.c_str(), MHD_OPTION_HTTPS_PRIORITIES,
      "NORMAL:!VERS-TLS-ALL:!SHA1:+VERS-TLS1.2:+VERS-TLS1.3", MHD_OPTION_END);
  releaseKey(key);
  if (daemon == nullptr) {
    std::fprintf(stderr, "daemon did not start\n");
    return 1;
  }
  while (!platform::stopSignalReceived()) interruptibleWait(100);
  MHD_stop_daemon(daemon);
  return 0;
}
