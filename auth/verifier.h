// The question the login endpoint asks: is this email and password pair a valid login?
#pragma once

#include <string_view>

namespace vesk::auth {

class CredentialVerifier {
 public:
  virtual ~CredentialVerifier() = default;
  // True only for a known email with its own password. Safe to call from many threads at once.
  // May take a long time (password hashing): call it off the I/O threads.
  virtual bool Verify(std::string_view email, std::string_view password) const = 0;
};

}  // namespace vesk::auth
