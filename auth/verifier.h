// The question the login endpoint asks: is this email and password pair a valid login?
#pragma once

#include <string_view>

namespace vesk::auth {

// What a check came to; Unavailable when the store could not be asked (a database that is down).
enum class Verdict { Accepted, Rejected, Unavailable };

class CredentialVerifier {
 public:
  virtual ~CredentialVerifier() = default;
  // The same question with a third answer for a store that cannot be reached. Stores that are always
  // reachable (a local file) keep this default.
  virtual Verdict Check(std::string_view email, std::string_view password) const {
    return Verify(email, password) ? Verdict::Accepted : Verdict::Rejected;
  }
  // True only for a known email with its own password. Safe to call from many threads at once.
  // May take a long time (password hashing): call it off the I/O threads.
  virtual bool Verify(std::string_view email, std::string_view password) const = 0;
};

}  // namespace vesk::auth
