// nginx in front of a test's vesk: the operators' document's nginx snippets, read from the document
// itself, run in the foreground as one process under a temporary prefix.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vesk::testing {

// The body of the first ```nginx block after the line `heading` (e.g. "## The chat") of
// docs/OPERATING.md; empty when there is none.
std::string DocumentedNginxSnippet(const std::string& heading);

// Replaces the first `from` in `text` by `to`; a test failure naming `from` when it is not there.
void ReplaceInSnippet(std::string& text, const std::string& from, const std::string& to);

class NginxProcess {
 public:
  // `snippet` goes into the http block; nginx listens where the snippet says, `port` is where the
  // snippet's first listener is, for WaitReady.
  NginxProcess(const std::string& snippet, int port);
  static std::string Binary();
  // Waits until the port takes connections; false after 10 s.
  bool WaitReady();
  std::string ErrorLog() const;

 private:
  TempDir prefix_;
  int port_;
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace vesk::testing
