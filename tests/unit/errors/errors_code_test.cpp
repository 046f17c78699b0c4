// Error values: full-text rules, joined text pieces, the code lookup over wrapped causes, thrown values.
#include <stdexcept>

#include <gtest/gtest.h>

#include "errors/error.h"

namespace vesk::errors {
namespace {

// An error of another kind that wraps a cause and reports no code of its own.
class Wrapper : public Error {
 public:
  Wrapper(std::string text, ErrorPtr cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  // The cause must not be null, since it is used here unchecked. The class does not override the
  // code, so a lookup has to go on to the cause to find one.
  std::string text() const override { return text_ + ": " + cause_->text(); }
  const Error* cause() const override { return cause_.get(); }

 private:
  std::string text_;
  ErrorPtr cause_;
};

// The text is built as own text, else the code's message, then ": " and the cause's text. The
// cases take these parts away one by one.
TEST(CodedErrorText, OwnTextElseTheCodesMessageThenTheCause) {
  EXPECT_EQ(NewCode(codes::NotFound)->text(), "Not Found");
  EXPECT_EQ(NewCode(codes::NotFound, "gone")->text(), "gone");
  EXPECT_EQ(Wrap(Text("inner"), "Parse Query failed")->text(), "Parse Query failed: inner");
  // An empty own text counts as none, so the code's message "Invalid Parameter" takes its place
  // before ": x".
  EXPECT_EQ(WrapCode(codes::InvalidParameter, Text("x"), "")->text(), "Invalid Parameter: x");
  // No text and no code message: the cause alone, without a leading ": ".
  EXPECT_EQ(Wrap(Text("only"), "")->text(), "only");
  // Each layer puts its own text before the full text of its cause: the inner Wrap gives "b: c",
  // the outer one "a: b: c".
  EXPECT_EQ(Wrap(Wrap(Text("c"), "b"), "a")->text(), "a: b: c");
}

// A text kept as a view reads like one copied in; text_view gives the full text of an error without a
// cause, and nothing for one whose text joins a cause's.
TEST(CodedErrorText, KeptTextsAndTheOnePieceView) {
  // Static, because LastingText is kept as a view: the string has to outlive each error that
  // refers to it.
  static const std::string kept = "The email field is required";
  struct Case {
    const char* what;
    ErrorPtr err;
    std::string text;
    std::string_view view;
  };
  const Case cases[] = {
      {"own text", NewCode(codes::ValidationFailed, "gone"), "gone", "gone"},
      {"code message", NewCode(codes::NotFound), "Not Found", "Not Found"},
      {"lasting text", NewCode(codes::ValidationFailed, LastingText{kept}), kept, kept},
      {"empty lasting text", NewCode(codes::NotFound, LastingText{}), "Not Found", "Not Found"},
      {"lasting text over a cause",
       NewCode(codes::ValidationFailed, LastingText{kept}, Text("why")),
       kept + ": why",
       {}},
      {"wrapped", Wrap(Text("inner"), "outer"), "outer: inner", {}},
      {"plain text error", Text("x"), "x", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.err->text(), c.text) << c.what;
    EXPECT_EQ(c.err->log_text(), c.text) << c.what;
    EXPECT_EQ(c.err->text_view(), c.view) << c.what;
  }
  // Equal text could also come from a copy; the same data pointer shows that the error refers to
  // the caller's string itself.
  EXPECT_EQ(NewCode(codes::ValidationFailed, LastingText{kept})->text_view().data(), kept.data()) << "no copy";
}

TEST(CodedErrorText, PiecesAreJoinedWithCommas) {
  EXPECT_EQ(NewCodePieces(codes::ValidationFailed, {"a", "b", "c"})->text(), "a, b, c");
  // With no pieces there is no own text, so the code's message is used.
  EXPECT_EQ(NewCodePieces(codes::ValidationFailed, {})->text(), "Validation Failed");
}

struct LookupCase {
  const char* name;
  ErrorPtr err;
  int code;
};

class CodeLookupTest : public ::testing::TestWithParam<LookupCase> {};

// The lookup starts at the outermost error and goes down the causes until one has a code. NotFound
// under a plain Wrap gives 65, while InvalidRequest around the same NotFound gives 66 and the
// inner code is not reached. A chain without a code gives -1, and so does a null pointer.
TEST_P(CodeLookupTest, FirstRealCodeFromTheOutsideIn) { EXPECT_EQ(CodeOf(GetParam().err).number, GetParam().code); }

INSTANTIATE_TEST_SUITE_P(
    Table, CodeLookupTest,
    ::testing::Values(LookupCase{"coded", NewCode(codes::ValidationFailed, "x"), 51},
                      LookupCase{"no code, no cause", New("x"), -1},
                      LookupCase{"no code over a coded cause", Wrap(NewCode(codes::NotFound), "outer"), 65},
                      LookupCase{"outer code wins", WrapCode(codes::InvalidRequest, NewCode(codes::NotFound), "o"), 66},
                      LookupCase{"plain text", Text("x"), -1},
                      LookupCase{"other kind over a coded cause",
                                 std::make_shared<Wrapper>("w", NewCode(codes::InternalPanic)), 68},
                      LookupCase{"deep chain", Wrap(Wrap(Wrap(NewCode(codes::DbOperationError), "c"), "b"), "a"), 52},
                      LookupCase{"null", nullptr, -1}),
    [](const auto& param_info) {
      std::string n = param_info.param.name;
      for (char& c : n) {
        // Test names may hold only letters, digits and underscores, so "no code, no cause" becomes
        // "no_code__no_cause". The cast is needed because isalnum is undefined for negative char
        // values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return n;
    });

TEST(CodedError, RecordsTheCallStackWhereItIsMade) {
  ErrorPtr e = New("x");
  ASSERT_NE(e->stack(), nullptr);
  EXPECT_GT(e->stack()->size(), 0u);
  // Plain text errors carry no call stack, so readers of stack() have to expect null.
  EXPECT_EQ(Text("x")->stack(), nullptr);
}

// Runs f and turns whatever it throws into an error; null means that f returned normally. The
// conversion reads the exception being handled, so it has to be called inside the catch block.
ErrorPtr recover(std::function<void()> f) {
  try {
    f();
  } catch (...) {
    return FromCurrentException(codes::InternalPanic, "exception recovered");
  }
  return nullptr;
}

struct CodedRuntime : std::runtime_error, CodedException {
  CodedRuntime() : std::runtime_error("with a code") {}
  ErrorCode code() const override { return codes::NotSupported; }
};

TEST(FromCurrentException, TheFourRules) {
  ErrorPtr coded = NewCode(codes::NotFound, "mine");
  // A Fault already carries an error, and that same object comes back, not a copy or a wrapper
  // around it.
  EXPECT_EQ(recover([&] { throw Fault(coded); }), coded);

  ErrorPtr with_code = recover([] { throw CodedRuntime(); });
  // The exception's own message is the whole text here; the "exception recovered" prefix is not
  // put before it.
  EXPECT_EQ(with_code->text(), "with a code");
  EXPECT_EQ(CodeOf(with_code).number, 68);

  ErrorPtr plain = recover([] { throw std::runtime_error("bad"); });
  EXPECT_EQ(plain->text(), "exception recovered: bad");
  // The wrapper and its cause stay separate: own_text gives only the outer text, and the message
  // from what() is the text of the cause.
  EXPECT_EQ(plain->own_text(), "exception recovered");
  ASSERT_NE(plain->cause(), nullptr);
  EXPECT_EQ(plain->cause()->text(), "bad");
  EXPECT_EQ(CodeOf(plain).number, 68);

  // Thrown values that are no std::exception still show up in the text: C strings and std::string
  // as they are, an int as its digits. For the double only the code is checked.
  EXPECT_EQ(recover([] { throw "boom"; })->text(), "exception recovered: boom");
  EXPECT_EQ(recover([] { throw std::string("s"); })->text(), "exception recovered: s");
  EXPECT_EQ(recover([] { throw 42; })->text(), "exception recovered: 42");
  EXPECT_EQ(CodeOf(recover([] { throw 1.5; })).number, 68);
}

}  // namespace
}  // namespace vesk::errors
