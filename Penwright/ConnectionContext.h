// What the request gate keeps for one request between the HTTP library's
// calls, and what the response writer reads from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Penwright/BodyBuffer.h"
#include "PenwrightUtil/Json.h"

struct MHD_PostProcessor;

// Releases a parameter map (wiping its texts) when its holder goes.
struct JsonMapRelease {
  void operator()(PenwrightJsonMap* map) const noexcept { freeJsonMap(&map); }
};
using JsonMapHolder = std::unique_ptr<PenwrightJsonMap, JsonMapRelease>;

enum ConnectionState : int32_t {
  kStateBuilding = 0,  // first call still running
  kStatePost = 1,      // POST with a form processor
  kStateOther = 2,     // any other method
};

struct ConnectionContext {
  int32_t state = kStateBuilding;
  const char* host = nullptr;      // the request's Host header; the library keeps it
  std::string origin;              // Origin header, "(null)" without one; may come from Referer later
  const char* referer = nullptr;   // the request's Referer header; the library keeps it
  MHD_PostProcessor* processor = nullptr;  // POST only; destroyed by the completion notification
  JsonMapHolder result;            // the map sent back
  BodyBuffer body;                 // the "Parameter" field
};
