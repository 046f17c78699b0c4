// Registering the gauges that the diagnostic routes show: what is refused, with which error, how a
// second registration of a name replaces the first in its place, and each gauge's handler and answer.
#include <gtest/gtest.h>

#include "errors/code.h"
#include "http/diagnostics/gauges.h"
#include "json/writer.h"

namespace vesk::http {
namespace {

// A read function for rows and gauges whose value does not matter. Each refused row but NoRead
// passes it, so the one bad field is the only reason for the refusal.
std::int64_t One() { return 1; }

// "name:summary:member=value" of every registered gauge, in order.
std::vector<std::string> Registered() {
  std::vector<std::string> out;
  // Each gauge's read function is called while the text is built, so the result shows the live
  // value and also tells which registration's function is in place.
  for (const auto& g : RegisteredGauges()) {
    out.push_back(g->name + ":" + g->summary + ":" + g->member + "=" + std::to_string(g->read()));
  }
  return out;
}

// One gauge that must be refused. The label is printed when a check fails, and the text is
// compared as a whole, so the quoted name and the reason both count.
struct RefusedCase {
  std::string label;
  Gauge gauge;
  std::string text;
};

// The final check needs a process in which no earlier test left a gauge registered. The
// replacement test below leaves three behind, so this one has to run before it.
TEST(GaugeRegistration, BadGaugesAreRefusedWithTheirReason) {
  const std::vector<RefusedCase> cases = {
      {"EmptyName",
       {.name = "", .summary = "s", .member = "m", .read = One},
       "invalid diagnostic gauge \"\": the name must be ASCII letters and digits"},
      {"Slash",
       {.name = "chat/clients", .summary = "s", .member = "m", .read = One},
       "invalid diagnostic gauge \"chat/clients\": the name must be ASCII letters and digits"},
      {"Space",
       {.name = "chat clients", .summary = "s", .member = "m", .read = One},
       "invalid diagnostic gauge \"chat clients\": the name must be ASCII letters and digits"},
      {"NonAscii",
       {.name = "ch\xc3\xa4t", .summary = "s", .member = "m", .read = One},
       "invalid diagnostic gauge \"ch\xc3\xa4t\": the name must be ASCII letters and digits"},
      {"BuiltInMemory",
       {.name = "memory", .summary = "s", .member = "m", .read = One},
       "invalid diagnostic gauge \"memory\": the name is a built-in route's"},
      {"BuiltInThreads",
       {.name = "threads", .summary = "s", .member = "m", .read = One},
       "invalid diagnostic gauge \"threads\": the name is a built-in route's"},
      {"BuiltInConnections",
       {.name = "connections", .summary = "s", .member = "m", .read = One},
       "invalid diagnostic gauge \"connections\": the name is a built-in route's"},
      {"NoMember",
       {.name = "refusedA", .summary = "s", .member = "", .read = One},
       "invalid diagnostic gauge \"refusedA\": the answer's member is empty"},
      {"NoRead",
       {.name = "refusedB", .summary = "s", .member = "m", .read = nullptr},
       "invalid diagnostic gauge \"refusedB\": it has no read function"},
  };
  for (const RefusedCase& c : cases) {
    errors::ErrorPtr err = RegisterGauge(c.gauge);
    // A gauge accepted by mistake gives a null error, so the test must stop here before the error
    // is read.
    ASSERT_NE(err, nullptr) << c.label;
    EXPECT_EQ(err->text(), c.text) << c.label;
    EXPECT_EQ(errors::CodeOf(err).number, errors::codes::InvalidParameter.number) << c.label;
  }
  // A refusal must leave nothing behind, not even for the rows whose name is fine and whose member
  // or read function is missing.
  EXPECT_TRUE(RegisteredGauges().empty());
}

TEST(GaugeRegistration, ASecondRegistrationOfANameReplacesTheFirstInItsPlace) {
  ASSERT_EQ(RegisterGauge({.name = "first", .summary = "one", .member = "n", .read = [] { return std::int64_t{1}; }}),
            nullptr);
  ASSERT_EQ(RegisterGauge({.name = "second", .summary = "two", .member = "n", .read = [] { return std::int64_t{2}; }}),
            nullptr);
  EXPECT_EQ(Registered(), (std::vector<std::string>{"first:one:n=1", "second:two:n=2"}));
  // The summary, member and read function all change, yet "first" stays ahead of "second". Had it
  // been removed and added again, it would be listed last.
  ASSERT_EQ(RegisterGauge({.name = "first", .summary = "uno", .member = "k", .read = [] { return std::int64_t{-1}; }}),
            nullptr);
  // Names are exact: "First" is a gauge of its own.
  ASSERT_EQ(RegisterGauge({.name = "First", .summary = "1", .member = "k", .read = [] { return std::int64_t{7}; }}),
            nullptr);
  EXPECT_EQ(Registered(), (std::vector<std::string>{"first:uno:k=-1", "second:two:n=2", "First:1:k=7"}));
}

// Neither method needs a registered gauge. The handler name raises only the first letter, so
// "wsQueue" gives "PprofWsQueue", and a leading digit stays as it is.
TEST(GaugeRoute, HandlerNameAndAnswer) {
  const std::vector<std::pair<std::string, std::string>> names = {{"chat", "vesk/http.PprofChat"},
                                                                  {"wsQueue", "vesk/http.PprofWsQueue"},
                                                                  {"Q", "vesk/http.PprofQ"},
                                                                  {"9lives", "vesk/http.Pprof9lives"}};
  for (const auto& [name, handler] : names) {
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ((Gauge{.name = name, .summary = "s", .member = "m", .read = One}).HandlerName(), handler) << name;
  }
  Gauge g{.name = "chat", .summary = "s", .member = "clients", .read = [] { return std::int64_t{-3}; }};
  // The member becomes the JSON key, and a negative reading is passed on unchanged.
  EXPECT_EQ(json::to_json(g.Answer()), R"({"clients":-3})");
}

}  // namespace
}  // namespace vesk::http
