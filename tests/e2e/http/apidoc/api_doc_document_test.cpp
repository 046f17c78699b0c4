// The API document as the real server serves it: its members for the application's routes, its route
// in the route table, its answer to every method, and a real OpenAPI validator's verdict on it.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/readers.h"
#include "json/value.h"
#include "json/writer.h"
#include "support/api_doc_server.h"
#include "support/find_program.h"

namespace vesk::testing {
namespace {

using json::Array;
using json::Object;
using json::Value;

// One server configuration that the whole suite runs against. The fixture starts a server from
// `config`, and the tests request `document_path`. That path must repeat the openapiPath written
// inside `config`, because nothing derives one from the other.
struct DocumentSetup {
  std::string name;
  std::string config;
  std::string document_path;
};
// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// struct. Failure messages then show the setup's name.
void PrintTo(const DocumentSetup& c, std::ostream* os) { *os << c.name; }

// The second setup turns the viewer on and puts the document one directory deeper, so the same
// expectations must hold in both cases.
const DocumentSetup kSetups[] = {
    {"only_document", "server:\n  openapiPath: /api.json\n", "/api.json"},
    {"with_viewer", "server:\n  openapiPath: /docs/openapi.json\n  swaggerPath: /swagger\n", "/docs/openapi.json"},
};

// Returns a value even when parsing fails: ASSERT_* needs a void function, so the error is
// recorded as a non-fatal failure and the test goes on. Callers must check the result's type
// before reading members.
Value Parse(const std::string& text) {
  Value v;
  if (auto err = config::ReadJson(text, v)) ADD_FAILURE() << "not JSON: " << err->text() << "\n" << text;
  return v;
}

// What the 200 response of both operations holds: the bare result record, not the envelope.
Value ResultResponse() {
  // The adjacent literals join into one reference,
  // "#/components/schemas/vesk.api.v1.common.LoginRes", which names a schema that the document
  // test also expects under components.
  return Object{
      {"200",
       Object{{"description", ""},
              {"content", Object{{"application/json", Object{{"schema", Object{{"$ref",
                                                                                "#/components/schemas/"
                                                                                "vesk.api.v1.common.LoginRes"}}}}}}}}}};
}

// The description repeats the name, and each parameter is a required string. A parameter that
// differs in any of these needs its own expected object.
Value QueryParameter(const std::string& name) {
  return Object{{"name", name},
                {"in", "query"},
                {"description", name},
                {"required", true},
                {"schema", Object{{"type", "string"}}}};
}

// Each test gets its own server process setup, configured by the current parameter.
class OpenApiDocumentServed : public ::testing::TestWithParam<DocumentSetup> {
 protected:
  void SetUp() override {
    server_ = std::make_unique<ApiDocServer>(GetParam().config);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use `server_`
    // without checking that it started.
    ASSERT_TRUE(server_->Start()) << server_->process().Stdout() << server_->process().Stderr();
  }
  HttpResponse Get(const std::string& target) { return HttpRequest(server_->port(), "GET", target); }

