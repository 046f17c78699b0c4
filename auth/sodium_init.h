// libsodium must be initialised once before any of its functions is used.
#pragma once

namespace vesk::auth {

// Idempotent and thread-safe; throws errors::Fault when the library cannot start (no entropy source).
void EnsureSodium();

}  // namespace vesk::auth
