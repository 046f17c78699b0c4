// The login service and the process's credential verifier.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "api/v1/common/login.h"

namespace vesk::service {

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
