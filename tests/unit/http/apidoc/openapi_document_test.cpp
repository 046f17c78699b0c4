/*
 * Builds OpenAPI documents from routes made of fixture request and response records, then compares
 * the resulting JSON with trees written out by hand. Routes go in either one at a time through
 * OpenApiBuilder::Add or as a list through BuildOpenApiDocument, and both report success with a
 * null error pointer. The helpers at the top build the JSON fragments that several expectations
 * share. Later tests cover the parts below the document: how a record becomes a named schema, how
 * member types are mapped, and how a rule is found in a validation string. Most tests start from a
 * fresh builder because Add accumulates paths and schemas.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "http/apidoc/openapi.h"
#include "http/apidoc/openapi_schema.h"
#include "json/writer.h"
#include "support/openapi_records.h"

namespace vesk::http {
namespace {

using json::Array;
using json::Object;
using json::Value;
namespace fx = testing::openapi_records;

// Expected schema of a string member that has a description. Members without one are written out
// by hand in the tests, since the builder then leaves the description member out.
Value StringSchema(std::string description) {
  return Object{{"type", "string"}, {"description", std::move(description)}};
}

// Expected responses object, with a single 200 entry that refers to the record by its dotted
// schema name. The description stays in although it is empty, because OpenAPI requires that member
// on a response.
Value Ok(std::string schema_name) {
  return Object{
      {"200",
       Object{{"description", ""},
              {"content", Object{{"application/json",
                                  Object{{"schema", Object{{"$ref", "#/components/schemas/" + schema_name}}}}}}}}}};
}

// Expected query parameter for a required string member with a description, such as email in
// LoginReq. Parameters of another type, place or shape do not fit this helper and are spelled out
// where they are needed.
Value QueryParam(std::string name, std::string description) {
  return Object{{"name", name},
                {"in", "query"},
                {"description", std::move(description)},
                {"required", true},
                {"schema", Object{{"type", "string"}}}};
}

// The paths here differ from those in the records' own metadata: LoginReq carries "/login" but is
// registered at "/test/login". The expected document is keyed by the registered path.
std::vector<OpenApiRoute> DefaultRoutes() {
  return {OpenApiRouteOf<fx::LoginReq, fx::LoginRes>("/test/login", "GET"),
          OpenApiRouteOf<fx::ChatReq, fx::LoginRes>("/websocket/Websocket", "GET")};
}

TEST(OpenApiDocumentTest, DescribesTheTwoDefaultRoutesMemberByMember) {
  Value doc;
  ASSERT_EQ(BuildOpenApiDocument(DefaultRoutes(), doc), nullptr);

  const std::string res = "vesk.api.v1.common.LoginRes";
  // LoginReq is filed under schemas although its get operation spreads the members into query
  // parameters and holds no $ref to it. ChatReq has no members, so its operation has no parameters
  // and its schema has an empty properties object. The data member of LoginRes accepts any value
  // and so has a description but no type.
  Value expected = Object{
      {"openapi", "3.0.0"},
      {"info", Object{{"title", ""}, {"version", ""}}},
      {"paths",
       Object{
           {"/test/login", Object{{"get", Object{{"tags", Array{"Login"}},
                                                 {"summary", "Demo"},
                                                 {"parameters", Array{QueryParam("email", "email"),
                                                                      QueryParam("password", "password")}},
                                                 {"responses", Ok(res)}}}}},
           {"/websocket/Websocket",
            Object{{"get", Object{{"tags", Array{"Chat"}}, {"summary", "WebsocketDemo"}, {"responses", Ok(res)}}}}},
       }},
      {"components", Object{{"schemas",
                             Object{
                                 {"vesk.api.v1.common.LoginReq",
                                  Object{{"type", "object"},
                                         {"properties", Object{{"email", StringSchema("email")},
                                                               {"password", StringSchema("password")}}},
                                         {"required", Array{"email", "password"}}}},
                                 {"vesk.api.v1.common.LoginRes",
                                  Object{{"type", "object"},
                                         {"properties", Object{{"message", StringSchema("消息")},
                                                               {"data", Object{{"description", "结果"}}}}}}},
                                 {"vesk.api.v1.common.ChatReq", Object{{"type", "object"}, {"properties", Object{}}}},
                             }}}},
  };
  // Both sides go through the same writer, so a mismatch is reported as two JSON texts rather than
  // as two value trees.
  EXPECT_EQ(json::to_json(doc), json::to_json(expected));

  // The same through the builder, as compact JSON text.
  OpenApiBuilder b;
  // The loop keeps the temporary vector alive until it ends. Each Add extends the same document,
  // so after both routes the builder must hold what the one-call form produced.
  for (const OpenApiRoute& r : DefaultRoutes()) ASSERT_EQ(b.Add(r), nullptr);
  EXPECT_EQ(b.json(), json::to_json(expected));
}

// Absence is checked by find returning null, so a member that is present but empty would fail here
// too.
TEST(OpenApiDocumentTest, GetOperationsCarryNoRequestBodyOperationIdOrSecurity) {
  Value doc;
  ASSERT_EQ(BuildOpenApiDocument(DefaultRoutes(), doc), nullptr);
  for (const char* path : {"/test/login", "/websocket/Websocket"}) {
    const Value* op = doc.find("paths")->find(path)->find("get");
    ASSERT_NE(op, nullptr) << path;
    EXPECT_EQ(op->find("requestBody"), nullptr) << path;
    EXPECT_EQ(op->find("operationId"), nullptr) << path;
    EXPECT_EQ(op->find("security"), nullptr) << path;
  }
  // ChatReq has no members and the path has no placeholder, so the parameters member is dropped
  // instead of being written as an empty array.
  EXPECT_EQ(doc.find("paths")->find("/websocket/Websocket")->find("get")->find("parameters"), nullptr);
}

// One Add with the method "ALL", in any of three letter cases, must produce nine operations under
// the one path. They share tags, summary and responses, and differ in how the request record is
// carried: get takes it as query parameters, the other eight as a JSON body.
TEST(OpenApiDocumentTest, AllMethodsRouteIsAddedOncePerMethod) {
  for (const char* all : {"ALL", "all", "All"}) {
    OpenApiBuilder b;
    ASSERT_EQ(b.Add(OpenApiRouteOf<fx::LoginReq, fx::LoginRes>("/any", all)), nullptr) << all;
    const Object& item = b.document().find("paths")->find("/any")->as_object();
    // Collecting the keys in a set makes the comparison independent of the order in which the
    // operations were added.
    std::set<std::string> keys;
    for (const auto& [k, v] : item) keys.insert(k);
    // OpenAPI 3.0 has no member for CONNECT; it goes under an extension member.
    EXPECT_EQ(keys,
              (std::set<std::string>{"get", "put", "post", "delete", "patch", "head", "x-connect", "options", "trace"}))
        << all;

    for (const auto& [method, op] : item) {
      SCOPED_TRACE(method);
      EXPECT_EQ(*op.find("tags"), Value(Array{"Login"}));
      EXPECT_EQ(*op.find("summary"), Value("Demo"));
      EXPECT_EQ(*op.find("responses"), Ok("vesk.api.v1.common.LoginRes"));
      // LoginReq has two members, email and password, which gives two query parameters for get and
      // no body.
      if (method == "get") {
        EXPECT_EQ(op.find("parameters")->as_array().size(), 2u);
        EXPECT_EQ(op.find("requestBody"), nullptr);
      } else {
        // Without a path placeholder every parameter travels in the body.
        EXPECT_EQ(op.find("parameters"), nullptr);
        // The body refers to the filed LoginReq schema instead of repeating its members, and it is
        // the same under each of the eight methods, including delete, head and trace.
        Value body = Object{
            {"content", Object{{"application/json", Object{{"schema", Object{{"$ref",
                                                                              "#/components/schemas/"
                                                                              "vesk.api.v1.common.LoginReq"}}}}}}}};
        // A missing body has to stop the test here, because the next line dereferences the
        // pointer.
        ASSERT_NE(op.find("requestBody"), nullptr);
        EXPECT_EQ(*op.find("requestBody"), body);
      }
    }
  }
}

// The method is matched without regard to letter case or surrounding spaces, so "Post" is filed as
// post and " get " as get. CONNECT again goes under x-connect.
TEST(OpenApiDocumentTest, SingleMethodsTakeTheirLowerCaseMember) {
  struct Case {
    const char* method;
    const char* key;
  };
  for (Case c : {Case{"GET", "get"}, Case{"get", "get"}, Case{"Post", "post"}, Case{"DELETE", "delete"},
                 Case{"patch", "patch"}, Case{"HEAD", "head"}, Case{"OPTIONS", "options"}, Case{"TRACE", "trace"},
                 Case{"PUT", "put"}, Case{"CONNECT", "x-connect"}, Case{" get ", "get"}}) {
    OpenApiBuilder b;
    ASSERT_EQ(b.Add(OpenApiRouteOf<fx::ChatReq, fx::LoginRes>("/one", c.method)), nullptr) << c.method;
    const Object& item = b.document().find("paths")->find("/one")->as_object();
    // The size check must be fatal: begin() on the next line may be dereferenced only when the
    // item is not empty.
    ASSERT_EQ(item.size(), 1u) << c.method;
    EXPECT_EQ(item.begin()->first, c.key) << c.method;
  }
}

// The second Add must extend the path item that the first one created. Replacing it would leave
// one operation instead of two.
TEST(OpenApiDocumentTest, RoutesOfOnePathShareOnePathItem) {
  OpenApiBuilder b;
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::LoginReq, fx::LoginRes>("/test/login", "GET")), nullptr);
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::LoginReq, fx::LoginRes>("/test/login", "POST")), nullptr);
  const Object& item = b.document().find("paths")->find("/test/login")->as_object();
  EXPECT_EQ(item.size(), 2u);
  EXPECT_NE(item.find("get"), item.end());
  EXPECT_NE(item.find("post"), item.end());
}

// One route that Add must refuse. The what text also becomes the test's name, so it has to be
// unique in the table, and text is the complete error message, compared exactly.
struct RefusedCase {
  const char* what;
  OpenApiRoute route;
  const char* text;
};

class OpenApiRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// Runs once per table row and checks both entry points: the builder must keep its earlier state,
// and the whole-document function must not write to its output.
TEST_P(OpenApiRefusedTest, FailsWithAClearErrorAndLeavesTheDocumentAsItWas) {
  const RefusedCase& c = GetParam();
  OpenApiBuilder b;
  // A good route goes in first so that there is content to damage. The unknown-method and
  // empty-method rows reuse the same path, so a refused route that left a trace in the existing
  // path item would show up in the comparison.
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::LoginReq, fx::LoginRes>("/test/login", "GET")), nullptr);
  const std::string before = b.json();

  errors::ErrorPtr err = b.Add(c.route);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), c.text);
  EXPECT_NE(err->stack(), nullptr) << "the error carries the stack the fatal line shows";
  EXPECT_EQ(b.json(), before);

  // The whole-document form stops at the same route and leaves its output alone.
  Value doc = "untouched";
  // The first route is valid, so the failure comes after part of the document could already have
  // been built. The unchanged marker shows that a partial result is not handed out.
  std::vector<OpenApiRoute> routes{OpenApiRouteOf<fx::ChatReq, fx::LoginRes>("/ok", "GET"), c.route};
  errors::ErrorPtr whole = BuildOpenApiDocument(routes, doc);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->text(), c.text);
  EXPECT_EQ(doc, Value("untouched"));
}

// Starts from a complete route and clears just the request record, so that the missing record is
// the one thing left to refuse.
OpenApiRoute WithoutRequest() {
  OpenApiRoute r = OpenApiRouteOf<fx::LoginReq, fx::LoginRes>("/plain", "GET");
  r.request = nullptr;
  return r;
}

// A record with no metadata at all, such as LoginRes, gets the same "has no path" message as a
// record whose metadata lacks the path. The messages quote the route's method and path as they
// were given, which is why the empty method leaves a leading space in " /test/login".
INSTANTIATE_TEST_SUITE_P(
    Table, OpenApiRefusedTest,
    ::testing::Values(
        RefusedCase{"no path", OpenApiRouteOf<fx::NoPathReq, fx::LoginRes>("/test/x", "GET"),
                    "cannot describe route \"GET /test/x\": request record \"vesk.test.NoPathReq\" has no path in "
                    "its route metadata"},
        RefusedCase{"no method", OpenApiRouteOf<fx::NoMethodReq, fx::LoginRes>("/test/x", "GET"),
                    "cannot describe route \"GET /test/x\": request record \"vesk.test.NoMethodReq\" has no method "
                    "in its route metadata"},
        RefusedCase{"no route metadata", OpenApiRouteOf<fx::LoginRes, fx::LoginRes>("/test/res", "GET"),
                    "cannot describe route \"GET /test/res\": request record \"vesk.api.v1.common.LoginRes\" has no "
                    "path in its route metadata"},
        RefusedCase{"no request record", WithoutRequest(),
                    "cannot describe route \"GET /plain\": it has no request record"},
        RefusedCase{"unknown method", OpenApiRouteOf<fx::LoginReq, fx::LoginRes>("/test/login", "FETCH"),
                    "cannot describe route \"FETCH /test/login\": unknown method \"FETCH\""},
        RefusedCase{"empty method", OpenApiRouteOf<fx::LoginReq, fx::LoginRes>("/test/login", ""),
                    "cannot describe route \" /test/login\": unknown method \"\""},
        RefusedCase{"relative path", OpenApiRouteOf<fx::LoginReq, fx::LoginRes>("test/login", "GET"),
                    "cannot describe route \"GET test/login\": its path does not begin with '/'"}),
    [](const auto& param_info) {
      // GoogleTest does not accept spaces in parameterized test names, so "no path" becomes
      // "no_path".
      std::string n = param_info.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

// Parameters named by the path are declared as path parameters, here id and name. The member title
// matches no placeholder and stays a query parameter, listed after them. OpenAPI demands required:
// true for a path parameter.
TEST(OpenApiDocumentTest, PathPlaceholdersBecomeRequiredPathParameters) {
  OpenApiBuilder b;
  // "{id}" and ":name" both name placeholders; ":name" is written in the document's "{name}" form.
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::ItemReq, fx::LoginRes>("/item/{id}/:name", "GET")), nullptr);
  // The lookup uses the rewritten key: "/item/{id}/:name" is filed as "/item/{id}/{name}", and the
  // form it was registered with is not a key.
  const Value* item = b.document().find("paths")->find("/item/{id}/{name}");
  ASSERT_NE(item, nullptr) << b.json();
  Value expected = Array{
      Object{{"name", "id"},
             {"in", "path"},
             {"description", "item id"},
             {"required", true},
             {"schema", Object{{"type", "integer"}}}},
      Object{{"name", "name"}, {"in", "path"}, {"required", true}, {"schema", Object{{"type", "string"}}}},
      Object{{"name", "title"}, {"in", "query"}, {"required", true}, {"schema", Object{{"type", "string"}}}},
  };
  EXPECT_EQ(*item->find("get")->find("parameters"), expected);
}

// For a method with a body, a member matched by a placeholder stays a path parameter, while the
// body refers to the whole ItemReq record. The get form's title query parameter therefore
// disappears from the parameters list.
TEST(OpenApiDocumentTest, OtherMethodsKeepPathParametersAndSendTheRestInTheBody) {
  OpenApiBuilder b;
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::ItemReq, fx::LoginRes>("/item/:id", "POST")), nullptr);
  const Value* op = b.document().find("paths")->find("/item/{id}")->find("post");
  ASSERT_NE(op, nullptr) << b.json();
  Value params = Array{Object{{"name", "id"},
                              {"in", "path"},
                              {"description", "item id"},
                              {"required", true},
                              {"schema", Object{{"type", "integer"}}}}};
  EXPECT_EQ(*op->find("parameters"), params);
  EXPECT_EQ(*op->find("requestBody")->find("content")->find("application/json")->find("schema"),
            Value(Object{{"$ref", "#/components/schemas/vesk.test.ItemReq"}}));
  // Comma-separated tags become separate tags; an empty summary is left out.
  EXPECT_EQ(*op->find("tags"), Value(Array{"Items", "Admin"}));
  EXPECT_EQ(op->find("summary"), nullptr);
}

// ChatReq has no member that could supply a type or description for dir, so the parameter falls
// back to a plain required string. It cannot be left out, because OpenAPI requires each
// placeholder in a path to be declared.
TEST(OpenApiDocumentTest, PlaceholderWithoutAMemberIsStillDeclared) {
  OpenApiBuilder b;
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::ChatReq, fx::LoginRes>("/files/{dir}/list", "GET")), nullptr);
  const Value* op = b.document().find("paths")->find("/files/{dir}/list")->find("get");
  ASSERT_NE(op, nullptr);
  Value expected =
      Array{Object{{"name", "dir"}, {"in", "path"}, {"required", true}, {"schema", Object{{"type", "string"}}}}};
  EXPECT_EQ(*op->find("parameters"), expected);
}

TEST(OpenApiDocumentTest, PathsWithoutPlaceholdersKeepTheirText) {
  // A ':' inside a segment and an unclosed or empty '{' are literal text.
  for (const char* p : {"/a:b", "/x/{", "/x/{}", "/ratio/1:2/", "/"}) {
    OpenApiBuilder b;
    ASSERT_EQ(b.Add(OpenApiRouteOf<fx::ChatReq, fx::LoginRes>(p, "GET")), nullptr) << p;
    EXPECT_NE(b.document().find("paths")->find(p), nullptr) << p << " " << b.json();
    // ChatReq has no members, so a parameter could appear here only if part of the path had been
    // misread as a placeholder.
    EXPECT_EQ(b.document().find("paths")->find(p)->find("get")->find("parameters"), nullptr) << p;
  }
}

// The two routes share ChatReq, KindsRes uses Address in two members, and Tree contains a list of
// itself. Each record must still end up as a single entry, with the uses pointing to it by
// reference.
TEST(OpenApiDocumentTest, NestedAndSelfReferringRecordsAreFiledOnce) {
  OpenApiBuilder b;
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::ChatReq, fx::KindsRes>("/kinds", "GET")), nullptr);
  ASSERT_EQ(b.Add(OpenApiRouteOf<fx::ChatReq, fx::Tree>("/tree", "GET")), nullptr);
  const Object& schemas = b.document().find("components")->find("schemas")->as_object();
  std::set<std::string> names;
  for (const auto& [k, v] : schemas) names.insert(k);
  EXPECT_EQ(names, (std::set<std::string>{"vesk.api.v1.common.ChatReq", "vesk.test.KindsRes", "vesk.test.Address",
                                          "vesk.test.Tree"}));
  // The children items point back to Tree by $ref. Expanding the record in place would never end.
  Value tree = Object{{"type", "object"},
                      {"properties", Object{{"label", Object{{"type", "string"}}},
                                            {"children", Object{{"type", "array"},
                                                                {"items", Object{{"$ref",
                                                                                  "#/components/schemas/"
                                                                                  "vesk.test.Tree"}}}}}}}};
  EXPECT_EQ(schemas.at("vesk.test.Tree"), tree);
  Value address = Object{
      {"type", "object"}, {"properties", Object{{"city", Object{{"type", "string"}}}}}, {"required", Array{"city"}}};
  EXPECT_EQ(schemas.at("vesk.test.Address"), address);
}

// Calls AddRecordSchema directly on an empty object, without a route. It returns the name under
// which it filed the record, and that name is used to look up the result.
TEST(OpenApiDocumentTest, MemberTypesMapToTheirSchemas) {
  Object schemas;
  std::string name = AddRecordSchema(json::SchemaOf<fx::KindsRes>(), schemas);
  ASSERT_EQ(name, "vesk.test.KindsRes");
  // This refers into schemas, which must not be changed while the checks below still use it.
  const Value& props = *schemas.at(name).find("properties");
  const std::string address_ref = "#/components/schemas/vesk.test.Address";
  struct Case {
    const char* member;
    Value schema;
  };
  // Rows are keyed by JSON name. The empty schema for anything accepts every value, and in extra
  // it does the same for the values of the map.
  const Case cases[] = {
      {"text", Object{{"type", "string"}}},
      {"count", Object{{"type", "integer"}}},
      {"small", Object{{"type", "integer"}}},
      {"ratio", Object{{"type", "number"}}},
      {"flag", Object{{"type", "boolean"}}},
      {"names", Object{{"type", "array"}, {"items", Object{{"type", "string"}}}}},
      {"scores", Object{{"type", "object"}, {"additionalProperties", Object{{"type", "integer"}}}}},
      {"maybe", Object{{"type", "integer"}}},
      {"Shared", Object{{"type", "string"}}},
      // A described reference is wrapped, since a reference takes no siblings.
      {"home", Object{{"allOf", Array{Object{{"$ref", address_ref}}}}, {"description", "where"}}},
      {"others", Object{{"type", "array"}, {"items", Object{{"$ref", address_ref}}}}},
      {"extra", Object{{"type", "object"}, {"additionalProperties", Object{}}}},
      {"anything", Object{}},
  };
  for (const Case& c : cases) {
    const Value* got = props.find(c.member);
    ASSERT_NE(got, nullptr) << c.member;
    EXPECT_EQ(json::to_json(*got), json::to_json(c.schema)) << c.member;
  }
  // Each of the 13 rows was found above, so equal sizes mean that the record contributed no
  // further property.
  EXPECT_EQ(props.as_object().size(), std::size(cases)) << "unexported members are left out";
  EXPECT_EQ(props.find("hidden"), nullptr);
  // With no required member the list is left out entirely, since an empty required array is not
  // valid in OpenAPI 3.0.
  EXPECT_EQ(schemas.at(name).find("required"), nullptr) << "no member is required";
}

struct NameCase {
  std::string_view package;
  std::string_view name;
  std::string expected;
};

class OpenApiSchemaNameTest : public ::testing::TestWithParam<NameCase> {};

// The reference must be the same name behind the fixed components prefix. If the two functions
// disagreed, the references in a document would point to schemas that are not there.
TEST_P(OpenApiSchemaNameTest, JoinsPackageAndNameWithDots) {
  json::RecordSchema r;
  r.package = GetParam().package;
  r.name = GetParam().name;
  EXPECT_EQ(OpenApiSchemaName(r), GetParam().expected);
  EXPECT_EQ(OpenApiSchemaRef(r), "#/components/schemas/" + GetParam().expected);
}

// Slashes in the package become dots, while spaces and braces are dropped: "vesk/my pkg" with
// "Anon{ }" gives "vesk.mypkg.Anon". An empty package adds no leading dot, so "Solo" stays as it
// is.
INSTANTIATE_TEST_SUITE_P(Table, OpenApiSchemaNameTest,
                         ::testing::Values(NameCase{"vesk/api/v1/common", "LoginReq", "vesk.api.v1.common.LoginReq"},
                                           NameCase{"vesk/api/v1/common", "LoginRes", "vesk.api.v1.common.LoginRes"},
                                           NameCase{"vesk/api/v1/common", "ChatReq", "vesk.api.v1.common.ChatReq"},
                                           NameCase{"", "Solo", "Solo"},
                                           NameCase{"vesk/my pkg", "Anon{ }", "vesk.mypkg.Anon"},
                                           NameCase{"a/b", "{x y}", "a.b.xy"}));

TEST(OpenApiDocumentTest, RequiredRuleIsFoundAmongOtherRules) {
  struct Case {
    std::string_view rules;
    bool required;
  };
  // Rules are separated by '|', a rule's arguments follow ':', and a custom message follows '#'.
  // The name in front must match as a whole after trimming, so "required:" counts while
  // "requiredx" and "required-with:email" do not. In "length:1,9#required is only a message here"
  // the word belongs to the message and is ignored.
  for (Case c : {Case{"required", true}, Case{"required|length:6,30", true}, Case{"length:6,30|required", true},
                 Case{" required ", true}, Case{"required#must be given", true},
                 Case{"length:1,9#required is only a message here", false}, Case{"required-with:email", false},
                 Case{"required_if:x,1", false}, Case{"", false}, Case{"|", false}, Case{"requiredx", false},
                 Case{"required:", true}}) {
    EXPECT_EQ(HasValidationRule(c.rules, "required"), c.required) << c.rules;
  }
}

}  // namespace
}  // namespace vesk::http
