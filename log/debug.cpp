/*
 * Builds a diagnostic line as a single string and gives it to the sink in one write. Both writers
 * return at once when the instance is disabled; otherwise they share Format, and the error variant
 * adds a stack listing behind the line.
 */
#include "log/debug.h"

#include "args/settings.h"
#include "log/stack_listing.h"
#include "log/time_layout.h"

namespace vesk::log {
namespace {

std::string_view file_name(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool DebugSwitchOn() { return args::SettingOn(kDebugSetting, false); }

DebugOutput& DebugOutput::Instance() {
  // Never deleted, so code that runs during static destruction can still use it; a later change of
  // the setting does not reach this instance.
  static auto* out = new DebugOutput(DebugSwitchOn(), StdoutSink());
  return *out;
}

std::string DebugOutput::Format(const Context* ctx, std::string_view message, const std::source_location& where) const {
  std::string line = FormatFlagsTime(8 | 32, ToLocalTime(clock_()));
  line += " [INTE] ";
  line += file_name(where.file_name());
  line += ':';
  line += std::to_string(where.line());
  line += ' ';
  // A null context or one without a trace leaves the braces out altogether.
  if (ctx && ctx->trace()) {
    line += '{';
    line += ctx->trace()->hex();
    line += "} ";
  }
  line += message;
  line += '\n';
  return line;
}

void DebugOutput::Line(const Context* ctx, std::string_view message, const std::source_location& where) {
  if (!enabled_) return;
  std::string error;
  sink_->Write(Format(ctx, message, where), &error);  // nowhere left to report a failure
}

void DebugOutput::ErrorLine(const Context* ctx, std::string_view message, const std::source_location& where) {
  if (!enabled_) return;
  Stack stack(0, kMaxFrames);
  std::string text = Format(ctx, message, where);
  text += "Caller Stack:\n";
  text += CallListing(CallFrames(stack, 0), ListingOptions{.mode = CurrentStackMode()});
  std::string error;
  sink_->Write(text, &error);
}

}  // namespace vesk::log
