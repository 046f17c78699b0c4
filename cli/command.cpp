/*
 * Turns a parsed argument list into an exit status and a report. Dispatch answers misuse and help
 * requests itself, otherwise runs the command's function and folds a returned error or a thrown
 * exception into the same outcome. Run passes a nonzero outcome to the default logger's Fatal.
 */
#include "cli/command.h"

#include <fmt/format.h>

#include "log/logger.h"
#include "log/stack_text.h"
#include "platform/console.h"
#include "text/ascii.h"

namespace vesk::cli {
namespace {

std::string join(const std::vector<std::string>& parts, std::size_t from) {
  std::string s;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) s += ' ';
    s += parts[i];
  }
  return s;
}

}  // namespace

std::string HelpText(const Command& cmd) { return fmt::format("USAGE\n    {}\n\n", cmd.usage); }

RunOutcome Dispatch(Context& ctx, const Command& cmd, const std::vector<std::string>& args) {
  args::ParsedLine line = args::Parse(args);
  // The first positional argument may stand for the command itself; from the second on they count
  // as an unknown subcommand, so "main foo" reports "foo".
  if (line.positional.size() > 1) {
    std::string msg = fmt::format("command \"{}\" not found for command \"{}\", command line: {}",
                                  join(line.positional, 1), cmd.name, join(args, 0));
    return {1, "ERROR: " + std::string(text::TrimAsciiSpace(msg)) + "\n" + HelpText(cmd)};
  }
  if (line.has("help") || line.has("h")) {
    std::string help = HelpText(cmd);
    platform::WriteAll(platform::kStdoutFd, help);
    return {0, {}};
  }
  ctx.set_command(&cmd);
  errors::ErrorPtr err;
  try {
    // A command without a function counts as success.
    err = cmd.function ? cmd.function(ctx, line) : nullptr;
  } catch (const errors::Fault& f) {
    err = f.error() ? f.error() : errors::New("exception recovered");
  } catch (...) {
    err = errors::New("exception recovered: " + errors::CurrentExceptionText());
  }
  if (!err) return {0, {}};
  return {1, log::ErrorFullText(*err) + "\n"};
}

void Run(Context& ctx, const Command& cmd, const std::vector<std::string>& args) {
  RunOutcome out = Dispatch(ctx, cmd, args);
  if (out.exit_status != 0) {
    log::Default().Fatal(&ctx, out.report, log::EntryOptions{.stack = false});
  }
}

}  // namespace vesk::cli
