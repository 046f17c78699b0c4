// Text forms of errors that carry call stacks, as logs show them: every message in its log form, with
// the bytes a client sent escaped.
#pragma once

#include <string>

#include "errors/error.h"
#include "log/stack_listing.h"

namespace vesk::log {

// The error's full text: its message and, when it carries a call-stack record, a line feed and the
// numbered record of every error in the chain with its frames.
std::string ErrorFullText(const errors::Error& e);

// The numbered record alone (for the error log's "Stack:" section): for each error of the chain,
// "N. own message\n" and its frames "   K).  function\n        file:line\n". A frame that an inner
// error also lists is shown only under the inner one. An error without a stack ends the chain.
// Empty when `e` itself has no stack.
std::string ErrorStackRecord(const errors::Error& e);
std::string ErrorStackRecord(const errors::Error& e, StackMode mode);
// The same record appended to `out` (nothing when `e` has no stack).
void AppendErrorStackRecord(std::string& out, const errors::Error& e, StackMode mode);

}  // namespace vesk::log
