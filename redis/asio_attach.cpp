#include "redis/asio_attach.h"

#include <hiredis/async.h>

#include <boost/asio/ip/tcp.hpp>

namespace vesk::redis {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

class Watch final : public AsioAttachment, public std::enable_shared_from_this<Watch> {
 public:
  Watch(redisAsyncContext* ac, const asio::any_io_executor& ex) : ac_(ac), socket_(ex) {}

  errors::ErrorPtr Take() {
    error_code ec;
    socket_.assign(asio::ip::tcp::v4(), ac_->c.fd, ec);
    if (ec) return errors::New("watch the Redis connection's socket: " + ec.message());
    return nullptr;
  }

  void PauseReading() override { paused_ = true; }
  void ResumeReading() override {
    paused_ = false;
    ArmRead();
  }
  bool attached() const override { return ac_ != nullptr; }

  // hiredis's hooks; `data` is the Watch.
  static void AddRead(void* data) {
    Watch& w = *static_cast<Watch*>(data);
    w.want_read_ = true;
    w.ArmRead();
  }
  static void DelRead(void* data) { static_cast<Watch*>(data)->want_read_ = false; }
  static void AddWrite(void* data) {
    Watch& w = *static_cast<Watch*>(data);
    w.want_write_ = true;
    w.ArmWrite();
  }
  static void DelWrite(void* data) { static_cast<Watch*>(data)->want_write_ = false; }
  static void Cleanup(void* data) {
    Watch& w = *static_cast<Watch*>(data);
    std::shared_ptr<Watch> last = std::move(w.self_);  // may end the Watch when this hook returns
    w.ac_ = nullptr;
    // The socket is hiredis's to close: give it back and drop the waits, whose handlers then see
    // that the context is gone.
    error_code ec;
    (void)w.socket_.release(ec);
  }

  std::shared_ptr<Watch> self_;  // held while hiredis holds the hooks

 private:
  void ArmRead() {
    if (!ac_ || !want_read_ || paused_ || read_waiting_) return;
    read_waiting_ = true;
    socket_.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](error_code ec) {
      self->read_waiting_ = false;
      if (ec == asio::error::operation_aborted || !self->ac_) return;
      if (self->want_read_ && !self->paused_) redisAsyncHandleRead(self->ac_);  // may free the context
      self->ArmRead();
    });
  }

  void ArmWrite() {
    if (!ac_ || !want_write_ || write_waiting_) return;
    write_waiting_ = true;
    socket_.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](error_code ec) {
      self->write_waiting_ = false;
      if (ec == asio::error::operation_aborted || !self->ac_) return;
      if (self->want_write_) redisAsyncHandleWrite(self->ac_);  // may free the context
      self->ArmWrite();
    });
  }

  redisAsyncContext* ac_;
  asio::ip::tcp::socket socket_;
  bool want_read_ = false;
  bool want_write_ = false;
  bool read_waiting_ = false;
  bool write_waiting_ = false;
  bool paused_ = false;
};

}  // namespace

std::pair<std::shared_ptr<AsioAttachment>, errors::ErrorPtr> AsioAttachment::Attach(redisAsyncContext* ac,
                                                                                    const asio::any_io_executor& ex) {
  if (ac->ev.data != nullptr) return {nullptr, errors::New("the Redis context already has event hooks")};
  auto w = std::make_shared<Watch>(ac, ex);
  if (auto err = w->Take()) return {nullptr, err};
  w->self_ = w;
  ac->ev.data = w.get();
  ac->ev.addRead = Watch::AddRead;
  ac->ev.delRead = Watch::DelRead;
  ac->ev.addWrite = Watch::AddWrite;
  ac->ev.delWrite = Watch::DelWrite;
  ac->ev.cleanup = Watch::Cleanup;
  return {w, nullptr};
}

}  // namespace vesk::redis
