// The login service and the process's credential verifier.
#pragma once

#include <cstdint>
#include <memory>

#include "api/v1/common/login.h"
#include "auth/verifier.h"

namespace vesk::service {

// How many logins may wait for a password check while every hashing worker is busy (the setting
// `auth.maxPendingLogins`); one more is answered "busy" at once. A waiting login holds only its
// request, never hashing memory: that belongs to the checks that run.
inline constexpr std::int64_t kDefaultMaxPendingLogins = 256;

// Installs the verifier that logins ask (once during start-up; tests install their own). Null removes
// it, and every login is then rejected.
void SetCredentialVerifier(std::shared_ptr<const auth::CredentialVerifier> verifier);

// What a login came to: the answer to a valid login, or none, and then whether the verifier could not
// be asked at all (its database unreachable).
struct LoginDecision {
  std::shared_ptr<api::v1::common::LoginRes> res;
  bool unavailable = false;
};

// Holds no state: every login asks the installed verifier.
class LoginService {
 public:
  // Login's answer, telling a rejection from a verifier that cannot answer. Call it off the I/O threads.
  LoginDecision Decide(const api::v1::common::LoginReq& req) const;
  // Asks the verifier about the pair and gives the answer to a valid login, or null when the pair is
  // rejected (also while no verifier is installed). May take long (password hashing): call it off the
  // I/O threads.
  std::shared_ptr<api::v1::common::LoginRes> Login(const api::v1::common::LoginReq& req) const;
};

}  // namespace vesk::service
