// A command record and the runner that decides between help, not-found and running the command.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "args/parser.h"
#include "ctx/context.h"
#include "errors/error.h"

namespace vesk::cli {

struct Command {
  using Function = std::function<errors::ErrorPtr(Context&, const args::ParsedLine&)>;

  std::string name;
  std::string usage;
  std::string brief;
  std::string description;
  std::string examples;
  std::string additional;
  Function function;
  bool strict = false;
};

// The built-in help text of a command.
std::string HelpText(const Command& cmd);

// What running a command line produced: the exit status and, for a failure, the report text that goes
// into one fatal entry of the default logger.
struct RunOutcome {
  int exit_status = 0;
  std::string report;
};

// Parses `args` and dispatches: not-found before help, help before running. Prints the help itself.
RunOutcome Dispatch(Context& ctx, const Command& cmd, const std::vector<std::string>& args);

// Dispatch, then a failure report as one fatal entry of the default logger (exit status 1).
void Run(Context& ctx, const Command& cmd, const std::vector<std::string>& args);

}  // namespace vesk::cli
