// What the request logs take from a finished request.
#pragma once

#include "http/request.h"
#include "log/request_log.h"

namespace vesk::http {

// The request's log fields, borrowed from `r` (valid while it is); each header field the record
// names holds that field's first line ("" when absent). The end time is now.
log::RequestLogView LogViewOf(const Request& r);

}  // namespace vesk::http
