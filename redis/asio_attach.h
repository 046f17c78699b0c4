// Drives a hiredis asynchronous context from Asio. hiredis tells through its event hooks when it wants
// to read or write; each wish becomes a wait for readiness on the context's own socket, and each
// readiness calls hiredis's read or write handler, which runs the reply callbacks.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "errors/error.h"

struct redisAsyncContext;

namespace vesk::redis {

// Not safe for concurrent access: the context, its callbacks and this attachment are used on one
// thread, the executor's (an io_context run by one thread). The attachment ends by itself when hiredis
// frees the context (its cleanup hook); hiredis closes the socket, never Asio.
class AsioAttachment {
 public:
  // Attaches `ac`, which must have no event hooks yet. Errors: hooks already set, or a socket that
  // Asio cannot take.
  static std::pair<std::shared_ptr<AsioAttachment>, errors::ErrorPtr> Attach(redisAsyncContext* ac,
                                                                             const boost::asio::any_io_executor& ex);

  // While paused nothing more is read from the socket, so replies stay with the server (back-pressure
  // for a subscriber whose messages wait to be delivered). hiredis's wish to read is kept and acted on
  // once resumed.
  virtual void PauseReading() = 0;
  virtual void ResumeReading() = 0;
  // False once hiredis has freed the context.
  virtual bool attached() const = 0;

  virtual ~AsioAttachment() = default;
};

}  // namespace vesk::redis
