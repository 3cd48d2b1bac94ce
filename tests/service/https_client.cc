/*
 * Sends HTTPS requests with libcurl to the service on localhost and wraps the page protocol around
 * them. The host name is pinned to a loopback address, and the ROOT_CA certificate is trusted.
 * call builds the pairs into JSON with requestJson, then Base64-encodes and percent-escapes that
 * JSON with formBody. It posts the result with send and decodes the reply with decodeReply only
 * when curl reports CURLE_OK. send fills an HttpReply through two callbacks: one appends the body,
 * the other records headers in a map with lower-case names. libcurl's global state is set up on
 * the first send and released at static destruction.
 */
#include "https_client.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "PenwrightUtil/Base64.h"
#include "PenwrightUtil/Json.h"
#include "service_sandbox.h"

namespace servicetest {

namespace {

// Pairs curl_global_init with curl_global_cleanup; send holds one as a function-local static, so
// init runs before the first easy handle is made and cleanup runs at program exit.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

// Body callback: appends each chunk to the std::string given as WRITEDATA and returns the full
// byte count, since any other return makes curl abort the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Runs once per header line, including the status line and the blank line that ends the headers;
// lines without a colon are dropped but still acknowledged with the full count.
size_t collectHeader(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // Lower-casing lets HttpReply::has and header match names in any case; a repeated header name
    // keeps only its last value.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    // Strips leading spaces, then trailing CR and LF; e.g. "Content-Length: 12\r\n" is stored as
    // key "content-length" with value "12".
    value.erase(0, value.find_first_not_of(' '));
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * count;
}

}  // namespace

HttpReply send(const HttpRequest& request) {
  static CurlGlobal global;
  HttpReply reply;
  // The unique_ptr releases the easy handle with curl_easy_cleanup on every return or exception
  // after this point.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  CURL* handle = curl.get();

  const std::string port = std::to_string(request.port);
  const std::string url = "https://localhost:" + port + "/" + request.query;
  curl_slist* resolve = curl_slist_append(nullptr, ("localhost:" + port + (request.ipv6 ? ":[::1]" : ":127.0.0.1")).c_str());
  curl_slist* headers = nullptr;
  for (const std::string& header : request.headers) headers = curl_slist_append(headers, header.c_str());
  // Content-Type is added for any request with a body and for every POST, except multipart ones,
  // where curl's MIME code writes its own multipart/form-data type with a boundary.
  if (!request.body.empty() || request.method == "POST") {
    if (!request.multipartField) headers = curl_slist_append(headers, ("Content-Type: " + request.contentType).c_str());
  }
  // curl adds "Expect: 100-continue" for large bodies; browsers never do.
  headers = curl_slist_append(headers, "Expect:");

  // Zero-filled so that an empty first byte after perform means curl wrote no message.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(handle, CURLOPT_CAINFO, ROOT_CA);
  curl_easy_setopt(handle, CURLOPT_SSLVERSION, request.sslVersion);
  if (!request.cipherList.empty()) curl_easy_setopt(handle, CURLOPT_SSL_CIPHER_LIST, request.cipherList.c_str());
  if (!request.sourceAddress.empty()) curl_easy_setopt(handle, CURLOPT_INTERFACE, request.sourceAddress.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply.headers);
  // Caps the whole transfer at 120 seconds; NOSIGNAL stops curl from using signals for its
  // timeouts.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);

  curl_mime* mime = nullptr;
  // Three body modes: a single MIME part, a POST of the raw body, or a custom method word with an
  // optional body.
  if (request.multipartField) {
    mime = curl_mime_init(handle);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, request.multipartField->first.c_str());
    curl_mime_data(part, request.multipartField->second.c_str(), CURL_ZERO_TERMINATED);
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime);
  } else if (request.method == "POST") {
    // The explicit size sends exactly body.size() bytes, so a body containing NUL bytes is not cut
    // short.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    // CUSTOMREQUEST only replaces the method word; when a body is present, the POSTFIELDS below
    // still send it.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty()) {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }

  // code is curl's transport result, not the HTTP status; status is read separately and is 0 when
  // no response arrived.
  reply.code = curl_easy_perform(handle);
  reply.error = error[0] != '\0' ? error : curl_easy_strerror(reply.code);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
  // Freed only after perform, because curl reads the MIME part and both lists during the transfer.
  if (mime != nullptr) curl_mime_free(mime);
  curl_slist_free_all(headers);
  curl_slist_free_all(resolve);
  return reply;
}

// Keys and values are copied unescaped; e.g. {{"a","1"},{"b","2"}} gives {"a":"1","b":"2"}, and an
// empty vector gives {}.
std::string requestJson(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string json = "{";
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) json += ",";
    json += "\"" + pairs[i].first + "\":\"" + pairs[i].second + "\"";
  }
  return json + "}";
}

std::string formEscape(const std::string& text) {
  // The buffer curl returns must be released with curl_free, so it is copied into a std::string
  // first.
  char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  std::string result = escaped;
  curl_free(escaped);
  return result;
}

std::string formBody(const std::string& json) {
  // E.g. the json {} Base64-encodes to e30=, and escaping turns the = into %3D, giving
  // Parameter=e30%3D.
  SecureText encoded = base64Encode(json.data(), json.size());
  return "Parameter=" + formEscape(std::string(encoded.view()));
}

std::optional<std::map<std::string, std::string>> decodeReply(const std::string& body) {
  std::map<std::string, std::string> values;
  // A bare {} returns an empty map without calling parseJsonMap.
  if (body == "{}") return values;
  PenwrightJsonMap* map = parseJsonMap(body.c_str());
  if (map == nullptr) return std::nullopt;
  for (uint32_t i = 0; i < map->count; ++i) {
    const JsonMapEntry& entry = map->entries[i];
    // A null value decodes from the empty string; because values go into a map, a repeated key
    // keeps the later entry.
    SecureText decoded = base64Decode(entry.value != nullptr ? entry.value : "");
    values[entry.key] = std::string(decoded.view());
  }
  freeJsonMap(&map);
  return values;
}

// Returns empty both when the reply did not decode and when the key is absent; hasValue tells
// these apart from a present empty value.
std::string CallResult::value(const std::string& key) const {
  if (!values) return {};
  auto found = values->find(key);
  return found == values->end() ? std::string() : found->second;
}

// POSTs to localhost over IPv4 with the other HttpRequest defaults; values stays nullopt on a
// transport failure and also when decodeReply rejects the body.
CallResult call(const std::vector<std::pair<std::string, std::string>>& pairs,
                const std::vector<std::string>& headers, uint16_t port) {
  HttpRequest request;
  request.port = port;
  request.headers = headers;
  request.body = formBody(requestJson(pairs));
  CallResult result;
  result.reply = send(request);
  if (result.reply.code == CURLE_OK) result.values = decodeReply(result.reply.body);
  return result;
}

std::vector<std::pair<std::string, std::string>> newSessionPairs(const std::string& functionName) {
  return {{"FunctionName", functionName}, {"PathID", kPathId}, {"minServerVersion", "1.0.23.1214"}};
}

}  // namespace servicetest
