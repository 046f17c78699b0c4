// Requests are bound on many tasks at once: nothing in binding may be shared between them, spill files
// included.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "http/bind/bind.h"
#include "platform/process.h"

namespace vesk::http::concurrencytest {

// Email is compared with the text the same thread sent; Doc receives the description of the
// upload, whose size is read back.
struct UploadReq {
  std::string Email;
  json::Value Doc;
};

}  // namespace vesk::http::concurrencytest

namespace vesk::json {
template <>
struct record<vesk::http::concurrencytest::UploadReq> {
  using R = vesk::http::concurrencytest::UploadReq;
  static constexpr std::string_view name = "UploadReq";
  static constexpr auto fields = std::make_tuple(field("Email", &R::Email, {.json = "email", .v = "required"}),
                                                 field("Doc", &R::Doc, {.json = "doc"}));
};
}  // namespace vesk::json

namespace vesk::http {
namespace {

namespace fs = std::filesystem;

TEST(BindConcurrencyTest, ParallelRequestsBindIndependently) {
  // The process id in the name keeps test programs that run side by side out of each other's
  // directory, which the emptiness check at the end relies on.
  const fs::path dir = fs::temp_directory_path() / ("vesk-bind-concurrency-" + std::to_string(platform::ProcessId()));
  fs::create_directories(dir);
  constexpr int kThreads = 8;
  constexpr int kRequestsPerThread = 50;
  // Atomic because the eight threads all add to it; it is checked once after the joins and stands
  // for 8 * 50 = 400 requests.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs; what is
    // captured by reference outlives the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequestsPerThread; ++i) {
        const std::string email = "user" + std::to_string(t) + "-" + std::to_string(i);
        ParseInputs in;
        in.method = "POST";
        in.content_type = "multipart/form-data; boundary=zz";
        in.body = "--zz\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\n" + email +
                  "\r\n--zz\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"d.txt\"\r\n\r\n" +
                  std::string(64, 'x') + "\r\n--zz--";
        in.content_length = static_cast<std::int64_t>(in.body.size());
        in.form_parsing_memory = 8;  // every upload spills to a file of its own
        in.temp_dir = dir;
        // The state lives for one pass of the loop, so it is destroyed before its thread ends and
        // the directory can be checked after the joins.
        ParseState state(std::move(in));
        concurrencytest::UploadReq req;
        errors::ErrorPtr err = BindAndValidate(state, req);
        const json::Value* size = req.Doc.find("size");
        // size is tested for null before it is read; 64 is the number of x bytes in the upload.
        if (err || req.Email != email || !size || size->number_text() != "64") ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vesk::http
