// What the request logs take from a finished request.
#pragma once

#include "http/request.h"
#include "log/request_log.h"

namespace vesk::http {

// The request's log record; each header field it names holds that field's first line ("" when absent).
log::RequestLogRecord LogRecordOf(const Request& r);

}  // namespace vesk::http
