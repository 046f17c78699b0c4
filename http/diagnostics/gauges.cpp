/*
 * Checks gauges and keeps them in one mutex-guarded, process-wide list. RegisterGauge rejects a
 * flawed gauge before it reaches the list, and pprof.cpp turns the list into routes when a server
 * starts. Gauges are shared as const pointers, so readers hold them without the lock.
 */
#include "http/diagnostics/gauges.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "errors/code.h"
#include "http/diagnostics/pprof.h"
#include "platform/mutex.h"
#include "text/ascii.h"

namespace vesk::http {
namespace {

// Written during start-up, read by every server that starts.
class GaugeRegistry {
 public:
  void Put(std::shared_ptr<const Gauge> gauge) {
    platform::MutexLock hold(mu_);
    for (auto& g : gauges_) {
      if (g->name == gauge->name) {
        // Swaps the pointer, not the gauge behind it: a server that bound the old one keeps
        // answering with it.
        g = std::move(gauge);
        return;
      }
    }
    gauges_.push_back(std::move(gauge));
  }
  std::vector<std::shared_ptr<const Gauge>> All() {
    platform::MutexLock hold(mu_);
    return gauges_;
  }

 private:
  platform::Mutex mu_;
  std::vector<std::shared_ptr<const Gauge>> gauges_ GUARDED_BY(mu_);
};

GaugeRegistry& registry() {
  static GaugeRegistry r;
  return r;
}

std::string_view flaw(const Gauge& gauge) {
  // all_of is true for an empty range, so emptiness needs its own test.
  if (gauge.name.empty() || !std::all_of(gauge.name.begin(), gauge.name.end(), text::IsAsciiLetterOrDigit)) {
    return "the name must be ASCII letters and digits";
  }
  if (IsBuiltInPprofRoute(gauge.name)) return "the name is a built-in route's";
  if (gauge.member.empty()) return "the answer's member is empty";
  if (!gauge.read) return "it has no read function";
  return {};
}

}  // namespace

std::string Gauge::HandlerName() const {
  std::string handler = "vesk/http.Pprof" + name;
  // The name starts name.size() characters before the end: for "chat", 19 - 4 = index 15.
  if (!name.empty()) handler[handler.size() - name.size()] = text::UpperAscii(name.front());
  return handler;
}

json::Value Gauge::Answer() const { return json::Value(json::Object{{member, json::Value::number(read())}}); }

errors::ErrorPtr RegisterGauge(Gauge gauge) {
  if (std::string_view why = flaw(gauge); !why.empty()) {
    return errors::NewCode(errors::codes::InvalidParameter,
                           "invalid diagnostic gauge \"" + gauge.name + "\": " + std::string(why));
  }
  registry().Put(std::make_shared<const Gauge>(std::move(gauge)));
  return nullptr;
}

std::vector<std::shared_ptr<const Gauge>> RegisteredGauges() { return registry().All(); }

}  // namespace vesk::http
