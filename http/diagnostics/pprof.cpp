/*
 * Builds the diagnostic routes from a fixed table plus the registered gauges, and reads process
 * figures from /proc. EnterPprofRoutes fixes the set of routes and the index listing once, while
 * each route's answer is computed anew per request. Figures flow from ReadProcessStatus through
 * ParseProcessStatus and status_number as optionals, so a missing one stays distinct from zero up
 * to the JSON.
 */
#include "http/diagnostics/pprof.h"

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "http/diagnostics/gauges.h"
#include "http/response/envelope.h"
#include "http/routing/route_group.h"
#include "http/server/server.h"
#include "json/value.h"
#include "text/ascii.h"

namespace vesk::http {

namespace asio = boost::asio;

namespace {

// "  123456 kB" -> 126418944; "7" -> 7; nullopt for anything else.
std::optional<std::int64_t> status_number(std::string_view v) {
  v = text::TrimSpaceTabAndTrailingCr(v);
  std::int64_t scale = 1;
  // Without the suffix the number is a plain count, such as the thread count, and keeps scale 1.
  if (v.size() > 2 && v.substr(v.size() - 2) == "kB") {
    scale = 1024;
    v = text::TrimSpaceTabAndTrailingCr(v.substr(0, v.size() - 2));
  }
  // With 15 digits at most, the largest result is 999999999999999 * 1024, about 1.02e18, which
  // fits in int64, so neither the loop nor the scaling can overflow.
  if (v.empty() || v.size() > 15) return std::nullopt;
  std::int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n * scale;
}

// A figure that was not read becomes a default json::Value, so its member still appears in the
// answer.
json::Value figure(const std::optional<std::int64_t>& v) { return v ? json::Value::number(*v) : json::Value(); }

json::Value count(std::size_t n) { return json::Value::number(static_cast<std::int64_t>(n)); }

struct PprofRoute {
  std::string path;  // below the prefix
  std::string name;  // handler name in the route table
  std::string summary;
  std::function<json::Value(Server&)> answer;
};

const std::vector<PprofRoute>& pprof_routes() {
  // IsBuiltInPprofRoute reads this same table, so a route added here also bars its name to gauges.
  static const std::vector<PprofRoute> routes = {
      {"/memory", "vesk/http.PprofMemory", "resident and virtual memory of the process, in bytes",
       [](Server&) {
         ProcessStatus st = ReadProcessStatus();
         return json::Value(json::Object{{"residentBytes", figure(st.resident_bytes)},
                                         {"residentPeakBytes", figure(st.resident_peak_bytes)},
                                         {"virtualBytes", figure(st.virtual_bytes)},
                                         {"virtualPeakBytes", figure(st.virtual_peak_bytes)}});
       }},
      {"/threads", "vesk/http.PprofThreads", "threads of the process",
       [](Server&) {
         return json::Value(json::Object{{"count", figure(ReadProcessStatus().threads)}});
       }},
      {"/connections", "vesk/http.PprofConnections", "HTTP connections the server holds open",
       [](Server& s) {
         return json::Value(json::Object{{"open", count(s.open_connections())}});
       }},
  };
  return routes;
}

std::vector<PprofRoute> routes_and_gauges() {  // the built-in routes, then one for each registered gauge
  std::vector<PprofRoute> routes = pprof_routes();
  for (std::shared_ptr<const Gauge> g : RegisteredGauges()) {
    // The lambda shares ownership of the gauge, which keeps it alive after the registry has
    // replaced it.
    routes.push_back({"/" + g->name, g->HandlerName(), g->summary, [g](Server&) { return g->Answer(); }});
  }
  return routes;
}

}  // namespace

std::string PprofPrefix(const ServerSettings& s) {
  std::string p = s.pprof_pattern.empty() ? std::string(kDefaultPprofPrefix) : s.pprof_pattern;
  // p has a first character here, since an empty pattern became the default above.
  if (p.front() != '/') p.insert(p.begin(), '/');
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Route paths bring their own slash, so a root prefix must be empty: "/" + "/memory" would give
  // "//memory". A pattern "debug//" becomes "/debug".
  return p == "/" ? std::string() : p;
}

void EnterPprofRoutes(Server& server) {
  if (!server.settings().pprof_enabled) return;
  std::string prefix = PprofPrefix(server.settings());
  // prefix is a local taken by reference, so the callback must run before this function returns.
  server.Group("/", [&server, &prefix](RouteGroup& g) {
    json::Array index;
    for (const PprofRoute& route : routes_and_gauges()) {
      std::string path = prefix + route.path;
      index.push_back(json::Object{{"path", path}, {"summary", route.summary}});
      // route is copied because the list it comes from ends with the loop; server is held by
      // reference and must outlive its routes.
      g.BindFunc("GET", path, route.name, [&server, route](Request& r) -> asio::awaitable<void> {
        WriteJson(r, route.answer(server));
        co_return;
      });
    }
    json::Value listing(json::Object{{"routes", std::move(index)}});
    // With an empty prefix the index moves to "/", as a route needs some path.
    g.BindFunc("GET", prefix.empty() ? "/" : prefix, "vesk/http.PprofIndex",
               [listing](Request& r) -> asio::awaitable<void> {
                 WriteJson(r, listing);
                 co_return;
               });
  });
}

ProcessStatus ParseProcessStatus(std::string_view text) {
  ProcessStatus st;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline is still parsed: find gives npos, substr takes the whole rest,
    // and the emptied text ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon);
    // Keys must match exactly. "VmRSS:\t1234 kB" selects resident_bytes and stores 1234 * 1024 =
    // 1263616; lines with other keys are passed over.
    std::optional<std::int64_t>* slot = key == "VmRSS"     ? &st.resident_bytes
                                        : key == "VmHWM"   ? &st.resident_peak_bytes
                                        : key == "VmSize"  ? &st.virtual_bytes
                                        : key == "VmPeak"  ? &st.virtual_peak_bytes
                                        : key == "Threads" ? &st.threads
                                                           : nullptr;
    if (slot) *slot = status_number(line.substr(colon + 1));
  }
  return st;
}

ProcessStatus ReadProcessStatus() {
  // If the file cannot be opened the text is empty, and every figure stays nullopt.
  std::ifstream in("/proc/self/status");
  std::ostringstream text;
  text << in.rdbuf();
  return ParseProcessStatus(text.str());
}

bool IsBuiltInPprofRoute(std::string_view name) {
  for (const PprofRoute& route : pprof_routes()) {
    // Table paths start with "/", gauge names do not, hence the substr.
    if (route.path.substr(1) == name) return true;
  }
  return false;
}

}  // namespace vesk::http
