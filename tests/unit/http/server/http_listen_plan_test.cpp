/*
 * Feeds address settings to PlanListeners and compares the listeners it returns, in order, with a
 * table. Each case fills the four address and certificate settings plus the flag passed beside
 * them, then gives the address and TLS mark wanted for each listener. The table covers splitting
 * at commas, dropping comments, adding the colon to a bare port, and the choice between plain and
 * TLS listeners.
 */
#include <gtest/gtest.h>

#include "http/server/listen_plan.h"

namespace vesk::http {
namespace {

struct PlanCase {
  std::string name;
  std::string address, https_addr, cert, key;
  // Passed beside the settings, not in them; the one case that sets it wants its :8000 listener
  // marked TLS.
  bool tls_configured;
  std::vector<ListenItem> want;
};

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, ListsTheListeners) {
  ServerSettings s;
  s.address = GetParam().address;
  s.https_addr = GetParam().https_addr;
  s.https_cert_path = GetParam().cert;
  s.https_key_path = GetParam().key;
  std::vector<ListenItem> got = PlanListeners(s, GetParam().tls_configured);
  // Ends the case on a count mismatch, since the loop indexes want by got's size and could run
  // past its end.
  ASSERT_EQ(got.size(), GetParam().want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].address, GetParam().want[i].address) << i;
    EXPECT_EQ(got[i].tls, GetParam().want[i].tls) << i;
  }
}

// A "#" hides text only up to the next comma: "#off,:2" still gives :2, and ":8000#main,:8001 #
// backup" gives both ports.
INSTANTIATE_TEST_SUITE_P(
    Table, Plan,
    ::testing::Values(
        PlanCase{"default", ":0", "", "", "", false, {{":0", false}}},
        PlanCase{"empty_is_80", "", "", "", "", false, {{":80", false}}},
        PlanCase{"two", ":8000,:8001", "", "", "", false, {{":8000", false}, {":8001", false}}},
        PlanCase{"trimmed_and_bare", " :8000 , 8001 ,", "", "", "", false, {{":8000", false}, {":8001", false}}},
        PlanCase{"empty_items_skipped", ",,:1,,", "", "", "", false, {{":1", false}}},
        PlanCase{
            "comment_dropped", ":8000#main,:8001 # backup", "", "", "", false, {{":8000", false}, {":8001", false}}},
        PlanCase{"only_comment_skipped", "#off,:2", "", "", "", false, {{":2", false}}},
        PlanCase{"host_kept",
                 "127.0.0.1:8080,[::1]:8081",
                 "",
                 "",
                 "",
                 false,
                 {{"127.0.0.1:8080", false}, {"[::1]:8081", false}}},
        // HTTPS needs both files; one alone leaves plain HTTP.
        PlanCase{"cert_only", ":8000", ":8443", "c.pem", "", false, {{":8000", false}}},
        PlanCase{"https_own_address", ":8000", ":8443", "c.pem", "k.pem", false, {{":8000", false}, {":8443", true}}},
        PlanCase{"https_takes_address", ":8000", "", "c.pem", "k.pem", false, {{":8000", true}}},
        PlanCase{"https_default_443", "", "", "c.pem", "k.pem", false, {{":443", true}}},
        PlanCase{"https_no_80_when_address_empty", "", ":8443", "c.pem", "k.pem", false, {{":8443", true}}},
        PlanCase{"tls_object", ":8000", "", "", "", true, {{":8000", true}}},
        PlanCase{"https_list", "", "8443, :8444", "c", "k", false, {{":8443", true}, {" :8444", true}}},
        PlanCase{"https_bare_number", "", "8443", "c", "k", false, {{":8443", true}}}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace vesk::http
