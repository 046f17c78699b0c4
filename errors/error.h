// The error values of the system. Operations return an ErrorPtr (null on success); CodedError is the
// HTTP layer's error: own text, code, optional cause and the call stack where it was made.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/stacktrace/stacktrace.hpp>

#include "errors/call_frames.h"
#include "errors/code.h"
#include "text/escape.h"

namespace vesk::errors {

using Stack = boost::stacktrace::stacktrace;

class Error {
 public:
  virtual ~Error() = default;
  // The full text: own message and, for a wrapped cause, ": " and the cause's full text.
  virtual std::string text() const = 0;
  // The error's own message without its cause.
  virtual std::string own_text() const { return text(); }
  // The full text as a view, for an error that holds it as one piece; empty otherwise (and for an empty
  // text): then text() gives it. Valid as long as the error.
  virtual std::string_view text_view() const { return {}; }
  // The same two texts as the console and log files show them: bytes that a client sent, quoted in a
  // message, escaped (text/escape.h). Answers carry text(); every logger writes these.
  virtual std::string log_text() const { return text(); }
  virtual std::string own_log_text() const { return own_text(); }
  virtual const Error* cause() const { return nullptr; }
  // A code that this error reports itself, or nullptr.
  virtual const ErrorCode* own_code() const { return nullptr; }
  // The call stack recorded where the error was made, or nullptr.
  virtual const Stack* stack() const { return nullptr; }
  // Whether stack() gives one, and its return addresses: both without making the stack object (an
  // error that gives a stack gives these too).
  virtual bool has_stack() const { return stack() != nullptr; }
  virtual FrameAddresses stack_addresses() const { return {}; }
};

using ErrorPtr = std::shared_ptr<const Error>;

// An error message that quotes bytes a client sent, built piece by piece: the text as answers carry it,
// and the text as logs show it, with only the client's pieces escaped.
class ClientMessage {
 public:
  ClientMessage() = default;
  // A message rendered twice from one template: once with the client's bytes, once with them escaped.
  static ClientMessage Rendered(std::string text, std::string logged) {
    ClientMessage m;
    m.text_ = std::move(text);
    m.logged_ = std::move(logged);
    return m;
  }
  // A piece this system wrote.
  ClientMessage& Own(std::string_view s) {
    text_ += s;
    logged_ += s;
    return *this;
  }
  // A piece the client sent.
  ClientMessage& Client(std::string_view s) {
    text_ += s;
    text::AppendEscaped(logged_, s);
    return *this;
  }
  const std::string& text() const { return text_; }
  const std::string& logged() const { return logged_; }

 private:
  std::string text_;
  std::string logged_;
};

// A plain error with a text only (no code, no stack).
class TextError : public Error {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  explicit TextError(ClientMessage m) : text_(m.text()), logged_(m.logged()) {}
  std::string text() const override { return text_; }
  std::string log_text() const override { return logged_ ? *logged_ : text_; }

 private:
  std::string text_;
  std::optional<std::string> logged_;  // only when the text quotes a client
};

// A text that outlives every error made with it (a message a record type prepared once): the error
// keeps a view of it instead of a copy.
struct LastingText {
  std::string_view text;
};

// The makers below record its call stack into frames() right after making it, before it is shared.
class CodedError : public Error {
 public:
  CodedError(ErrorCode code, std::string text, ErrorPtr cause)
      : code_(std::move(code)), text_(std::move(text)), cause_(std::move(cause)) {}
  CodedError(ErrorCode code, const ClientMessage& text, ErrorPtr cause)
      : code_(std::move(code)), text_(text.text()), logged_(text.logged()), cause_(std::move(cause)) {}
  CodedError(ErrorCode code, LastingText text, ErrorPtr cause)
      : code_(std::move(code)), lasting_text_(text.text), cause_(std::move(cause)) {}

  std::string text() const override;
  std::string own_text() const override;
  std::string_view text_view() const override;
  std::string log_text() const override;
  std::string own_log_text() const override;
  const Error* cause() const override { return cause_.get(); }
  const ErrorCode* own_code() const override { return &code_; }
  const Stack* stack() const override { return &frames_.stack(); }
  bool has_stack() const override { return true; }
  FrameAddresses stack_addresses() const override { return frames_.addresses(); }
  const ErrorCode& code() const { return code_; }
  const ErrorPtr& cause_ptr() const { return cause_; }
  CallFrames& frames() { return frames_; }

 private:
  ErrorCode code_;
  std::string text_;
  std::string_view lasting_text_;      // the own text when text_ is empty and this is not
  std::optional<std::string> logged_;  // only when the text quotes a client
  ErrorPtr cause_;
  CallFrames frames_;  // where the error was made; held inline, one allocation with the error
};

// Makers; each records the call stack of its caller.
ErrorPtr New(std::string text);
ErrorPtr NewCode(ErrorCode code, std::string text = {}, ErrorPtr cause = nullptr);
ErrorPtr NewCode(ErrorCode code, const ClientMessage& text, ErrorPtr cause = nullptr);
ErrorPtr NewCode(ErrorCode code, LastingText text, ErrorPtr cause = nullptr);
// Joins the text pieces with ", ".
ErrorPtr NewCodePieces(ErrorCode code, const std::vector<std::string>& pieces);
ErrorPtr Wrap(ErrorPtr cause, std::string text);
ErrorPtr WrapCode(ErrorCode code, ErrorPtr cause, std::string text);
ErrorPtr Text(std::string text);
ErrorPtr Text(ClientMessage text);

// The code lookup: the first real code found from the outside in, else the no-code marker.
ErrorCode CodeOf(const Error* e);
inline ErrorCode CodeOf(const ErrorPtr& e) { return CodeOf(e.get()); }

// An exception that carries an error value. Throwing one from a handler keeps that error unchanged.
class Fault : public std::exception {
 public:
  explicit Fault(ErrorPtr err) : err_(std::move(err)), what_(err_ ? err_->text() : std::string()) {}
  const char* what() const noexcept override { return what_.c_str(); }
  const ErrorPtr& error() const { return err_; }

 private:
  ErrorPtr err_;
  std::string what_;
};

// An exception type that can report a code of its own.
class CodedException {
 public:
  virtual ~CodedException() = default;
  virtual ErrorCode code() const = 0;
};

// Turns the exception in flight into an error: a Fault keeps its error; a std::exception carrying a code
// becomes `code` with its text; another std::exception becomes "<recovered>" with it as cause; any other
// thrown value becomes "<recovered>: " and its text.
ErrorPtr FromCurrentException(ErrorCode code, std::string_view recovered);

// The text of the exception in flight ("unknown exception" for values that have none).
std::string CurrentExceptionText();

}  // namespace vesk::errors
