#include "internal/service/redis_chat_bus.h"

#include <hiredis/async.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "log/logger.h"
#include "redis/asio_attach.h"

namespace vesk::service {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

void Warn(const std::string& text) { log::Default().Warning(nullptr, text); }

std::string ReplyText(const redisReply* reply) {
  return reply->str != nullptr ? std::string(reply->str, reply->len) : std::string();
}

}  // namespace

// Everything below runs on the bus's own thread; only Publish's hand-over and ready() cross threads.
class RedisChatBus::Impl {
 public:
  Impl(ChatHub& hub, config::RedisEndpoint endpoint, std::string channel, RedisBusTiming timing)
      : hub_(hub), endpoint_(std::move(endpoint)), where_(endpoint_.Describe()), channel_(std::move(channel)),
        timing_(timing), publisher_(*this, Role::Publisher), subscriber_(*this, Role::Subscriber),
        work_(io_.get_executor()) {
    asio::post(io_, [this] {
      Connect(subscriber_);
      Connect(publisher_);
    });
    asio::co_spawn(io_, Deliver(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }

  ~Impl() {
    asio::post(io_, [this] { Shutdown(); });
    work_.reset();
    thread_.join();  // the loop ends once the deliverer has ended and nothing else waits
  }

  // One read loop's message, from any thread: queued on the bus's thread, completed on the caller's.
  struct Job {
    std::string text;
    asio::any_completion_handler<void(bool)> done;
    asio::any_io_executor caller;  // keeps the caller's loop running while the job waits
  };

  template <class Token>
  auto AsyncPublish(std::string text, const asio::any_io_executor& caller, Token&& token) {
    return asio::async_initiate<Token, void(bool)>(
        [this, &caller](asio::any_completion_handler<void(bool)> done, std::string message) {
          Job job{std::move(message), std::move(done), asio::prefer(caller, asio::execution::outstanding_work.tracked)};
          asio::post(io_, [this, job = std::move(job)]() mutable {
            if (stopping_) return Finish(job, false);
            waiting_.push_back(std::move(job));
            Pump();
          });
        },
        token, std::move(text));
  }

  bool ready() const { return ready_.load(std::memory_order_acquire); }

 private:
  enum class Role { Publisher, Subscriber };

  // One connection to Redis with its retry state.
  struct Link {
    Link(Impl& b, Role r) : bus(b), role(r), retry(b.io_), next_retry(b.timing_.first_retry) {}
    Impl& bus;
    const Role role;
    redisAsyncContext* ac = nullptr;
    std::shared_ptr<redis::AsioAttachment> attachment;
    bool up = false;             // PING answered, or SUBSCRIBE confirmed
    bool was_up = false;         // up at least once: a later subscription follows a gap
    bool reported_down = false;  // this outage's WARN is written
    asio::steady_timer retry;    // the next attempt, or the limit of the current one
    std::chrono::milliseconds next_retry;
    unsigned attempt = 0;
  };

  static Link& LinkOf(const redisAsyncContext* ac) { return *static_cast<Link*>(ac->data); }

  void Connect(Link& l) {
    if (stopping_) return;
    ++l.attempt;
    redisAsyncContext* ac = redisAsyncConnect(endpoint_.host.c_str(), endpoint_.port);
    if (ac == nullptr) return Failed(l, "no memory for a connection");
    if (ac->err) {
      std::string why = ac->errstr;
      redisAsyncFree(ac);
      return Failed(l, why);
    }
    auto [attachment, err] = redis::AsioAttachment::Attach(ac, io_.get_executor());
    if (err) {
      redisAsyncFree(ac);
      return Failed(l, err->text());
    }
    l.ac = ac;
    l.attachment = std::move(attachment);
    ac->data = &l;
    redisAsyncSetConnectCallback(ac, [](const redisAsyncContext* c, int status) {
      if (status != REDIS_OK) LinkOf(c).bus.Lost(LinkOf(c), c->errstr);
    });
    redisAsyncSetDisconnectCallback(ac, [](const redisAsyncContext* c, int status) {
      LinkOf(c).bus.Lost(LinkOf(c), status == REDIS_OK ? "connection closed" : c->errstr);
    });
    if (endpoint_.password) {
      std::vector<std::string> auth{"AUTH"};
      if (endpoint_.user) auth.push_back(*endpoint_.user);
      auth.push_back(*endpoint_.password);
      Command(l, auth, OnSetupReply);
    }
    if (endpoint_.db) Command(l, {"SELECT", std::to_string(*endpoint_.db)}, OnSetupReply);
    if (l.role == Role::Publisher) {
      Command(l, {"PING"}, OnPing);
    } else {
      Command(l, {"SUBSCRIBE", channel_}, OnSubscription);
      if (!inbox_.empty()) l.attachment->PauseReading();
    }
    // hiredis has no limit of its own on connecting.
    const unsigned attempt = l.attempt;
    l.retry.expires_after(timing_.connect_limit);
    l.retry.async_wait([this, &l, attempt](error_code ec) {
      if (ec || l.up || l.attempt != attempt || l.ac == nullptr) return;
      redisAsyncFree(l.ac);  // its callbacks run now; the link is lost, by them or here
      if (l.ac != nullptr) Lost(l, "no answer within the connect limit");
    });
  }

  static void Command(Link& l, const std::vector<std::string>& words, redisCallbackFn* fn) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const std::string& w : words) {
      argv.push_back(w.data());
      lengths.push_back(w.size());
    }
    redisAsyncCommandArgv(l.ac, fn, nullptr, static_cast<int>(argv.size()), argv.data(), lengths.data());
  }

