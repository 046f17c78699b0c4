#include "support/third_party_client.h"

#include <filesystem>

#include "support/child_process.h"
#include "support/find_program.h"
#include "support/lines.h"
#include "support/temp_dir.h"

namespace vesk::testing {

ClientRun RunThirdPartyClient(const std::string& scenario, const std::string& url) {
  // The Debian interpreter, which has the package; the python3 on PATH may be another one.
  std::error_code ec;
  const std::string python =
      std::filesystem::exists("/usr/bin/python3", ec) ? "/usr/bin/python3" : FindOnPath("python3").value_or("python3");
  TempDir dir;
  const std::filesystem::path output = dir.path() / "output";
  ClientRun r;
  ChildProcess child({.binary = python,
                      .args = {VESK_TESTS_DIR "/tools/ws_clients.py", scenario, url},
                      .stdout_file = output,
                      .stderr_file = output});
  r.status = child.Wait(std::chrono::minutes(5)).value_or(-1);
  r.output = ReadFile(output);
  return r;
}

}  // namespace vesk::testing
