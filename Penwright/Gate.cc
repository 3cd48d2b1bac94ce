/*
 * Handles each request over several library calls. The first call builds a ConnectionContext and
 * parks it in *slot. Later POST calls feed upload chunks to the form processor until a zero-size
 * call marks the end, and handlePost then answers once. requestCompleted frees the context. Checks
 * fail either by answering through the response writer with the result map as it stands, or by
 * returning MHD_NO, which closes the connection without an answer.
 */
#include "Penwright/Gate.h"

#include <gnutls/gnutls.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Penwright/ConnectionContext.h"
#include "Penwright/Response.h"
#include "Penwright/Separator.h"
#include "PenwrightSession/PenwrightSession.h"
#include "PenwrightUtil/Base64.h"
#include "PenwrightUtil/Json.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"

namespace {

constexpr const char* kUnit = "Penwright";
constexpr size_t kPostBufferSize = 8192;
constexpr const char* kParameterField = "Parameter";
constexpr const char* kNullText = "(null)";

// Codes set in the answer map when the gate itself refuses a request.
constexpr int32_t kNoConnectionInfo = 61001;
constexpr int32_t kNoUsableOrigin = 61012;
constexpr int32_t kHostNotLocal = 61904;

// Header lookups give nullptr for an absent header; logs and the origin field get the text
// "(null)" instead.
const char* orNull(const char* text) { return text != nullptr ? text : kNullText; }

const char* headerValue(MHD_Connection* connection, const char* name) {
  return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

// False for a null text, so a missing header never matches.
bool equals(const char* text, const char* expected) { return text != nullptr && std::strcmp(text, expected) == 0; }

// The map is a plain C block shared with the adapter; an empty one is all zeros.
PenwrightJsonMap* newEmptyMap() { return static_cast<PenwrightJsonMap*>(std::calloc(1, sizeof(PenwrightJsonMap))); }

// The POST processor's field callback: collects "Parameter" (exact case) and
// ignores everything else; it never stops the processor.
MHD_Result collectField(void* cls, MHD_ValueKind, const char* key, const char*, const char*, const char*,
                        const char* data, uint64_t, size_t size) {
  auto* context = static_cast<ConnectionContext*>(cls);
  // Chunks of other fields and empty chunks are skipped. append's result is not passed on; the
  // body's failed mark is read later instead.
  if (context == nullptr || !equals(key, kParameterField) || size == 0) return MHD_YES;
  context->body.append(data, size);
  return MHD_YES;
}

MHD_Result firstCall(MHD_Connection* connection, const char* method, void** slot) {
  // The context is owned here until release() moves it into *slot, so every early MHD_NO return
  // frees it.
  auto context = std::make_unique<ConnectionContext>();
  context->host = headerValue(connection, "Host");
  context->origin = orNull(headerValue(connection, "Origin"));
  context->referer = headerValue(connection, "Referer");

  // Made before the method check so that every path, the preflight included, has a map to write.
  context->result.reset(newEmptyMap());
  if (!context->result) {
    logMemoryFail(kUnit, __LINE__);
    return MHD_NO;
  }

  // Other methods are settled on later calls, where only the preflight gets an answer.
  if (!equals(method, "POST")) {
    context->state = kStateOther;
    *slot = context.release();
    return MHD_YES;
  }

  // NULL for any Content-Type but a form (urlencoded or multipart): the
  // connection is then closed without an answer.
  context->processor = MHD_create_post_processor(connection, kPostBufferSize, collectField, context.get());
  if (context->processor == nullptr) return MHD_NO;
  context->state = kStatePost;
  *slot = context.release();
  return MHD_YES;
}

bool isLocalHost(const char* host) {
  return host != nullptr && std::strlen(host) >= 10 &&
         (std::strncmp(host, "localhost:", 10) == 0 || std::strncmp(host, "127.0.0.1:", 10) == 0);
}

// Logs the TLS version; true when it is one the gate serves.
bool acceptableProtocol(int protocol) {
  const char* secure = nullptr;
  switch (protocol) {
    case GNUTLS_TLS1_0:
      logWarning("Insecure connection: ", "TLS 1.0");
      return false;
    case GNUTLS_TLS1_1:
      logWarning("Insecure connection: ", "TLS 1.1");
      return false;
    case GNUTLS_TLS1_2: secure = "TLS 1.2"; break;
    case GNUTLS_TLS1_3: secure = "TLS 1.3"; break;
    case GNUTLS_DTLS0_9: secure = "DTLS 0.9"; break;
    case GNUTLS_DTLS1_0: secure = "DTLS 1.0"; break;
    case GNUTLS_DTLS1_2: secure = "DTLS 1.2"; break;
    default:
      logWarning("Insecure connection: ", "Unknow connection protocol");
      logWarningNumber("Insecure connection: ", protocol);
      return false;
  }
  logNormal("TLS version: ", secure);
  return true;
}

// Settles the caller's origin: the Origin header, else scheme://host:port
// taken from the Referer. False when neither gives one.
bool settleOrigin(ConnectionContext& context) {
  // An origin that is neither empty nor the literal "null" is kept as it is.
  if (!context.origin.empty() && context.origin != "null") return true;
  logWarning("Empty origin: ", context.origin.c_str());
  logWarning("Extract origin from referer: ", "Start");
  const char* referer = context.referer;
  if (referer == nullptr || referer[0] == '\0' || std::strcmp(referer, "null") == 0) {
    logWarning("Empty Referer: ", orNull(referer));
    logWarning("Extract origin from referer: ", "Fail");
    return false;
  }
  std::vector<std::string> pieces = splitPath(referer);
  for (size_t i = 0; i < pieces.size(); ++i) {
    logNormal(fmt::format("UrlList[{}]: ", i).c_str(), pieces[i].c_str());
  }
  // With fewer than three pieces there is no usable origin. Otherwise the first three, joined by
  // "/", become the new origin.
  if (pieces.size() < 3) {
    logWarningNumber("UrlList error: ", static_cast<int32_t>(pieces.size()));
    logWarning("Extract origin from referer: ", "Fail");
    return false;
  }
  context.origin = pieces[0] + "/" + pieces[1] + "/" + pieces[2];
  logNormal("New Origin: ", context.origin.c_str());
  return true;
}

// The upload is complete: check, decode, dispatch and answer.
MHD_Result handlePost(MHD_Connection* connection, ConnectionContext& context) {
  // decoded and request hold the decoded request. Every exit goes through respond(), which
  // releases both right after the answer is queued.
  SecureText decoded;
  JsonMapHolder request;
  auto respond = [&]() {
    // false asks for the ordinary answer; true, passed in laterOtherCall, asks for the preflight
    // answer.
    bool queued = writeResponse(connection, context, false);
    decoded.reset();
    request.reset();
    logSeparatorLine();
    return queued ? MHD_YES : MHD_NO;
  };

  logNormal("Release Mode", "");

  // The checks run in a fixed order: protocol, Host, body, JSON, then origin. The first one that
  // fails answers.
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_PROTOCOL);
  if (info == nullptr) {
    logWarning("Get connection information error", "");
    setJsonResult(context.result.get(), kNoConnectionInfo);
    return respond();
  }
  // A refused TLS version sets no code, so the answer carries the empty map.
  if (!acceptableProtocol(static_cast<int>(info->protocol))) return respond();

  logNormal("Host: ", orNull(context.host));
  if (!isLocalHost(context.host)) {
    logWarning("This connection is NOT from localhost", "");
    setJsonResult(context.result.get(), kHostNotLocal);
    return respond();
  }

  if (context.body.overLimit()) {
    // Answered like a body that does not decode: an empty result map.
    logWarningNumber("Request body over the size limit, bytes: ", static_cast<int32_t>(BodyBuffer::kLimit));
    logMemoryFail(kUnit, __LINE__);
    return respond();
  }
  // A body that failed for lack of memory skips decoding, so decoded stays empty and the answer is
  // the empty map. The body is wiped either way before parsing.
  if (!context.body.failed()) decoded = base64Decode(context.body.view());
  context.body.clear();
  if (!decoded) {
    logMemoryFail(kUnit, __LINE__);
    return respond();
  }
  request.reset(parseJsonMap(decoded.c_str()));
  if (!request) {
    logMemoryFail(kUnit, __LINE__);
    return respond();
  }

  logNormal("Referer: ", orNull(context.referer));
  logNormal("Origin: ", context.origin.c_str());
  // The origin is settled only after the JSON parses, and it is handed to dispatchRequest.
  if (!settleOrigin(context)) {
    setJsonResult(context.result.get(), kNoUsableOrigin);
    return respond();
  }

  // The dispatcher's map replaces the empty one made in firstCall; the holder releases the old
  // one.
  context.result.reset(dispatchRequest(request.get(), context.origin.c_str()));
  return respond();
}

MHD_Result laterPostCall(MHD_Connection* connection, ConnectionContext& context, const char* uploadData,
                         size_t* uploadDataSize) {
  // The library calls with data until the upload ends, then once with size zero. Setting
  // *uploadDataSize to 0 tells it the chunk was consumed.
  if (*uploadDataSize != 0) {
    // Past a failed body there is nothing to collect: the rest is read and dropped.
    if (!context.body.failed()) MHD_post_process(context.processor, uploadData, *uploadDataSize);
    *uploadDataSize = 0;
    return MHD_YES;
  }
  return handlePost(connection, context);
}

MHD_Result laterOtherCall(MHD_Connection* connection, ConnectionContext& context, const char* method,
                          size_t* uploadDataSize) {
  if (*uploadDataSize != 0) {
    // A body on another method carries nothing for us; read it before answering.
    *uploadDataSize = 0;
    return MHD_YES;
  }
  // Only a preflight asking for POST with private-network access is answered. Any other method or
  // preflight closes the connection with MHD_NO.
  if (equals(method, "OPTIONS") && equals(headerValue(connection, "Access-Control-Request-Method"), "POST") &&
      equals(headerValue(connection, "Access-Control-Request-Private-Network"), "true")) {
    return writeResponse(connection, context, true) ? MHD_YES : MHD_NO;
  }
  logError("Request method error: ", orNull(method));
  return MHD_NO;
}

}  // namespace

