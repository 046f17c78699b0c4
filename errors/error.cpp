/*
 * Builds error values and composes their texts. A maker creates the CodedError, records the stack
 * into it while nobody else holds it, and returns it as a pointer to const. Texts are composed on
 * demand by recursion along the cause chain; log texts take the same path with client bytes
 * escaped. The code lookup follows that chain from the outside in. The exception converters
 * rethrow the exception in flight to sort it by type, so they must be called while one is being
 * handled.
 */
#include "errors/error.h"

#include <typeinfo>

#include "errors/call_stack.h"
#include "errors/keep_frame.h"

namespace vesk::errors {

std::string CodedError::own_text() const {
  if (!text_.empty()) return text_;
  return std::string(lasting_text_.empty() ? code_.message : lasting_text_);
}

// With a cause the full text is a concatenation that no member holds, so the view is empty and
// callers turn to text().
std::string_view CodedError::text_view() const {
  if (cause_) return {};
  if (!text_.empty()) return text_;
  return lasting_text_.empty() ? code_.message : lasting_text_;
}

std::string CodedError::text() const {
  std::string s = own_text();
  if (cause_) {
    if (!s.empty()) s += ": ";
    s += cause_->text();
  }
  return s;
}

// A quoted text that is empty falls back to the code's message here too, so logged_ alone does not
// decide.
std::string CodedError::own_log_text() const { return logged_ && !text_.empty() ? *logged_ : own_text(); }

std::string CodedError::log_text() const {
  std::string s = own_log_text();
  if (cause_) {
    if (!s.empty()) s += ": ";
    s += cause_->log_text();
  }
  return s;
}

namespace {
// Kept out of line: the skip count assumes this frame and the maker's frame, also in optimised builds.
VESK_NOINLINE void capture(CallFrames& into) {
  // Of the two frames skipped, one is capture and the other its maker, so the first address
  // recorded lies in the maker's caller; 200 caps the depth.
  CaptureFrames(2, 200, into);
  VESK_KEEP_FRAME();  // the capture is a call, never a jump: this frame stays to be skipped
}

// The error in one allocation with its frames; each maker calls capture itself, so that the frame
// the skip count leaves out is the maker's own.
template <class Text>
std::shared_ptr<CodedError> make(ErrorCode code, Text&& text, ErrorPtr cause) {
  return std::make_shared<CodedError>(std::move(code), std::forward<Text>(text), std::move(cause));
}
}  // namespace

ErrorPtr New(std::string text) {
  auto e = make(codes::Nil, std::move(text), nullptr);
  capture(e->frames());
  return e;
}

ErrorPtr NewCode(ErrorCode code, std::string text, ErrorPtr cause) {
  auto e = make(std::move(code), std::move(text), std::move(cause));
  capture(e->frames());
  return e;
}

ErrorPtr NewCode(ErrorCode code, const ClientMessage& text, ErrorPtr cause) {
  auto e = make(std::move(code), text, std::move(cause));
  capture(e->frames());
  return e;
}

ErrorPtr NewCode(ErrorCode code, LastingText text, ErrorPtr cause) {
  auto e = make(std::move(code), text, std::move(cause));
  capture(e->frames());
  return e;
}

ErrorPtr NewCodePieces(ErrorCode code, const std::vector<std::string>& pieces) {
  std::string text;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) text += ", ";
    text += pieces[i];
  }
  auto e = make(std::move(code), std::move(text), nullptr);
  capture(e->frames());
  return e;
}

ErrorPtr Wrap(ErrorPtr cause, std::string text) {
  auto e = make(codes::Nil, std::move(text), std::move(cause));
  capture(e->frames());
  return e;
}

ErrorPtr WrapCode(ErrorCode code, ErrorPtr cause, std::string text) {
  auto e = make(std::move(code), std::move(text), std::move(cause));
  capture(e->frames());
  return e;
}

ErrorPtr Text(std::string text) { return std::make_shared<TextError>(std::move(text)); }
ErrorPtr Text(ClientMessage text) { return std::make_shared<TextError>(std::move(text)); }

// A wrapper with the no-code number is passed over: Wrap around a NotFound error yields 65. The
// result is a copy, so it may outlive the error.
ErrorCode CodeOf(const Error* e) {
  while (e) {
    if (const ErrorCode* c = e->own_code(); c && c->number != codes::Nil.number) return *c;
    e = e->cause();
  }
  return codes::Nil;
}

namespace {

// A std::exception kept as an error value.
class ExceptionError : public Error {
 public:
  explicit ExceptionError(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? s : "";
  } catch (std::string_view s) {
    return std::string(s);
  } catch (int n) {
    return std::to_string(n);
  } catch (...) {
    return "unknown exception";
  }
}

ErrorPtr FromCurrentException(ErrorCode code, std::string_view recovered) {
  try {
    throw;
  } catch (const Fault& f) {
    // Fault derives from std::exception, so its handler must come first; its error is returned
    // with the stack it already has.
    if (f.error()) return f.error();
    return NewCode(code, std::string(recovered));
  } catch (const std::exception& e) {
    // The cast crosses from one base to the other and succeeds only for a type derived from both.
    if (dynamic_cast<const CodedException*>(&e)) return NewCode(code, e.what());
    return WrapCode(code, std::make_shared<ExceptionError>(e.what()), std::string(recovered));
  } catch (...) {
    return NewCode(code, std::string(recovered) + ": " + CurrentExceptionText());
  }
}

}  // namespace vesk::errors
