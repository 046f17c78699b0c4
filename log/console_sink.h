// Where console entries go: standard output (or error) behind an interface, so that tests can put a
// fake terminal in its place.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vesk::log {

class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  // Writes one whole entry in one write. Returns false with `error` set when the stream refuses it.
  virtual bool Write(std::string_view entry, std::string* error) = 0;
  // Hands one whole entry in to be written soon, after everything handed in or written before it; a
  // failure is reported as an internal debug line. By default it writes at once.
  virtual void Post(std::string entry);
  // An empty string to compose an entry for Post in; a sink may hand back the storage of entries it
  // has written. By default a new one.
  virtual std::string TakeBuffer() { return {}; }
  virtual bool IsTerminal() const = 0;
};

// The process's standard output and standard error. Entries written through one of them never
// interleave, and both keep the order in which entries were written or posted (through one
// ConsoleBatch); on a Windows console without colour support, ANSI colours become console attributes.
std::shared_ptr<ConsoleSink> StdoutSink();
std::shared_ptr<ConsoleSink> StderrSink();

// Whether the level tag may be coloured on this console: not when `disabled` (stdoutColorDisabled),
// NO_COLOR is non-empty, TERM is "dumb" or the console is not a terminal.
bool ConsoleColourAllowed(bool disabled, const ConsoleSink& sink);

}  // namespace vesk::log
