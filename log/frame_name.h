// Function names of stack frames as listings show them. A coroutine's body runs in a function the
// compiler makes of it, named after its frame type: GCC's "f(f(args)::_Z...Frame*) [clone .actor]",
// clang's "f(args) (.resume)". A listing names the coroutine itself, "f(args)", as for any function.
#pragma once

#include <string>
#include <string_view>

namespace vesk::log {

// The name of the function the frame belongs to: a coroutine's own name for its body's parts (actor,
// destroy, resume, cleanup), every other name unchanged.
std::string OwnFunctionName(std::string_view demangled);

}  // namespace vesk::log
