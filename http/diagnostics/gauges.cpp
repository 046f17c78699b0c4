#include "http/diagnostics/gauges.h"

#include <utility>

#include "platform/mutex.h"

namespace vesk::http {
namespace {

// Written at start-up, read by every diagnostic request on the I/O threads.
class GaugeStore {
 public:
  void Put(std::shared_ptr<const Gauge> gauge) {
    platform::MutexLock hold(mu_);
    for (auto& g : gauges_) {
      if (g->name == gauge->name) {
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
  std::shared_ptr<const Gauge> Find(std::string_view name) {
    platform::MutexLock hold(mu_);
    for (const auto& g : gauges_) {
      if (g->name == name) return g;
    }
    return nullptr;
  }

 private:
  platform::Mutex mu_;
  std::vector<std::shared_ptr<const Gauge>> gauges_ GUARDED_BY(mu_);
};

GaugeStore& store() {
  static GaugeStore s;
  return s;
}

}  // namespace

void StoreGauge(std::shared_ptr<const Gauge> gauge) { store().Put(std::move(gauge)); }
std::vector<std::shared_ptr<const Gauge>> StoredGauges() { return store().All(); }
std::shared_ptr<const Gauge> FindGauge(std::string_view name) { return store().Find(name); }

}  // namespace vesk::http
