// The `address` setting end to end: every written form, lists, comments, ":0", the key forms that reach
// it, and a port that cannot be taken.
#include <algorithm>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/configured_server.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

// Listened addresses of all listening lines, in printed order.
std::vector<std::string> Listened(const std::string& out) {
  // Captures everything between the brackets, so an address without a host, such as ":8080", is
  // found too. Lines of TLS listeners do not match.
  static const std::regex re(R"(http server started listening on \[([^\]]*)\])");
  std::vector<std::string> found;
  for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) found.push_back((*it)[1]);
  return found;
}

// The listening lines once `n` of them are out, or those out after 2 s: a listener writes its line on
// its own task, so it may come after the route table.
std::vector<std::string> WaitForListened(ServerProcess& p, std::size_t n) {
  std::vector<std::string> listened = Listened(p.Stdout());
  for (int i = 0; i < 200 && listened.size() < n; ++i) {
    std::this_thread::sleep_for(10ms);
    listened = Listened(p.Stdout());
  }
  // May hold fewer than `n` addresses after the timeout, or more if extra lines were out, so
  // callers compare the size themselves.
  return listened;
}

// "*" in a template stands for a port chosen by the system.
std::regex TemplateRegex(const std::string& t) {
  std::string re;
  for (char c : t) {
    if (c == '*') re += "(\\d+)";
    else if (std::string_view(".[]()+?^$|\\").find(c) != std::string_view::npos) re += std::string("\\") + c;
    else re += c;
  }
  return std::regex(re);
}

// One written form of the setting, with the listeners and the table cell it must lead to.
struct AddressCase {
  std::string label;
  // The server node in YAML; {0} and {1} are two free ports.
  std::string node;
  // Expected listened addresses (any order) and the ADDRESS cell; "*" is a system-chosen port.
  std::vector<std::string> listened;
  // Compared as one string, so unlike `listened` the order and inner spaces count.
  std::string cell;
};

class AddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTest, ListensWhereConfiguredAndShowsTheAddress) {
  const AddressCase& c = GetParam();
  // Two separate calls may return the same port, and the list cases need two different ones.
  int p0 = FreePort(), p1 = FreePort();
  while (p1 == p0) p1 = FreePort();
  // fmt::runtime is needed because the template is not a compile-time constant. Any other brace in
  // a template would have to be doubled.
  auto fill = [&](const std::string& t) { return fmt::format(fmt::runtime(t), p0, p1); };
  TempDir dir;
  dir.Write("config.yaml", "server:\n" + fill(c.node));
  ServerProcess p(Hermetic(dir.path()));
  auto table = WaitForRouteTable(p);
  ASSERT_TRUE(table) << p.Stdout();

  std::vector<std::string> listened = WaitForListened(p, c.listened.size());
  ASSERT_EQ(listened.size(), c.listened.size()) << p.Stdout();
  std::set<int> ports;
  std::vector<bool> used(c.listened.size(), false);
  for (const std::string& got : listened) {
    bool matched = false;
    for (std::size_t i = 0; i < c.listened.size() && !matched; ++i) {
      if (used[i] || !std::regex_match(got, TemplateRegex(fill(c.listened[i])))) continue;
      used[i] = matched = true;
    }
    EXPECT_TRUE(matched) << "unexpected listening address " << got << "\n" << p.Stdout();
    ports.insert(std::stoi(got.substr(got.rfind(':') + 1)));
  }

  auto row = table->Row("/test/login");
  ASSERT_TRUE(row);
  std::string cell = table->Cell(*row, "ADDRESS");
  // The match refers into `cell`, so `cell` has to stay alive and unchanged while `m` is read.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(cell, m, TemplateRegex(fill(c.cell)))) << cell;
  // Each ":0" in the cell shows the port its listener obtained.
  for (std::size_t i = 1; i < m.size(); ++i) EXPECT_TRUE(ports.count(std::stoi(m[i]))) << cell;

