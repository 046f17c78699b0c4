#include "platform/signals.h"

#include <csignal>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#endif

namespace vesk::platform {

std::string_view SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "interrupt";
#ifdef SIGQUIT
    case SIGQUIT: return "quit";
#endif
#ifdef SIGKILL
    case SIGKILL: return "killed";
#endif
    case SIGTERM: return "terminated";
    case SIGABRT: return "aborted";
    default: return "signal";
  }
}

#ifdef _WIN32

namespace {
std::function<void(std::string_view)>* g_handler = nullptr;
std::atomic<bool> g_fired{false};

BOOL WINAPI console_control(DWORD event) {
  std::string_view name;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: name = "interrupt"; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: name = "terminated"; break;
    default: return FALSE;
  }
  if (!g_fired.exchange(true)) {
    std::thread([name] { (*g_handler)(name); }).detach();
  }
  return TRUE;
}
}  // namespace

void WatchShutdownSignals(std::function<void(std::string_view name)> handler) {
  g_handler = new std::function<void(std::string_view)>(std::move(handler));
  // A process started with Ctrl+C ignored (a new process group's) still takes it from now on.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(console_control, TRUE);
}

void WatchHangUpSignal(std::function<void()>) {}

#else

void WatchShutdownSignals(std::function<void(std::string_view name)> handler) {
  // The io_context and the signal set live for the rest of the process: later signals keep being taken.
  // A process started with a signal ignored (a background job's interrupt) still takes it from now on.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGABRT}) std::signal(sig, SIG_DFL);
  auto* io = new boost::asio::io_context();
  auto* signals = new boost::asio::signal_set(*io, SIGINT, SIGQUIT, SIGTERM);
  signals->add(SIGABRT);
  auto* on_signal = new std::function<void(const boost::system::error_code&, int)>();
  auto* fired = new bool(false);
  *on_signal = [signals, on_signal, fired, h = std::move(handler)](const boost::system::error_code& ec, int sig) {
    if (ec) return;
    if (!*fired) {
      *fired = true;
      // The shutdown runs on its own thread so that later signals are still taken meanwhile.
      std::thread([h, sig] { h(SignalName(sig)); }).detach();
    }
    signals->async_wait(*on_signal);
  };
  signals->async_wait(*on_signal);
  std::thread([io] { io->run(); }).detach();
}

void WatchHangUpSignal(std::function<void()> handler) {
  // As above: the set lives for the rest of the process; its one thread runs the handler, so hang-ups
  // are handled in turn.
  std::signal(SIGHUP, SIG_DFL);
  auto* io = new boost::asio::io_context();
  auto* signals = new boost::asio::signal_set(*io, SIGHUP);
  auto* on_signal = new std::function<void(const boost::system::error_code&, int)>();
  *on_signal = [signals, on_signal, h = std::move(handler)](const boost::system::error_code& ec, int) {
    if (ec) return;
    h();
    signals->async_wait(*on_signal);
  };
  signals->async_wait(*on_signal);
  std::thread([io] { io->run(); }).detach();
}

#endif

}  // namespace vesk::platform
