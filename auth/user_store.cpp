#include "auth/user_store.h"

#include "auth/credential_store.h"
#include "auth/postgres_credential_store.h"

namespace vesk::auth {

errors::ErrorPtr CheckEmail(std::string_view email) {
  if (email.empty()) return errors::New("the email must not be empty");
  for (unsigned char c : email) {
    if (c < 0x20 || c == 0x7F) return errors::New("the email must not contain control characters");
  }
  return nullptr;
}

std::pair<std::string, errors::ErrorPtr> CheckedHash(std::string_view email, std::string_view password, Cost cost) {
  if (auto err = CheckEmail(email)) return {{}, err};
  if (password.empty()) return {{}, errors::New("the password must not be empty")};
  return HashPassword(password, cost);
}

std::pair<std::unique_ptr<UserStore>, errors::ErrorPtr> OpenUserStore(const std::string& location,
                                                                      std::size_t connections, OpenMode mode) {
  if (IsPostgresLocation(location)) {
    auto [store, err] = PostgresCredentialStore::Open(location, connections);
    return {std::move(store), err};
  }
  auto [store, err] = CredentialStore::Open(location, mode);
  return {std::move(store), err};
}

}  // namespace vesk::auth
