// The routes an operator's tools poll, each off until its path is set: `healthPath` answers whether
// the server serves ({"status":"ok"}, 503 once its shutdown has begun), `metricsPath` the server's and
// the process's figures in the Prometheus text format (metrics/exposition.h).
#pragma once

#include <memory>
#include <string>

#include "http/server/feature.h"

namespace vesk::http {

class Server;

inline constexpr std::string_view kHealthHandlerName = "vesk/http.Health";
inline constexpr std::string_view kMetricsHandlerName = "vesk/http.Metrics";

std::unique_ptr<ServerFeature> NewServiceRoutesFeature();

// The metrics route's answer now: the server's request figures and open connections, the process's
// resident memory and open descriptors, then every registered collector's families.
std::string MetricsText(const Server& server);

}  // namespace vesk::http