  // An attempt that failed before it had a context.
  void Failed(Link& l, const std::string& why) {
    ReportDown(l, why);
    ScheduleRetry(l);
  }

  void ReportDown(Link& l, const std::string& why) {
    if (l.reported_down) return;
    l.reported_down = true;
    if (l.role == Role::Subscriber && l.was_up) {
      Warn("chat bus: the subscription to \"" + channel_ + "\" at Redis " + where_ + " broke (" + why +
           "); messages published until it is back do not reach this instance's clients");
    } else if (l.role == Role::Publisher && l.was_up) {
      Warn("chat bus: the publishing connection to Redis " + where_ + " broke (" + why +
           "); chat messages wait until it is back");
    } else if (l.role == Role::Subscriber) {
      // One line for both connections while Redis has never been reached.
      Warn("chat bus: cannot reach Redis " + where_ + " (" + why + "); retrying, chat messages wait meanwhile");
    }
  }

  void ScheduleRetry(Link& l) {
    if (stopping_) return;
    l.retry.expires_after(l.next_retry);
    l.next_retry = std::min(l.next_retry * 2, timing_.longest_retry);
    l.retry.async_wait([this, &l](error_code ec) {
      if (!ec) Connect(l);
    });
  }

  // The context is going away (hiredis frees it once its callback returns).
  void Lost(Link& l, const std::string& why) {
    if (l.ac == nullptr) return;
    l.ac = nullptr;
    l.attachment.reset();
    l.up = false;
    ready_.store(false, std::memory_order_release);
    if (stopping_) return;
    ReportDown(l, why);
    if (unsure_ > 0) {
      Warn("chat bus: " + std::to_string(unsure_) +
           " chat message(s) were being published when the connection broke and may not have reached every "
           "instance; they are not sent again");
      unsure_ = 0;
    }
    l.retry.cancel();
    ScheduleRetry(l);
  }

  void Up(Link& l) {
    l.up = true;
    l.retry.cancel();
    l.next_retry = timing_.first_retry;
    l.reported_down = false;
    if (l.role == Role::Subscriber) {
      if (l.was_up) {
        Warn("chat bus: subscribed again to \"" + channel_ + "\" at Redis " + where_ +
             "; messages published while the subscription was down did not reach this instance's clients and "
             "may be lost");
      } else {
        log::Default().Info(nullptr, "chat bus: subscribed to \"" + channel_ + "\" at Redis " + where_);
      }
    }
    l.was_up = true;
    ready_.store(publisher_.up && subscriber_.up, std::memory_order_release);
    Pump();
  }

  // A setup command's reply: a refusal (a wrong password, a database that does not exist) ends the
  // attempt, and the next one follows.
  static void OnSetupReply(redisAsyncContext* ac, void* r, void*) {
    auto* reply = static_cast<redisReply*>(r);
    if (reply == nullptr || reply->type != REDIS_REPLY_ERROR) return;
    Link& l = LinkOf(ac);
    l.bus.ReportDown(l, "Redis refused the connection's set-up: " + ReplyText(reply));
    redisAsyncDisconnect(ac);
  }

  static void OnPing(redisAsyncContext* ac, void* r, void*) {
    auto* reply = static_cast<redisReply*>(r);
    if (reply == nullptr || reply->type == REDIS_REPLY_ERROR) return;  // OnSetupReply has acted
    LinkOf(ac).bus.Up(LinkOf(ac));
  }