  std::unique_ptr<ApiDocServer> server_;
};

// Compares the served document with objects built by hand. Going through to_json makes a mismatch
// show both sides as JSON text.
TEST_P(OpenApiDocumentServed, EveryMemberForTheApplicationRoutes) {
  HttpResponse r = Get(GetParam().document_path);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  Value doc = Parse(r.body);
  ASSERT_TRUE(doc.is_object()) << r.body;
  // The chat route is optional. The route table decides whether its path, operation and schema are
  // expected, so the document has to agree with the table either way.
  const bool chat = server_->lists_route(kChatRoute);

  EXPECT_EQ(*doc.find("openapi"), Value("3.0.0"));
  // No title and no version set.
  const Value* info = doc.find("info");
  ASSERT_NE(info, nullptr) << r.body;
  ASSERT_TRUE(info->is_object());
  // Both forms of "not set" pass: the member may be missing or hold an empty string.
  for (const char* member : {"title", "version"}) {
    if (const Value* v = info->find(member)) {
      EXPECT_EQ(*v, Value("")) << member;
    }
  }
  // Nothing at the top level beyond what the document states.
  for (const auto& [key, value] : doc.as_object()) {
    EXPECT_TRUE(key == "openapi" || key == "info" || key == "paths" || key == "components") << key;
  }

  // One path per application route of the route table; the document's own route is not described.
  const Value* paths = doc.find("paths");
  ASSERT_NE(paths, nullptr);
  // Comparing sets ignores the order of the paths but catches a missing one as well as an extra
  // one, such as the document describing its own route.
  std::set<std::string> described;
  for (const auto& [path, item] : paths->as_object()) described.insert(path);
  std::set<std::string> expected_paths{"/test/login"};
  if (chat) expected_paths.insert(std::string(kChatRoute));
  EXPECT_EQ(described, expected_paths) << r.body;

  Value login = Object{{"get", Object{{"tags", Array{"Login"}},
                                      {"summary", "Demo"},
                                      {"parameters", Array{QueryParameter("email"), QueryParameter("password")}},
                                      {"responses", ResultResponse()}}}};
  EXPECT_EQ(json::to_json(*paths->find("/test/login")), json::to_json(login));
  if (chat) {
    // No parameters member, no request body, no operationId, no security.
    Value websocket =
        Object{{"get", Object{{"tags", Array{"Chat"}}, {"summary", "WebsocketDemo"}, {"responses", ResultResponse()}}}};
    EXPECT_EQ(json::to_json(*paths->find(kChatRoute)), json::to_json(websocket));
  }

  const Value* schemas = doc.at_path("components.schemas");
  ASSERT_NE(schemas, nullptr) << r.body;
  std::set<std::string> names;
  for (const auto& [name, schema] : schemas->as_object()) names.insert(name);
  // The request records are expected here although no operation refers to them: the login
  // parameters are written out inline, and the chat operation has none.
  std::set<std::string> expected_names{"vesk.api.v1.common.LoginReq", "vesk.api.v1.common.LoginRes"};
  if (chat) expected_names.insert("vesk.api.v1.common.ChatReq");
  EXPECT_EQ(names, expected_names) << r.body;

  Value login_req =
      Object{{"type", "object"},
             {"properties", Object{{"email", Object{{"type", "string"}, {"description", "email"}}},
                                   {"password", Object{{"type", "string"}, {"description", "password"}}}}},
             {"required", Array{"email", "password"}}};
  EXPECT_EQ(json::to_json(*schemas->find("vesk.api.v1.common.LoginReq")), json::to_json(login_req));

  const Value* login_res = schemas->find("vesk.api.v1.common.LoginRes");
  ASSERT_NE(login_res, nullptr);
  EXPECT_EQ(*login_res->find("type"), Value("object"));
  EXPECT_EQ(login_res->find("required"), nullptr) << "neither result member is required";
  const Value* res_props = login_res->find("properties");
  ASSERT_NE(res_props, nullptr);
  // The size check together with the lookups of `message` and `data` below pins the members to
  // exactly those two.
  EXPECT_EQ(res_props->as_object().size(), 2u);
  EXPECT_EQ(json::to_json(*res_props->find("message")),
            json::to_json(Value(Object{{"type", "string"}, {"description", "消息"}})));
  // `data` holds any value: it is described without a fixed type.
  const Value* data = res_props->find("data");
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->is_object());
  EXPECT_EQ(data->find("type"), nullptr) << json::to_json(*data);

