// hiredis driven by Asio through AsioAttachment, against a private redis-server: replies in order,
// reading held back while paused, and the end of the context, by the server or by us, with no wait left
// touching it.
#include <gtest/gtest.h>

#include <hiredis/async.h>

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "redis/asio_attach.h"
#include "support/redis_server.h"

namespace vesk::redis {
namespace {

using namespace std::chrono_literals;

struct Seen {
  std::vector<std::string> replies;
  bool disconnected = false;
};

void Record(redisAsyncContext* ac, void* r, void*) {
  auto* reply = static_cast<redisReply*>(r);
  auto& seen = *static_cast<Seen*>(ac->data);
  if (reply == nullptr) {
    seen.replies.push_back("(none)");
  } else if (reply->type == REDIS_REPLY_INTEGER) {
    seen.replies.push_back(std::to_string(reply->integer));
  } else {
    seen.replies.push_back(std::string(reply->str, reply->len));
  }
}

class AsioAttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ac_ = redisAsyncConnect("127.0.0.1", redis_.port());
    ASSERT_NE(ac_, nullptr);
    ASSERT_EQ(ac_->err, 0) << ac_->errstr;
    ac_->data = &seen_;
    redisAsyncSetDisconnectCallback(
        ac_, [](const redisAsyncContext* ac, int) { static_cast<Seen*>(ac->data)->disconnected = true; });
    auto [attachment, err] = AsioAttachment::Attach(ac_, io_.get_executor());
    ASSERT_EQ(err, nullptr) << err->text();
    attachment_ = attachment;
  }

  // Runs the loop for `d`; a loop that ran out of work stops, so it is restarted first.
  void RunFor(std::chrono::milliseconds d) {
    io_.restart();
    io_.run_for(d);
  }
  // Runs the loop until `count` replies have come, ten seconds at most.
  void RunUntilReplies(std::size_t count) {
    for (int i = 0; i < 1000 && seen_.replies.size() < count; ++i) RunFor(10ms);
  }

  testing::RedisServer redis_;
  boost::asio::io_context io_;
  redisAsyncContext* ac_ = nullptr;
  std::shared_ptr<AsioAttachment> attachment_;
  Seen seen_;
};

TEST_F(AsioAttachmentTest, PipelinedCommandsGetTheirRepliesInOrder) {
  for (int i = 0; i < 50; ++i) redisAsyncCommand(ac_, Record, nullptr, "INCR counter");
  redisAsyncCommand(ac_, Record, nullptr, "PING");
  RunUntilReplies(51);
  ASSERT_EQ(seen_.replies.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen_.replies[i], std::to_string(i + 1));
  EXPECT_EQ(seen_.replies[50], "PONG");
  redisAsyncFree(ac_);
  EXPECT_FALSE(attachment_->attached());
}

TEST_F(AsioAttachmentTest, NothingIsReadWhilePausedAndTheReplyComesOnResume) {
  redisAsyncCommand(ac_, Record, nullptr, "PING");
  RunUntilReplies(1);
  ASSERT_EQ(seen_.replies.size(), 1u);
  attachment_->PauseReading();
  redisAsyncCommand(ac_, Record, nullptr, "ECHO %s", "held");
  RunFor(200ms);  // the command goes out; its reply must stay unread
  EXPECT_EQ(seen_.replies.size(), 1u);
  attachment_->ResumeReading();
  RunUntilReplies(2);
  ASSERT_EQ(seen_.replies.size(), 2u);
  EXPECT_EQ(seen_.replies[1], "held");
  redisAsyncFree(ac_);
}

TEST_F(AsioAttachmentTest, AServerThatStopsEndsTheContextAndItsPendingCallbacks) {
  redisAsyncCommand(ac_, Record, nullptr, "PING");
  RunUntilReplies(1);
  attachment_->PauseReading();
  redisAsyncCommand(ac_, Record, nullptr, "BLPOP never 0");  // waits at the server until it stops
  RunFor(50ms);
  attachment_->ResumeReading();
  redis_.Stop();
  for (int i = 0; i < 1000 && !seen_.disconnected; ++i) RunFor(10ms);
  EXPECT_TRUE(seen_.disconnected);
  EXPECT_FALSE(attachment_->attached());
  ASSERT_EQ(seen_.replies.size(), 2u);
  EXPECT_EQ(seen_.replies[1], "(none)");
  RunFor(50ms);  // no wait is left that would touch the freed context
}

TEST_F(AsioAttachmentTest, FreeingTheContextCancelsTheWaits) {
  redisAsyncCommand(ac_, Record, nullptr, "BLPOP never 0");
  RunFor(50ms);
  redisAsyncFree(ac_);
  EXPECT_FALSE(attachment_->attached());
  EXPECT_EQ(seen_.replies, std::vector<std::string>{"(none)"});
  RunFor(50ms);
}

TEST(AsioAttachment, RefusesAContextThatHasHooksAlready) {
  testing::RedisServer redis;
  boost::asio::io_context io;
  redisAsyncContext* ac = redisAsyncConnect("127.0.0.1", redis.port());
  ASSERT_EQ(AsioAttachment::Attach(ac, io.get_executor()).second, nullptr);
  auto [again, err] = AsioAttachment::Attach(ac, io.get_executor());
  EXPECT_EQ(again, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), "the Redis context already has event hooks");
  redisAsyncFree(ac);
}

}  // namespace
}  // namespace vesk::redis
