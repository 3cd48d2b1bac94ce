// The response writer: turns a request's context into the HTTP reply (the
// preflight's empty 204, or the result map as JSON with status 200) with the
// cross-origin and keep-alive headers a page needs.
#pragma once

#include "Penwright/ConnectionContext.h"

struct MHD_Connection;

// Queues the reply on connection. False when nothing was queued (no result
// map, no memory, or the library refused): the library then closes the
// connection.
bool writeResponse(MHD_Connection* connection, const ConnectionContext& context, bool preflight);
