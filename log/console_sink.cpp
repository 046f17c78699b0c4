#include "log/console_sink.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "log/console_batch.h"
#include "log/debug.h"
#include "platform/console.h"

namespace vesk::log {

void ReportConsoleWriteFailure(std::string_view error) {
  Internal(nullptr, "console write failed: " + std::string(error));
}

void ConsoleSink::Post(std::string entry) {
  std::string error;
  if (!Write(entry, &error)) ReportConsoleWriteFailure(error);
}

namespace {

class StreamSink : public ConsoleSink {
 public:
  StreamSink(int fd, std::FILE* stdio) : fd_(fd), stdio_(stdio) {}

  bool Write(std::string_view entry, std::string* error) override {
    return ConsoleBatch::Instance().Write({fd_, stdio_}, entry, error);
  }
  void Post(std::string entry) override { ConsoleBatch::Instance().Post({fd_, stdio_}, std::move(entry)); }
  std::string TakeBuffer() override { return ConsoleBatch::Instance().TakeBuffer(); }

  // Asked once: what the descriptor refers to does not change while the process runs, and asking the
  // kernel for every entry costs a system call.
  bool IsTerminal() const override {
    std::call_once(terminal_once_, [this] { terminal_ = platform::IsTerminal(fd_); });
    return terminal_;
  }

 private:
  int fd_;
  std::FILE* stdio_;
  mutable std::once_flag terminal_once_;
  mutable bool terminal_ = false;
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
  // Every condition must hold; the sink's answer is kept, so it goes before the environment look-ups.
  if (disabled || !sink.IsTerminal()) return false;
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color && *no_color) return false;
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return false;
  return true;
}

}  // namespace vesk::log
