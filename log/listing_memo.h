// A small per-thread memo of the frame lines an error's stack record lists, by the stack's return addresses
// and the stack mode. The same errors are made at the same places again and again; their frames then
// need neither the resolve cache (a lock and a reference count per frame) nor formatting.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"
#include "log/stack_listing.h"

namespace vesk::log {

// Appends the lines kept for `stack` in `mode` to `out`; false, with `out` unchanged, when none are kept.
bool AppendKeptListing(errors::FrameAddresses stack, StackMode mode, std::string& out);

// Keeps `lines` as the listing of `stack` in `mode`, replacing the oldest entry when the memo is full.
void KeepListing(errors::FrameAddresses stack, StackMode mode, std::string_view lines);

}  // namespace vesk::log
