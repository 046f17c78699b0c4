#include "log/console_sink.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/console.h"

namespace vesk::log {
namespace {

class StreamSink : public ConsoleSink {
 public:
  StreamSink(int fd, std::FILE* stdio) : fd_(fd), stdio_(stdio) {}

  bool Write(std::string_view entry, std::string* error) override {
    std::lock_guard lock(mu_);
    // Text that other code left in the stdio buffer goes first, so the order on the stream holds.
    std::fflush(stdio_);
#ifdef _WIN32
    bool ok = platform::WriteWindowsConsole(fd_, entry);
    if (!ok && error) *error = "console write failed";
    return ok;
#else
    return platform::WriteAll(fd_, entry, error);
#endif
  }

  bool IsTerminal() const override { return platform::IsTerminal(fd_); }

 private:
  int fd_;
  std::FILE* stdio_;
  std::mutex mu_;
};

}  // namespace

std::shared_ptr<ConsoleSink> StdoutSink() {
  static auto* sink = new std::shared_ptr<ConsoleSink>(std::make_shared<StreamSink>(platform::kStdoutFd, stdout));
  return *sink;
}

std::shared_ptr<ConsoleSink> StderrSink() {
  static auto* sink = new std::shared_ptr<ConsoleSink>(std::make_shared<StreamSink>(platform::kStderrFd, stderr));
  return *sink;
}

bool ConsoleColourAllowed(bool disabled, const ConsoleSink& sink) {
  if (disabled) return false;
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color && *no_color) return false;
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return false;
  return sink.IsTerminal();
}

}  // namespace vesk::log
