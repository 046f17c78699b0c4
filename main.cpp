// The entry point: hands the argument list and the initial context to the command runner.
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/settings.h"
#include "internal/cmd/cmd.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  vesk::cli::SetProcessArguments(args);
  vesk::cli::Run(vesk::InitialContext(), vesk::cmd::Main(), args);
  return 0;
}
