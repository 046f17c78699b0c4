/*
 * Exercises the credential store under parallel use, first as one store shared by many threads,
 * then as two stores open on one file. Worker threads count unexpected results in atomics, and the
 * main thread asserts on the totals after joining them. The stores are closed before their
 * directory is removed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "auth/credential_store.h"
#include "support/temp_dir.h"

namespace vesk::auth {
namespace {

namespace fs = std::filesystem;

// Many threads verify at once while another adds and removes users: every answer must be the right one.
TEST(CredentialStoreConcurrency, VerifyFromManyThreadsWhileUsersChange) {
  testing::TempDir temp;
  const fs::path dir = temp.path();
  auto [store, err] = CredentialStore::Open((dir / "users.db").string());
  ASSERT_EQ(err, nullptr) << err->text();

  constexpr int kUsers = 8;
  for (int u = 0; u < kUsers; ++u) {
    ASSERT_EQ(store->Add("user" + std::to_string(u), "pw" + std::to_string(u), Cost::Min), nullptr);
  }

  constexpr int kThreads = 12;
  constexpr int kRounds = 40;
  std::atomic<int> wrong_answers{0};
  std::atomic<int> checks{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        // Starting at a different offset per thread spreads the checks over the users: thread 11
        // in round 39 asks for user 50 % 8 = 2.
        const int u = (t + r) % kUsers;
        const std::string email = "user" + std::to_string(u);
        const std::string password = "pw" + std::to_string(u);
        // Three checks per round: the right password, a wrong one, and an email that was not
        // added.
        if (!store->Verify(email, password)) ++wrong_answers;
        if (store->Verify(email, password + "x")) ++wrong_answers;
        if (store->Verify("nobody" + std::to_string(t), password)) ++wrong_answers;
        checks += 3;
      }
    });
  }
  // Meanwhile users come and go that the verifying threads never ask about.
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds; ++r) {
      const std::string email = "churn" + std::to_string(r);
      // Each step depends on the one before, so the added user must be visible to Verify at once
      // and removable afterwards.
      if (store->Add(email, "pw", Cost::Min) != nullptr) ++wrong_answers;
      if (!store->Verify(email, "pw")) ++wrong_answers;
      if (store->List().second != nullptr) ++wrong_answers;
      if (store->Remove(email) != nullptr) ++wrong_answers;
    }
  });
  for (std::thread& th : threads) th.join();

  EXPECT_EQ(wrong_answers.load(), 0);
  // 12 threads * 40 rounds * 3 checks = 1440, which shows that the loops ran to their end.
  EXPECT_EQ(checks.load(), kThreads * kRounds * 3);
  // The churn users were each removed again, leaving the first eight.
  EXPECT_EQ(store->List().first.size(), static_cast<std::size_t>(kUsers));
  store.reset();
  fs::remove_all(dir);
}

// Two stores on one file, as the server and vesk-users are: both see each other's changes.
TEST(CredentialStoreConcurrency, TwoConnectionsShareOneFile) {
  testing::TempDir temp;
  const fs::path dir = temp.path();
  const std::string path = (dir / "users.db").string();
  auto [server, e1] = CredentialStore::Open(path);
  auto [admin, e2] = CredentialStore::Open(path);
  ASSERT_EQ(e1, nullptr);
  ASSERT_EQ(e2, nullptr);

  std::atomic<int> wrong{0};
  std::thread writer([&] {
    for (int i = 0; i < 30; ++i) {
      if (admin->Add("u" + std::to_string(i), "pw", Cost::Min) != nullptr) ++wrong;
    }
  });
  std::thread reader([&] {
    for (int i = 0; i < 30; ++i) {
      // No user has this password, so false is right whether or not the writer has added the row
      // yet.
      if (server->Verify("u" + std::to_string(i), "wrong")) ++wrong;
      if (server->List().second != nullptr) ++wrong;
    }
  });
  writer.join();
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  // The writer has been joined, so its last user must now be visible through the other connection.
  EXPECT_TRUE(server->Verify("u29", "pw"));
  EXPECT_EQ(server->List().first.size(), 30u);
  server.reset();
  admin.reset();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vesk::auth
