/*
 * Runs the Python script as a child process, with both output streams going to one file in a
 * temporary directory, and returns its status and text.
 */
#include "support/third_party_client.h"

#include <filesystem>

#include "support/child_process.h"
#include "support/find_program.h"
#include "support/lines.h"
#include "support/temp_dir.h"

namespace vesk::testing {

ClientRun RunThirdPartyClient(const std::string& scenario, const std::string& url) {
  const std::string python = DebianPython();
  TempDir dir;
  const std::filesystem::path output = dir.path() / "output";
  ClientRun r;
  ChildProcess child({.binary = python,
                      .args = {VESK_TESTS_DIR "/tools/ws_clients.py", scenario, url},
                      .stdout_file = output,
                      .stderr_file = output});
  // Waiting comes first so that the file is complete when read.
  r.status = child.Wait(std::chrono::minutes(5)).value_or(-1);
  r.output = ReadFile(output);
  return r;
}

}  // namespace vesk::testing
