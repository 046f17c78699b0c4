// One WebSocket connection over a fake stream on a single-threaded io_context.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "support/error_text.h"
#include "support/fake_stream.h"
#include "support/io_run.h"
#include "websocket/conn.h"

namespace vesk::testing {

struct ConnHarness {
  asio::io_context io;
  FakeStream stream{io.get_executor()};
  websocket::Conn conn{stream};

  // Starts reading one message; `out` is filled when it is complete.
  void StartRead(std::optional<websocket::Message>& out) {
    out.reset();
    Start(io.get_executor(), [this, &out]() -> asio::awaitable<void> { out = co_await conn.ReadMessage(); });
  }
  // Reads one message after feeding `bytes`, running until it is complete.
  websocket::Message Read(std::string_view bytes = {}, bool finish = false) {
    if (!bytes.empty()) stream.Feed(bytes);
    if (finish) stream.FinishInput();
    std::optional<websocket::Message> out;
    StartRead(out);
    EXPECT_TRUE(RunUntil(io, [&] { return out.has_value(); })) << "the read did not complete";
    return out ? std::move(*out) : websocket::Message{};
  }
  errors::ErrorPtr Write(const websocket::PreparedFrame& f,
                         std::chrono::steady_clock::duration limit = websocket::kMessageWriteLimit) {
    errors::ErrorPtr err;
    bool done = false;
    Start(
        io.get_executor(), [&]() -> asio::awaitable<void> { err = co_await conn.WriteFrame(f, limit); }, &done);
    EXPECT_TRUE(RunUntil(io, [&] { return done; })) << "the write did not complete";
    return err;
  }
};

}  // namespace vesk::testing
