#include "support/third_party_client.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace vesk::testing {

ClientRun RunThirdPartyClient(const std::string& scenario, const std::string& url) {
  // The Debian interpreter, which has the package; the python3 on PATH may be another one.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const std::string cmd = python + " " VESK_TESTS_DIR "/tools/ws_clients.py " + scenario + " " + url + " 2>&1";
  ClientRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace vesk::testing
