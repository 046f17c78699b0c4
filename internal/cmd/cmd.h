// The command `Main` and the server start function.
#pragma once

#include "cli/command.h"

namespace vesk::cmd {

// The record of the one command, "main".
const cli::Command& Main();

}  // namespace vesk::cmd
