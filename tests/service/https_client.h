// A libcurl client for the service's listeners, trusting the suite's root
// certificate, and the request and reply format pages use: the form field
// "Parameter" holding Base64 JSON, answered by JSON with Base64 values.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace servicetest {

struct HttpRequest {
  std::string method = "POST";
  uint16_t port = 56485;
  bool ipv6 = false;                 // connect to [::1] instead of 127.0.0.1
  std::string query;                 // appended to "/" as it is
  std::vector<std::string> headers;  // "Name: value"; "Host: ..." replaces curl's
  std::string contentType = "application/x-www-form-urlencoded";
  std::string body;
  std::optional<std::pair<std::string, std::string>> multipartField;  // sent as multipart/form-data
  long sslVersion = CURL_SSLVERSION_TLSv1_2;  // minimum, with CURL_SSLVERSION_MAX_* or-ed in
  std::string cipherList;
  std::string sourceAddress;  // local address to connect from
};

struct HttpReply {
  CURLcode code = CURLE_OK;
  std::string error;
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  bool has(const std::string& name) const { return headers.count(name) != 0; }
  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

HttpReply send(const HttpRequest& request);

// {"k":"v",...} with the pairs in order (values are plain text without quotes).
std::string requestJson(const std::vector<std::pair<std::string, std::string>>& pairs);
// text percent-encoded for a form value.
std::string formEscape(const std::string& text);
// "Parameter=" and the percent-encoded Base64 of json.
std::string formBody(const std::string& json);
// The reply's values Base64-decoded; nullopt when the body is not such JSON.
std::optional<std::map<std::string, std::string>> decodeReply(const std::string& body);

// A POST of the given request pairs with extra headers; the decoded reply.
struct CallResult {
  HttpReply reply;
  std::optional<std::map<std::string, std::string>> values;
  std::string value(const std::string& key) const;
  bool hasValue(const std::string& key) const { return values && values->count(key) != 0; }
};
CallResult call(const std::vector<std::pair<std::string, std::string>>& pairs,
                const std::vector<std::string>& headers = {}, uint16_t port = 56485);

// The request pairs that open a session on the installed adapter.
std::vector<std::pair<std::string, std::string>> newSessionPairs(const std::string& functionName);

}  // namespace servicetest
