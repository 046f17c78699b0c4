#include "auth/sodium_init.h"

#include <sodium.h>

#include "errors/error.h"

namespace vesk::auth {

void EnsureSodium() {
  // sodium_init is itself safe to call concurrently and repeatedly; 1 means "already done".
  static const int status = sodium_init();
  if (status < 0) throw errors::Fault(errors::New("libsodium could not be initialised"));
}

}  // namespace vesk::auth
