#include "Penwright/Response.h"

#include <strings.h>

#include <microhttpd.h>

#include <new>
#include <utility>

#include "PenwrightUtil/Log.h"

namespace {

constexpr const char* kUnit = "Penwright";
constexpr unsigned kStatusOk = 200;
constexpr unsigned kStatusNoContent = 204;

// The library calls this once it is done with the body: the serialised result
// is wiped then, so no unwiped copy of it is ever left on the heap.
void releaseBody(void* body) { delete static_cast<SecureText*>(body); }

MHD_Response* resultReply(const ConnectionContext& context) {
  if (!context.result) return nullptr;
  SecureText json = buildResultJson(context.result.get());
  if (!json) {
    logMemoryFail(kUnit, __LINE__);
    return nullptr;
  }
  auto* body = new (std::nothrow) SecureText(std::move(json));
  if (body == nullptr) {
    logMemoryFail(kUnit, __LINE__);
    return nullptr;
  }
  MHD_Response* reply =
      MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), releaseBody, body);
  if (reply == nullptr) {
    delete body;
    logMemoryFail(kUnit, __LINE__);
  }
  return reply;
}

bool isWebOrigin(const std::string& origin) { return origin.size() > 3 && origin.starts_with("http"); }

// A header the library refuses (a line break in the origin, say) is left out;
// the reply still goes.
void addHeader(MHD_Response* reply, const char* name, const char* value) {
  (void)MHD_add_response_header(reply, name, value);
}

}  // namespace

bool writeResponse(MHD_Connection* connection, const ConnectionContext& context, bool preflight) {
  MHD_Response* reply = preflight ? MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT)
                                  : resultReply(context);
  if (reply == nullptr) return false;

  if (isWebOrigin(context.origin)) addHeader(reply, "Access-Control-Allow-Origin", context.origin.c_str());

  const char* connectionHeader = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Connection");
  if (connectionHeader != nullptr && ::strcasecmp(connectionHeader, "keep-alive") == 0) {
    addHeader(reply, "Keep-Alive", "timeout=15, max=100");
  }

  unsigned status = kStatusOk;
  if (preflight) {
    addHeader(reply, "Access-Control-Allow-Methods", "POST");
    addHeader(reply, "Access-Control-Allow-Private-Network", "true");
    addHeader(reply, "Access-Control-Max-Age", "30");
    status = kStatusNoContent;
  } else {
    addHeader(reply, "X-XSS-Protection", "1; mode=block");
  }

  MHD_Result queued = MHD_queue_response(connection, status, reply);
  MHD_destroy_response(reply);
  return queued == MHD_YES;
}