  // Called for the SUBSCRIBE's confirmation and then for every message of the channel, in order.
  static void OnSubscription(redisAsyncContext* ac, void* r, void*) {
    auto* reply = static_cast<redisReply*>(r);
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY || reply->elements < 3) return;
    Link& l = LinkOf(ac);
    const std::string kind = ReplyText(reply->element[0]);
    if (kind == "subscribe") {
      l.bus.Up(l);
    } else if (kind == "message") {
      l.bus.Received(ReplyText(reply->element[2]));
    }
  }

  void Received(std::string text) {
    inbox_.push_back(std::move(text));
    // Read no more until the deliverer has handed everything on: the rest waits at Redis.
    if (subscriber_.attachment) subscriber_.attachment->PauseReading();
    wake_.cancel();
  }

  // Sends what waits, in order, while both connections are up: a message published while this
  // instance's subscription is down would miss its own clients.
  void Pump() {
    while (publisher_.up && subscriber_.up && !waiting_.empty()) {
      Job& job = waiting_.front();
      const char* argv[] = {"PUBLISH", channel_.data(), job.text.data()};
      const std::size_t lengths[] = {7, channel_.size(), job.text.size()};
      if (redisAsyncCommandArgv(publisher_.ac, OnPublished, this, 3, argv, lengths) != REDIS_OK) return;
      in_flight_.push_back(std::move(job));
      waiting_.pop_front();
    }
  }

  // Replies come in the order the PUBLISHes went out; null when the connection ended first.
  static void OnPublished(redisAsyncContext*, void* r, void* data) {
    Impl& self = *static_cast<Impl*>(data);
    auto* reply = static_cast<redisReply*>(r);
    Job job = std::move(self.in_flight_.front());
    self.in_flight_.pop_front();
    if (reply == nullptr) {
      ++self.unsure_;
    } else if (reply->type == REDIS_REPLY_ERROR) {
      Warn("chat bus: Redis refused to publish a chat message (" + ReplyText(reply) + "); it is dropped");
    }
    self.Finish(job, !self.stopping_);
  }

  // Resumes the read loop on its own executor.
  static void Finish(Job& job, bool ok) {
    asio::any_io_executor caller = std::move(job.caller);
    asio::post(caller, [done = std::move(job.done), ok]() mutable { std::move(done)(ok); });
  }

  // Puts the channel's messages into the hub's queue one at a time, in the order they came.
  asio::awaitable<void> Deliver() {
    for (;;) {
      while (inbox_.empty()) {
        if (stopping_) co_return;
        wake_.expires_at(asio::steady_timer::time_point::max());
        error_code ec;
        co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      if (stopping_) co_return;
      std::string text = std::move(inbox_.front());
      inbox_.pop_front();
      if (!co_await hub_.Post(std::move(text))) co_return;
      if (inbox_.empty() && subscriber_.attachment) subscriber_.attachment->ResumeReading();
    }
  }

  void Shutdown() {
    stopping_ = true;
    for (Link* l : {&publisher_, &subscriber_}) {
      l->retry.cancel();
      if (l->ac != nullptr) redisAsyncFree(l->ac);  // completes what is in flight, with false
      l->ac = nullptr;
      l->attachment.reset();
    }
    for (Job& job : waiting_) Finish(job, false);
    waiting_.clear();
    wake_.cancel();
  }

  ChatHub& hub_;
  const config::RedisEndpoint endpoint_;
  const std::string where_;  // host:port, without the password
  const std::string channel_;
  const RedisBusTiming timing_;

  asio::io_context io_;
  Link publisher_;
  Link subscriber_;
  std::deque<Job> waiting_;    // not yet sent
  std::deque<Job> in_flight_;  // sent, reply not yet come
  unsigned unsure_ = 0;        // published when the connection broke, fate unknown
  std::deque<std::string> inbox_;
  asio::steady_timer wake_{io_};
  bool stopping_ = false;
  std::atomic<bool> ready_{false};
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

RedisChatBus::RedisChatBus(ChatHub& hub, config::RedisEndpoint endpoint, std::string channel, RedisBusTiming timing)
    : impl_(std::make_unique<Impl>(hub, std::move(endpoint), std::move(channel), timing)) {}

RedisChatBus::~RedisChatBus() = default;

asio::awaitable<bool> RedisChatBus::Publish(std::string text) {
  const asio::any_io_executor caller = co_await asio::this_coro::executor;
  co_return co_await impl_->AsyncPublish(std::move(text), caller, asio::use_awaitable);
}

bool RedisChatBus::ready() const { return impl_->ready(); }

}  // namespace vesk::service
