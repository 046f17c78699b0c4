// The application's figures for the metrics route: logins by outcome and the chat's traffic. Each
// event is one relaxed increment of a counter that exists from program start (no lock, no allocation),
// so the chat's hot paths may count.
#pragma once

#include "metrics/counter.h"

namespace vesk::service {

struct ServiceCounters {
  metrics::Counter logins_succeeded;
  metrics::Counter logins_rejected;     // wrong email or password
  metrics::Counter logins_busy;         // refused at once: too many waiting for a password check
  metrics::Counter logins_unavailable;  // the credential database could not be reached
  metrics::Counter chat_messages_fanned_out;
  metrics::Counter chat_write_timeouts;  // a write that ran past the fan-out's limit
  metrics::Counter chat_write_errors;    // any other failed write
};

inline constinit ServiceCounters service_counters;

// Registers the collector that shows these counters and the chat's connected clients.
void RegisterServiceMetrics();

}  // namespace vesk::service
