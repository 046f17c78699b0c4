/*
 * Checks the compile-time lookups that describe C++ types, which the OpenAPI schemas are built
 * from. SchemaOf describes a record with its name, package, optional route metadata and ordered
 * fields, and each field points to a type description. TypeSchemaOf gives that description for a
 * single type, leading to an element type for arrays and maps or back to the record schema for
 * records. Both hand out references to shared objects, so identity can be checked by address.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/schema.h"
#include "support/openapi_records.h"

namespace vesk::json {
namespace {

namespace fx = testing::openapi_records;

TEST(RecordSchemaTest, CarriesNamePackageMetaAndFieldsInOrder) {
  const RecordSchema& s = SchemaOf<fx::LoginReq>();
  EXPECT_EQ(s.name, "LoginReq");
  EXPECT_EQ(s.package, "vesk/api/v1/common");
  ASSERT_TRUE(s.meta.has_value());
  EXPECT_EQ(s.meta->path, "/login");
  EXPECT_EQ(s.meta->method, "get");
  EXPECT_EQ(s.meta->tags, "Login");
  EXPECT_EQ(s.meta->summary, "Demo");
  // Fatal, because the lines below index both fields. The order of the fields is part of what is
  // checked.
  ASSERT_EQ(s.fields.size(), 2u);
  EXPECT_EQ(s.fields[0].name, "Email");
  EXPECT_EQ(s.fields[0].json_name, "email");
  EXPECT_EQ(s.fields[0].tags.v, "required");
  EXPECT_EQ(s.fields[0].tags.dc, "email");
  EXPECT_EQ(s.fields[0].type->kind, TypeKind::String);
  EXPECT_EQ(s.fields[1].name, "Password");
  EXPECT_EQ(s.fields[1].json_name, "password");
}

// A record without route metadata yields an empty optional, and a record without members yields an
// empty field list. Neither is an error at this level; a missing path is refused later, when a
// route is added to a document.
TEST(RecordSchemaTest, RecordsWithoutMetaOrFieldsAreDescribedToo) {
  EXPECT_FALSE(SchemaOf<fx::LoginRes>().meta.has_value());
  const RecordSchema& chat = SchemaOf<fx::ChatReq>();
  EXPECT_TRUE(chat.fields.empty());
  ASSERT_TRUE(chat.meta.has_value());
  EXPECT_EQ(chat.meta->path, "/Websocket");
}

TEST(RecordSchemaTest, JsonNameFallsBackToTheMemberName) {
  const RecordSchema& s = SchemaOf<fx::KindsRes>();
  // Looks a field up by its C++ member name rather than its JSON name, and returns null when there
  // is none.
  auto find = [&](std::string_view name) -> const FieldSchema* {
    for (const FieldSchema& f : s.fields) {
      if (f.name == name) return &f;
    }
    return nullptr;
  };
  ASSERT_NE(find("Maybe"), nullptr);
  EXPECT_EQ(find("Maybe")->json_name, "maybe") << "options after the comma are not part of the name";
  ASSERT_NE(find("Shared"), nullptr);
  EXPECT_EQ(find("Shared")->json_name, "Shared");
  // An unexported member is still listed in the record schema and merely marked. It is dropped
  // later, when the OpenAPI properties are written.
  ASSERT_NE(find("hidden"), nullptr);
  EXPECT_FALSE(find("hidden")->exported());
  EXPECT_TRUE(find("Text")->exported());
}

TEST(RecordSchemaTest, TypeKindsFollowTheMemberTypes) {
  struct Case {
    const TypeSchema* type;
    TypeKind kind;
  };
  // Optionals, smart pointers and plain pointers take the kind of what they hold, so
  // std::optional<bool> is Boolean and int* is Integer. The table stores addresses, which requires
  // TypeSchemaOf to return references to objects that outlive the call.
  const Case cases[] = {
      {&TypeSchemaOf<std::string>(), TypeKind::String},
      {&TypeSchemaOf<std::string_view>(), TypeKind::String},
      {&TypeSchemaOf<const char*>(), TypeKind::String},
      {&TypeSchemaOf<int>(), TypeKind::Integer},
      {&TypeSchemaOf<std::uint64_t>(), TypeKind::Integer},
      {&TypeSchemaOf<float>(), TypeKind::Number},
      {&TypeSchemaOf<double>(), TypeKind::Number},
      {&TypeSchemaOf<bool>(), TypeKind::Boolean},
      {&TypeSchemaOf<Value>(), TypeKind::Any},
      {&TypeSchemaOf<std::nullptr_t>(), TypeKind::Any},
      {&TypeSchemaOf<std::optional<bool>>(), TypeKind::Boolean},
      {&TypeSchemaOf<std::unique_ptr<double>>(), TypeKind::Number},
      {&TypeSchemaOf<std::shared_ptr<const std::string>>(), TypeKind::String},
      {&TypeSchemaOf<int*>(), TypeKind::Integer},
      {&TypeSchemaOf<std::vector<int>>(), TypeKind::Array},
      {&TypeSchemaOf<Array>(), TypeKind::Array},
      {&TypeSchemaOf<std::map<std::string, bool>>(), TypeKind::Object},
      {&TypeSchemaOf<Object>(), TypeKind::Object},
      {&TypeSchemaOf<fx::Address>(), TypeKind::Record},
      {&TypeSchemaOf<std::optional<fx::Address>>(), TypeKind::Record},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].type->kind, cases[i].kind) << "case " << i;
  }
  // Elements are followed one level at a time: the outer vector's element is an Array, and that
  // array's element is Boolean.
  EXPECT_EQ(TypeSchemaOf<std::vector<std::vector<bool>>>().element->kind, TypeKind::Array);
  EXPECT_EQ(TypeSchemaOf<std::vector<std::vector<bool>>>().element->element->kind, TypeKind::Boolean);
  EXPECT_EQ((TypeSchemaOf<std::map<std::string, double>>().element->kind), TypeKind::Number);
  EXPECT_EQ(TypeSchemaOf<Array>().element->kind, TypeKind::Any);
  // Compares addresses: the record reached through the type description must be the very object
  // that SchemaOf returns, not an equal copy.
  EXPECT_EQ(&TypeSchemaOf<fx::Address>().record(), &SchemaOf<fx::Address>());
}

// The children field leads from Array to its element and from there back to the same Tree schema
// object. Because the cycle is closed by a reference, code that walks these schemas needs its own
// stop, such as noting which records it has already seen.
TEST(RecordSchemaTest, SelfReferenceResolvesWithoutRecursion) {
  const RecordSchema& tree = SchemaOf<fx::Tree>();
  ASSERT_EQ(tree.fields.size(), 2u);
  const TypeSchema* children = tree.fields[1].type;
  ASSERT_EQ(children->kind, TypeKind::Array);
  ASSERT_EQ(children->element->kind, TypeKind::Record);
  EXPECT_EQ(&children->element->record(), &tree);
}

}  // namespace
}  // namespace vesk::json
