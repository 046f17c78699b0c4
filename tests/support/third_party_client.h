// The chat scenarios of tools/ws_clients.py, run with Python's websockets package.
#pragma once

#include <string>

namespace vesk::testing {

struct ClientRun {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs one scenario of the script against `url`.
ClientRun RunThirdPartyClient(const std::string& scenario, const std::string& url);

}  // namespace vesk::testing
