/*
 * Runs the server side of the upgrade, from the checks to a ready Conn. Until Hijack succeeds,
 * answers go through the request; afterwards the stream is used directly, and failures close it.
 * An admission place is held from Enter until either a failed take-over returns it here or the
 * caller does so later.
 */
#include "websocket/upgrade.h"

#include <ctime>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "websocket/error_texts.h"
#include "websocket/handshake.h"

namespace vesk::websocket {

namespace asio = boost::asio;

namespace {

// After the checks: the take-over, the 101 answer and the connection.
asio::awaitable<UpgradeResult> TakeOverAndAnswer(UpgradeRequest& request) {
  // The key lookup below is dereferenced unchecked, which holds because Upgrade calls this only
  // after CheckHandshake found a valid key.
  UpgradeResult result;
  // Read before the take-over: the request object may not outlive it unchanged.
  std::string key(request.header().find("Sec-WebSocket-Key")->value());

  UpgradeRequest::TakeOver taken = request.Hijack();
  if (taken.err || taken.stream == nullptr) {
    co_await request.WriteDirect(RefusalResponse(500, std::time(nullptr)));
    result.err = taken.err ? taken.err : errors::Text("websocket: connection cannot be taken over");
    co_return result;
  }
  net::Stream& stream = *taken.stream;
  if (taken.buffered_bytes > 0) {
    stream.close();
    result.err = errors::Text(std::string(texts::kDataBeforeHandshake));
    co_return result;
  }

  const std::string answer = SwitchingProtocolsResponse(key);
  // The buffer only points into `answer`, which stays alive in the coroutine's frame until the
  // write completes.
  const std::vector<asio::const_buffer> bufs{asio::buffer(answer)};
  boost::system::error_code ec;
  co_await stream.write(bufs, ec);
  if (ec) {
    stream.close();
    result.err = errors::Text(ec.message());
    co_return result;
  }
  result.conn = std::make_unique<Conn>(stream);
  // Moving the pointer leaves the stream object where it is, so the reference given to Conn stays
  // valid.
  result.owned_stream = std::move(taken.owned);
  co_return result;
}

}  // namespace

asio::awaitable<UpgradeResult> Upgrade(UpgradeRequest& request, Admission* admission) {
  UpgradeResult result;
  std::optional<Refusal> refusal = CheckHandshake(request.header());
  // Enter is reached only when the checks passed, so a malformed request never takes a place.
  if (!refusal && admission != nullptr && !admission->Enter()) {
    refusal = Refusal{503, std::string(texts::kTooManyConnections)};
    admission = nullptr;  // no place was taken
  }
  if (refusal) {
    co_await request.WriteDirect(RefusalResponse(refusal->status, std::time(nullptr)));
    result.err = errors::Text(std::move(refusal->reason));
    co_return result;
  }
  result = co_await TakeOverAndAnswer(request);
  // On success the place stays taken, for the caller to give back.
  if (result.err && admission != nullptr) admission->Exit();
  co_return result;
}

}  // namespace vesk::websocket
