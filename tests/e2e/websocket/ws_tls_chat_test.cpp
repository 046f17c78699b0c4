// The chat over TLS, with an in-process server on 127.0.0.1 and a certificate made by the test: frames
// of every length form reach every client whole and in order. Over TLS every write stays on the
// connection's executor.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "internal/service/chat_hub.h"
#include "support/in_process_server.h"
#include "support/server_process.h"
#include "support/ws_client.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

// A blocking TLS client that skips certificate checks (the certificate is the test's own).
class TlsClient {
 public:
  // Connects and completes the TLS handshake before the constructor returns. These calls use the
  // throwing overloads, so a failure leaves as an exception. The read timeout goes on the TCP
  // socket before the handshake, so it already covers that exchange.
  explicit TlsClient(std::uint16_t port) : ctx_(ssl::context::tls_client), stream_(io_, ctx_) {
    stream_.set_verify_mode(ssl::verify_none);
    stream_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    SetReadTimeout(stream_.next_layer(), std::chrono::seconds(10));
    stream_.handshake(ssl::stream_base::client);
  }
  bool Upgrade(std::uint16_t port) {
    Send(HandshakeRequest(WsClient::Host(port)));
    boost::system::error_code ec;
    // The read can run past the empty line. Only the head is consumed below, so frame bytes that
    // came with the 101 stay in in_ for ReadFrame.
    asio::read_until(stream_, in_, "\r\n\r\n", ec);
    if (ec) return false;
    std::string all(asio::buffers_begin(in_.data()), asio::buffers_end(in_.data()));
    const std::size_t end = all.find("\r\n\r\n") + 4;
    in_.consume(end);
    return all.starts_with("HTTP/1.1 101 Switching Protocols\r\n");
  }
  void Send(std::string_view bytes) { asio::write(stream_, asio::buffer(bytes.data(), bytes.size())); }
  // The next frame, or nullopt when the connection ends or stays silent.
  std::optional<ServerFrame> ReadFrame() {
    // Parses the buffered bytes afresh on each round and reads more only while the first frame is
    // incomplete, so a frame left over from an earlier read is returned without touching the
    // socket.
    for (;;) {
      std::string all(asio::buffers_begin(in_.data()), asio::buffers_end(in_.data()));
      if (all.size() >= 2) {
        // The low seven bits are the length itself up to 125; 126 means two length bytes follow
        // and 127 means eight. No room is counted for a masking key, since a server sends its
        // frames unmasked.
        std::uint64_t n = static_cast<std::uint8_t>(all[1]) & 0x7f;
        std::size_t header = n == 126 ? 4 : n == 127 ? 10 : 2;
        if (all.size() >= header) {
          if (n >= 126) {
            n = 0;
            // Most significant byte first: 600 arrives as 02 58, and 2 * 256 + 88 gives 600.
            for (std::size_t i = 2; i < header; ++i) n = n << 8 | static_cast<std::uint8_t>(all[i]);
          }
          if (all.size() >= header + n) {
            auto frames = ParseServerFrames(std::string_view(all).substr(0, header + n));
            in_.consume(header + n);
            return frames->front();
          }
        }
      }
      boost::system::error_code ec;
      // One byte is enough to return. Waiting for the whole 64 KiB would stall on a short frame
      // after which the server sends nothing more.
      const std::size_t n = asio::read(stream_, in_.prepare(65536), asio::transfer_at_least(1), ec);
      in_.commit(n);
      if (ec) return std::nullopt;
    }
  }

 private:
  // stream_ refers to io_ and ctx_, so both must be declared before it: they are then built first
  // and destroyed last.
  asio::io_context io_;
  ssl::context ctx_;
  ssl::stream<tcp::socket> stream_;
  asio::streambuf in_;
};

TEST(ChatOverTls, EveryClientGetsEveryMessageWholeAndInOrder) {
  if (!std::filesystem::exists("/usr/bin/openssl")) GTEST_SKIP() << "openssl is needed to make a certificate";
  testing::TempDir keys;
  testing::ProcessOptions o;
  o.binary = "/usr/bin/openssl";
  o.cwd = keys.path();
  // The relative file names land in the temporary directory through cwd, and -nodes leaves the key
  // unencrypted, so no passphrase is needed to load it.
  o.args = {"req",   "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",   "/CN=127.0.0.1",
            "-days", "1",     "-keyout", "key.pem",  "-out",   "cert.pem"};
  ASSERT_EQ(testing::RunToEnd(o).status, 0);

  ::testing::internal::CaptureStderr();
  http::Server* server = StartInProcessServer("tls-chat", [&](http::Server& s) {
    s.settings().https_cert_path = (keys.path() / "cert.pem").string();
    s.settings().https_key_path = (keys.path() / "key.pem").string();
  });
  ASSERT_NE(server, nullptr);
  const auto port = static_cast<std::uint16_t>(server->ports().front());
  service::ChatHub& hub = service::ChatHub::Process();

  std::vector<std::unique_ptr<TlsClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<TlsClient>(port));
    ASSERT_TRUE(clients.back()->Upgrade(port));
  }
  // Having read the 101 does not prove that the hub has counted the client, so this polls for up
  // to 5 seconds (500 times 10 ms) before anything is sent.
  for (int i = 0; i < 500 && hub.ClientCount() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(hub.ClientCount(), 3u);

  // One text per length form: 5 bytes fit the seven bits, 600 need the 16-bit field and 70000 the
  // 64-bit one.
  const std::vector<std::string> sent{"short", std::string(600, 'm'), std::string(70000, 'L')};
  for (const auto& t : sent) clients[1]->Send(ClientFrame(kFin | 1, t));
  // The sender, clients[1], is checked like the others: it must get its own messages back.
  for (auto& c : clients) {
    for (const auto& t : sent) {
      auto f = c->ReadFrame();
      ASSERT_TRUE(f);
      EXPECT_EQ(f->b0, 0x81);
      EXPECT_EQ(f->payload, t);
    }
  }
  for (auto& c : clients) c->Send(ClientClose(1000));
  for (auto& c : clients) {
    auto f = c->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->opcode, 8);
  }
  for (int i = 0; i < 500 && hub.ClientCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(hub.ClientCount(), 0u);
  server->Shutdown("interrupt");
  server->Wait();
  // Taken only after Wait, so that what is logged during the shutdown is searched too.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("Error writing message:"), std::string::npos) << log;
}

}  // namespace
}  // namespace vesk::testing
