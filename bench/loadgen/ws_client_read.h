// The read loop of WsClient, a template so that the per-message callback inlines.
#pragma once

#include <boost/asio/use_awaitable.hpp>

namespace vesk::bench {

template <class OnMessage>
asio::awaitable<std::string> WsClient::ReadMessages(OnMessage on_message) {
  std::string error;
  for (;;) {
    std::string_view message;
    Step step = ParseFrame(message, error);
    switch (step) {
      case Step::Message: on_message(message); continue;
      case Step::Control: continue;
      case Step::Closed: co_return std::string("close");
      case Step::Error: co_return error;
      case Step::NeedMore: break;
    }
    if (!co_await FillBuffer(error)) co_return error;
  }
}

}  // namespace vesk::bench
