// The entry point: hands the argument list and the initial context to the command runner.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "args/settings.h"
#include "internal/cmd/cmd.h"
#include "platform/process_exit.h"

int main(int argc, char** argv) {
  // A closed console or peer must not end the process; writes report the failure instead.
  vesk::platform::IgnoreBrokenPipes();
  std::vector<std::string> args(argv, argv + argc);
  vesk::args::SetProcessArguments(args);
  vesk::cli::Run(vesk::InitialContext(), vesk::cmd::Main(), args);
  // Chat connections and the broadcaster end with the process; nothing waits for them.
  std::fflush(nullptr);
  vesk::platform::QuickExit(0);
}
