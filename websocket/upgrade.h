// The upgrade of an HTTP request to a WebSocket connection.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "errors/error.h"
#include "net/request_head.h"
#include "net/stream.h"
#include "websocket/conn.h"

namespace vesk::websocket {

// What the upgrade needs of the HTTP layer's request.
class UpgradeRequest {
 public:
  virtual ~UpgradeRequest() = default;

  virtual const net::RequestHead& header() const = 0;
  // Writes bytes straight to the client, past the HTTP layer's response buffer (the refusal).
  virtual boost::asio::awaitable<boost::system::error_code> WriteDirect(std::string bytes) = 0;

  struct TakeOver {
    net::Stream* stream = nullptr;
    // Set when the connection is handed over with its ownership (`stream` is this one): the HTTP
    // request's task then need not last as long as the connection.
    std::unique_ptr<net::Stream> owned;
    std::size_t buffered_bytes = 0;  // bytes the server read past the request
    errors::ErrorPtr err;
  };
  // Takes the connection over from the HTTP server, which then writes nothing more for the request.
  virtual TakeOver Hijack() = 0;
};

// A bound on open connections, asked once a request has passed the handshake checks.
class Admission {
 public:
  virtual ~Admission() = default;
  // Takes a place for one more connection; false when none is left (the upgrade is refused with 503).
  virtual bool Enter() = 0;
  // Gives back a place that Enter gave (the taker's connection has ended, or its upgrade failed).
  virtual void Exit() = 0;
};

struct UpgradeResult {
  // The stream under `conn` when the connection was handed over with its ownership; declared first,
  // so that it outlives the connection.
  std::unique_ptr<net::Stream> owned_stream;
  std::unique_ptr<Conn> conn;
  errors::ErrorPtr err;  // the refusal reason or the failure's text
};

// Checks the request, writes the refusal or takes the connection over and writes the 101 answer.
// No subprotocol and no extension are ever chosen. With an `admission`, a request that passes the
// checks must also get a place from it, which the caller gives back when the connection ends; an
// upgrade that fails afterwards gives it back itself.
boost::asio::awaitable<UpgradeResult> Upgrade(UpgradeRequest& request, Admission* admission = nullptr);

}  // namespace vesk::websocket
