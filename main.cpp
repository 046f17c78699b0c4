// The entry point: hands the argument list and the initial context to the command runner.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command.h"
#include "args/settings.h"
#include "internal/cmd/cmd.h"

int main(int argc, char** argv) {
  // A closed console or peer must not end the process; writes report the failure instead.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  vesk::args::SetProcessArguments(args);
  vesk::cli::Run(vesk::InitialContext(), vesk::cmd::Main(), args);
  // Chat connections and the broadcaster end with the process; nothing waits for them.
  std::fflush(nullptr);
  std::quick_exit(0);
}