  for (int port : ports) {
    // The login is sent without credentials. The answer is still status 200, with the error code
    // in the body, which shows that the route itself ran on this port.
    HttpResponse r = HttpRequest(port, "GET", "/test/login");
    EXPECT_EQ(r.status, 200) << "port " << port << ": " << r.raw;
    EXPECT_NE(r.body.find("\"code\":51"), std::string::npos) << r.body;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, AddressTest,
    ::testing::Values(
        AddressCase{"HostAndZeroPort", "  address: \"127.0.0.1:0\"\n", {"127.0.0.1:*"}, "127.0.0.1:*"},
        AddressCase{"ColonZero", "  address: \":0\"\n", {":*"}, ":*"},
        AddressCase{"BareNumber", "  address: {0}\n", {":{0}"}, ":{0}"},
        AddressCase{"BareNumberAsText", "  address: \"{0}\"\n", {":{0}"}, ":{0}"},
        AddressCase{"ColonPort", "  address: \":{0}\"\n", {":{0}"}, ":{0}"},
        AddressCase{"HostAndPort", "  address: \"127.0.0.1:{0}\"\n", {"127.0.0.1:{0}"}, "127.0.0.1:{0}"},
        AddressCase{"TwoZeroPorts",
                    "  address: \"127.0.0.1:0,127.0.0.1:0\"\n",
                    {"127.0.0.1:*", "127.0.0.1:*"},
                    "127.0.0.1:*,127.0.0.1:*"},
        AddressCase{
            "ListOfFixedPorts", "  address: \":{0},127.0.0.1:{1}\"\n", {":{0}", "127.0.0.1:{1}"}, ":{0},127.0.0.1:{1}"},
        AddressCase{"ListItemsTrimmedAndBareNumbers",
                    "  address: \" {0} , 127.0.0.1:{1} \"\n",
                    {":{0}", "127.0.0.1:{1}"},
                    "{0} , 127.0.0.1:{1}"},
        AddressCase{"CommentDropsTheRestOfAnItem",
                    "  address: \"127.0.0.1:{0},#127.0.0.1:{1}\"\n",
                    {"127.0.0.1:{0}"},
                    "127.0.0.1:{0},#127.0.0.1:{1}"},
        AddressCase{"UpperCaseKey", "  ADDRESS: \"127.0.0.1:{0}\"\n", {"127.0.0.1:{0}"}, "127.0.0.1:{0}"},
        AddressCase{"LooseKeyWithUnderscore", "  add_ress: \"127.0.0.1:{0}\"\n", {"127.0.0.1:{0}"}, "127.0.0.1:{0}"},
        AddressCase{"DefaultChildWinsOverItsSibling",
                    "  address: \"127.0.0.1:{1}\"\n  default:\n    address: \"127.0.0.1:{0}\"\n",
                    {"127.0.0.1:{0}"},
                    "127.0.0.1:{0}"}),
    [](const auto& param_info) { return param_info.param.label; });

TEST(AddressDefault, WithoutAnyFileTheSystemChoosesThePort) {
  TempDir dir;
  // No config.yaml is written, so the address comes from the server's default.
  ServerProcess p(Hermetic(dir.path()));
  auto table = WaitForRouteTable(p);
  ASSERT_TRUE(table) << p.Stdout();
  auto listened = WaitForListened(p, 1);
  ASSERT_EQ(listened.size(), 1u) << p.Stdout();
  ASSERT_TRUE(std::regex_match(listened[0], std::regex(":\\d+"))) << listened[0];
  // ":0" would also pass the pattern above, so it is excluded on its own.
  EXPECT_NE(listened[0], ":0");
  EXPECT_EQ(table->Cell(*table->Row("/test/login"), "ADDRESS"), listened[0]);
  EXPECT_EQ(table->titles.size(), 5u);
}

TEST(AddressTaken, PortInUseEndsTheProcessBeforeTheTable) {
  // Has to live until the process has ended, so that the port stays taken during the start.
  PortHolder held;
  TempDir dir;
  dir.Write("config.yaml", fmt::format("server:\n  address: \":{}\"\n", held.port));
  RunResult r = RunToEnd(Hermetic(dir.path()));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("[FATA]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(":" + std::to_string(held.port)), std::string::npos) << r.out;
  // The route table would contain this path, so its absence shows that the process ended before
  // printing it.
  EXPECT_EQ(r.out.find("/test/login"), std::string::npos) << r.out;
}

// Covers a port above 65535, a port that is not a number and an IPv6 bracket that is never closed.
TEST(AddressInvalid, UnusableAddressesEndTheProcessWithAnError) {
  for (std::string address : {"127.0.0.1:99999", "127.0.0.1:port", "[::1"}) {
    TempDir dir;
    // The quotes matter: an unquoted "[::1" would open a YAML list and fail in the parser, not as
    // an address.
    dir.Write("config.yaml", "server:\n  address: \"" + address + "\"\n");
    RunResult r = RunToEnd(Hermetic(dir.path()));
    EXPECT_EQ(r.status, 1) << address << "\n" << r.out;
    EXPECT_NE(r.out.find("[FATA]"), std::string::npos) << address << "\n" << r.out;
    EXPECT_EQ(r.out.find("/test/login"), std::string::npos) << address << "\n" << r.out;
  }
}

}  // namespace
}  // namespace vesk::testing
