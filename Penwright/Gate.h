// The request gate: every request of a listener passes here. It accepts a
// CORS preflight that asks for POST with private-network access, and a POST
// whose form field "Parameter" carries the request as Base64 JSON; it checks
// the TLS version, the Host and the caller's origin, then hands the request to
// the dispatcher and the answer to the response writer.
#pragma once

#include <microhttpd.h>

#include <cstddef>

// The library's request handler (its per-request state lives in *slot).
MHD_Result handleRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                         const char* version, const char* uploadData, size_t* uploadDataSize, void** slot);

// The library's request-completed notification: releases the state in *slot.
void requestCompleted(void* cls, MHD_Connection* connection, void** slot, MHD_RequestTerminationCode code);
