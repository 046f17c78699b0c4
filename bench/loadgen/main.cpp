// vesk-wsload: the WebSocket load generator of the benchmarks. Loopback targets only.
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "options.h"
#include "scenarios.h"

// Exit status 2 means the options were refused, 1 that the run threw; otherwise the scenario's own
// verdict is passed on.
int main(int argc, char** argv) {
  using namespace vesk::bench;
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "vesk-wsload: %s\n%s", e.what(), kUsage);
    return 2;
  }
  try {
    if (options.scenario == "idle") return RunIdle(options);
    if (options.scenario == "capacity") return RunCapacity(options);
    // Both fanout and large end up here, since ParseOptions has already refused unknown names.
    return RunBroadcast(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vesk-wsload: %s\n", e.what());
    return 1;
  }
}
