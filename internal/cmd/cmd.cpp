#include "internal/cmd/cmd.h"

namespace vesk::cmd {
namespace {

errors::ErrorPtr start_server(Context& ctx, const cli::ParsedLine&) { return nullptr; }

}  // namespace

const cli::Command& Main() {
  static const cli::Command main_command{
      .name = "main",
      .usage = "main",
      .brief = "start http server",
      .function = start_server,
  };
  return main_command;
}

}  // namespace vesk::cmd
