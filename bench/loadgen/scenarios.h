// The scenarios. Each prints one "RESULT key=value ..." line on standard output and returns the
// process exit status: 0, or 1 when a message was lost, reordered or corrupt or a connection failed.
#pragma once

#include "options.h"

namespace vesk::bench {

// fanout and large: every connection receives what the senders send, each sender keeping at most
// `window` messages in flight; delivered messages per second and latency over the measured window.
int RunBroadcast(const Options& options);

// idle: many connections that send nothing; the server's resident memory per connection, then one
// message broadcast to all of them to show that every one of them is still served.
int RunIdle(const Options& options);

// capacity: many connections, then messages sent one at a time to all of them (the next once every
// connection has the last); the time from a send to its last arrival, and the memory per connection.
int RunCapacity(const Options& options);

}  // namespace vesk::bench