MHD_Result handleRequest(void*, MHD_Connection* connection, const char*, const char* method, const char*,
                         const char* uploadData, size_t* uploadDataSize, void** slot) {
  // Nothing may leave a library callback: a failure closes the connection.
  try {
    if (connection == nullptr || slot == nullptr || uploadDataSize == nullptr) return MHD_NO;
    // A null *slot marks the first call for this request.
    if (*slot == nullptr) return firstCall(connection, method, slot);
    auto* context = static_cast<ConnectionContext*>(*slot);
    if (context->state == kStatePost) return laterPostCall(connection, *context, uploadData, uploadDataSize);
    return laterOtherCall(connection, *context, method, uploadDataSize);
  } catch (const std::bad_alloc&) {
    logMemoryFail(kUnit, __LINE__);
  } catch (const std::exception& error) {
    logError("Request handling error: ", error.what());
  } catch (...) {
    logError("Request handling error: ", "unknown");
  }
  return MHD_NO;
}

// Runs once per request, after an MHD_NO as well. A context that never reached *slot was already
// freed in firstCall.
void requestCompleted(void*, MHD_Connection*, void** slot, MHD_RequestTerminationCode) {
  if (slot == nullptr || *slot == nullptr) return;
  auto* context = static_cast<ConnectionContext*>(*slot);
  try {
    // Only a POST context holds a processor.
    if (context->state == kStatePost && context->processor != nullptr) {
      MHD_destroy_post_processor(context->processor);
    }
  } catch (...) {
    // The processor is the library's; the context below is released regardless.
  }
  delete context;
  *slot = nullptr;
}