  if (chat) {
    const Value* chat_req = schemas->find("vesk.api.v1.common.ChatReq");
    EXPECT_EQ(*chat_req->find("type"), Value("object"));
    // A record without members may leave out `properties` or give it as an empty object.
    if (const Value* props = chat_req->find("properties")) {
      EXPECT_TRUE(props->as_object().empty());
    }
    EXPECT_EQ(chat_req->find("required"), nullptr);
  }
}

TEST_P(OpenApiDocumentServed, DocumentRouteIsListedForEveryMethodWithoutMiddleware) {
  const RouteTable& table = server_->route_table();
  // The lookup may find no row, so the assertion must come before `*row` is used.
  auto row = table.Row(GetParam().document_path);
  ASSERT_TRUE(row) << server_->startup_output();
  // One row stands for every method, which the next test confirms by sending the requests.
  EXPECT_EQ(table.Cell(*row, "METHOD"), "ALL");
  EXPECT_EQ(table.Cell(*row, "ADDRESS"), ":" + std::to_string(server_->port()));
  EXPECT_FALSE(table.Cell(*row, "HANDLER").empty());
  EXPECT_EQ(table.Cell(*row, "MIDDLEWARE"), "");
  // The application's routes keep their envelope middleware.
  EXPECT_NE(table.Cell("/test/login", "MIDDLEWARE"), "");
}

// Takes a plain GET as the reference and holds the other methods and spellings of the target to
// the same status, type and bytes.
TEST_P(OpenApiDocumentServed, EveryMethodGetsTheSameDocument) {
  const std::string& path = GetParam().document_path;
  HttpResponse reference = Get(path);
  ASSERT_EQ(reference.status, 200);
  ASSERT_FALSE(reference.body.empty());

  struct Ask {
    std::string method;
    std::string target;
    std::string body;
  };
  // The targets include trailing slashes and a query with the malformed escape "%zz". None of them
  // may change the answer.
  for (const Ask& a :
       {Ask{"POST", path, "{\"code\":1}"}, Ask{"PUT", path, ""}, Ask{"DELETE", path, ""}, Ask{"PATCH", path, "x=1"},
        Ask{"OPTIONS", path, ""}, Ask{"TRACE", path, ""}, Ask{"CONNECT", path, ""}, Ask{"GET", path + "/", ""},
        Ask{"GET", path + "?email=a&x=%zz", ""}, Ask{"GET", path + "//", ""}}) {
    std::vector<std::pair<std::string, std::string>> headers;
    // The PATCH body "x=1" is also labelled as JSON, which it is not, so a handler that insisted
    // on a parsable body would fail here.
    if (!a.body.empty()) headers.emplace_back("Content-Type", "application/json");
    HttpResponse r = HttpRequest(server_->port(), a.method, a.target, headers, a.body);
    EXPECT_EQ(r.status, 200) << a.method << " " << a.target << "\n" << r.raw;
    EXPECT_EQ(r.Header("Content-Type"), "application/json") << a.method << " " << a.target;
    // Byte for byte the document built at start-up: no envelope around it.
    EXPECT_EQ(r.body, reference.body) << a.method << " " << a.target;
  }

  HttpResponse head = HttpRequest(server_->port(), "HEAD", path);
  EXPECT_EQ(head.status, 200) << head.raw;
  EXPECT_EQ(head.body, "");
  // HEAD sends no body but must announce the length a GET would have: the size of the reference
  // document.
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(reference.body.size()));
}

TEST_P(OpenApiDocumentServed, OtherPathsAreNotTheDocument) {
  const std::string& path = GetParam().document_path;
  std::string upper = path;
  // std::toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Routes match their path exactly and with its case.
  for (const std::string& target : {upper, path + "x", path + "/more", path.substr(0, path.size() - 1)}) {
    HttpResponse r = Get(target);
    EXPECT_EQ(r.status, 404) << target << "\n" << r.raw;
    EXPECT_EQ(r.body, "Not Found") << target;
  }
}

// Hands the served bytes to a separate validator script run by node, so this verdict does not
// depend on the JSON reader used in Parse. Without node on the path the test is skipped, not
// failed.
TEST_P(OpenApiDocumentServed, PassesARealOpenApiValidator) {
  auto node = FindOnPath("node");
  if (!node) GTEST_SKIP() << "node is not installed, so the OpenAPI validator cannot run";
  HttpResponse r = Get(GetParam().document_path);
  ASSERT_EQ(r.status, 200);
  TempDir dir;
  // The script takes a file name as its argument, so the body is written to disk first.
  std::filesystem::path file = dir.Write("served.json", r.body);
  ProcessOptions o;
  o.binary = *node;
  o.args = {std::string(VESK_TESTS_DIR) + "/tools/validate_openapi.js", file.string()};
  RunResult v = RunToEnd(o, std::chrono::seconds(60));
  EXPECT_EQ(v.status, 0) << v.out << v.err << "\n" << r.body;
  // The exact output is required besides exit status 0, so a script that ended quietly without
  // giving a verdict would not pass.
  EXPECT_EQ(v.out, "valid\n") << v.err;
}

// Runs the five tests once per setup, ten in all. The setup's name becomes the test's suffix, as
// in ".../only_document", so names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Setups, OpenApiDocumentServed, ::testing::ValuesIn(kSetups),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace vesk::testing
