// The login service and the process's credential verifier.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "api/v1/common/login.h"

namespace vesk::service {

// How many logins may wait for a password check while every hashing worker is busy (the setting
// `auth.maxPendingLogins`); one more is answered "busy" at once. A waiting login holds only its
// request, never hashing memory: that belongs to the checks that run.
inline constexpr std::int64_t kDefaultMaxPendingLogins = 256;

// Tells whether an email and password pair is a valid login; safe to call from many tasks at once.
using CredentialVerifier = std::function<bool(std::string_view email, std::string_view password)>;

// Installs the verifier that logins ask (set once during start-up).
void SetCredentialVerifier(CredentialVerifier verifier);
// Asks the installed verifier; false when none is installed.
bool VerifyCredentials(std::string_view email, std::string_view password);

class LoginService {
 public:
  // The answer to a valid login, or null when the verifier rejects the pair.
  std::shared_ptr<api::v1::common::LoginRes> Login(const api::v1::common::LoginReq& req) const;
};

// The result record of a successful login (the password never goes into it).
std::shared_ptr<api::v1::common::LoginRes> LoginSuccess(const api::v1::common::LoginReq& req);

}  // namespace vesk::service
