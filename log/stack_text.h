// Text forms of errors that carry call stacks.
#pragma once

#include <string>

#include "errors/error.h"

namespace vesk::log {

// The error's full text: its message and, when it carries a call-stack record, a line feed and the
// numbered record of every error in the chain with its frames.
std::string ErrorFullText(const errors::Error& e);

// The numbered record alone (for the error log's "Stack:" section).
std::string ErrorStackRecord(const errors::Error& e);

}  // namespace vesk::log
