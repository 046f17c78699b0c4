/*
 * Binds the health and metrics routes, each only when its path is set, and assembles the metrics
 * text. Handlers hold the server by reference and read its state on every request, so nothing is
 * cached between polls. MetricsText passes a single TextWriter through every source in turn, and a
 * source without a figure adds nothing instead of a zero.
 */
#include "http/diagnostics/service_routes.h"

#include "http/diagnostics/pprof.h"
#include "http/response/envelope.h"
#include "http/routing/route_group.h"
#include "http/server/request_metrics.h"
#include "http/server/server.h"
#include "json/value.h"
#include "metrics/registry.h"
#include "platform/process.h"

namespace vesk::http {

namespace asio = boost::asio;

namespace {

void write_process_figures(metrics::TextWriter& out) {
  // An unread figure drops the whole family, as a zero sample would look like a real measurement.
  if (auto rss = ReadProcessStatus().resident_bytes) {
    out.Family("process_resident_memory_bytes", "gauge", "resident memory of the process, in bytes");
    out.Sample("process_resident_memory_bytes", {}, static_cast<std::uint64_t>(*rss));
  }
  // A negative count stands for no figure and is left out; 0 is still written.
  if (int fds = platform::OpenFileDescriptorCount(); fds >= 0) {
    out.Family("process_open_fds", "gauge", "file descriptors the process holds open");
    out.Sample("process_open_fds", {}, static_cast<std::uint64_t>(fds));
  }
}

class ServiceRoutes final : public ServerFeature {
 public:
  void EnterRoutes(Server& server) override {
    const ServerSettings& s = server.settings();
    // With both paths empty no group is opened on the server.
    if (s.health_path.empty() && s.metrics_path.empty()) return;
    server.Group("/", [&server, &s](RouteGroup& g) {
      if (!s.health_path.empty()) {
        g.BindFunc("GET", s.health_path, std::string(kHealthHandlerName),
                   [&server](Request& r) -> asio::awaitable<void> {
                     // Load balancers take a server out of rotation on anything but 200.
                     const bool serving = !server.shutting_down();
                     // shutting_down() is read per request, so the same bound route turns from 200
                     // to 503 once shutdown begins. The status is set before the body is written.
                     r.set_status(serving ? 200 : 503);
                     WriteJson(r, json::Value(json::Object{{"status", json::Value(serving ? "ok" : "shutting down")}}));
                     co_return;
                   });
      }
      if (!s.metrics_path.empty()) {
        g.BindFunc("GET", s.metrics_path, std::string(kMetricsHandlerName),
                   [&server](Request& r) -> asio::awaitable<void> {
                     r.response_headers().Set("Content-Type", std::string(metrics::kExpositionContentType));
                     r.Write(MetricsText(server));
                     co_return;
                   });
      }
    });
  }
};

}  // namespace

std::string MetricsText(const Server& server) {
  metrics::TextWriter out;
  // The pointer can be null; the request families are then missing while the rest of the answer
  // stays the same.
  if (const RequestMetrics* requests = server.request_metrics()) requests->Write(out);
  out.Family("vesk_http_open_connections", "gauge", "HTTP connections the server holds open");
  out.Sample("vesk_http_open_connections", {}, static_cast<std::uint64_t>(server.open_connections()));
  write_process_figures(out);
  // Collectors write into the same text, so their family names must not repeat the ones written
  // above.
  metrics::CollectAll(out);
  return out.text();
}

std::unique_ptr<ServerFeature> NewServiceRoutesFeature() { return std::make_unique<ServiceRoutes>(); }

}  // namespace vesk::http
