/*
 * Hands the login and chat figures to the metrics registry through one collector, which reads the
 * values when it runs, not at registration.
 */
#include "internal/service/service_metrics.h"

#include "internal/service/chat_hub.h"
#include "metrics/registry.h"

namespace vesk::service {

void RegisterServiceMetrics() {
  metrics::RegisterCollector("service", [](metrics::TextWriter& out) {
    // The counters have static storage, so the callback needs no capture and cannot outlive them
    // while the program runs.
    const ServiceCounters& c = service_counters;
    out.Family("vesk_logins_total", "counter", "login attempts that reached the credential check, by outcome");
    out.Sample("vesk_logins_total", {{"outcome", "success"}}, c.logins_succeeded.value());
    out.Sample("vesk_logins_total", {{"outcome", "rejected"}}, c.logins_rejected.value());
    out.Sample("vesk_logins_total", {{"outcome", "busy"}}, c.logins_busy.value());
    out.Sample("vesk_logins_total", {{"outcome", "unavailable"}}, c.logins_unavailable.value());
    out.Family("vesk_chat_clients", "gauge", "connected chat clients");
    // Asked of the process's hub at each collection, so it falls as clients leave; clients of
    // another hub are not in it.
    out.Sample("vesk_chat_clients", {}, static_cast<std::uint64_t>(ChatHub::Process().ClientCount()));
    out.Family("vesk_chat_messages_fanned_out_total", "counter", "chat messages the broadcaster sent to the clients");
    out.Sample("vesk_chat_messages_fanned_out_total", {}, c.chat_messages_fanned_out.value());
    // The two reasons are disjoint, so their sum is the number of failed writes.
    out.Family("vesk_chat_write_failures_total", "counter", "chat writes that failed and closed their connection");
    out.Sample("vesk_chat_write_failures_total", {{"reason", "timeout"}}, c.chat_write_timeouts.value());
    out.Sample("vesk_chat_write_failures_total", {{"reason", "error"}}, c.chat_write_errors.value());
  });
}

}  // namespace vesk::service
