// A WebSocket client over a raw socket on 127.0.0.1, for what no polite WebSocket client sends: any
// handshake bytes, any frames, and the server's frames as they come.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_client.h"
#include "support/ws_frames.h"

namespace vesk::testing {

// An upgrade request for `path`: the usual fields, then `extra` lines. A "Connection:" line among them
// replaces the default one; "--no-defaults" leaves out Upgrade, Sec-WebSocket-Version and -Key.
std::string HandshakeRequest(std::string_view host, std::vector<std::string> extra = {},
                             std::string_view path = "/websocket/Websocket");

class WsClient : public Client {
 public:
  using Client::Client;

  // Sends a valid handshake and reads the answer head; true when it was the 101.
  bool Upgrade(int port);
  // The next frame the server sends, or nullopt when the connection ends or stays silent.
  std::optional<ServerFrame> ReadFrame();

 private:
  // The first whole frame in the received bytes, taken out of them.
  std::optional<ServerFrame> TakeFirstFrame();
};

}  // namespace vesk::testing
