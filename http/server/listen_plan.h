// Which listeners a server opens for its settings: the HTTP addresses and, with HTTPS enabled, the
// HTTPS addresses, each list split at ',' with comments ('#' onwards) dropped.
#pragma once

#include <string>
#include <vector>

#include "http/settings.h"

namespace vesk::http {

struct ListenItem {
  std::string address;  // host:port or :port
  bool tls = false;
  bool operator==(const ListenItem&) const = default;
};

// HTTPS is enabled by a TLS settings object (`tls_configured`) or by both certificate and key paths.
// Then an empty `httpsAddr` takes `address` (which becomes empty), or ":443" when both are empty.
// Without HTTPS an empty `address` is ":80". HTTP items first, then HTTPS items, in written order.
std::vector<ListenItem> PlanListeners(const ServerSettings& s, bool tls_configured = false);

}  // namespace vesk::http
