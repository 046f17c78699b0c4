/*
 * Converts record and type descriptions into JSON schemas, collecting the records in one shared
 * `schemas` object. AddRecordSchema and TypeSchemaValue call each other: a record walks the types
 * of its exported members, and a member that is a record files that record and becomes a reference
 * to it. References and filed entries both take their names from OpenApiSchemaName, which is what
 * makes them meet.
 */
#include "http/apidoc/openapi_schema.h"

#include <utility>

#include "text/ascii.h"

namespace vesk::http {
namespace {

// References resolve only while OpenApiBuilder keeps `schemas` at this place in the document.
constexpr std::string_view kSchemaRefPrefix = "#/components/schemas/";

json::Value RefTo(const std::string& name) { return json::Object{{"$ref", std::string(kSchemaRefPrefix) + name}}; }

// A member's schema: its type's schema with the member's description. A reference cannot carry
// siblings in OpenAPI 3.0, so a described reference is wrapped in allOf.
json::Value MemberSchema(const json::FieldSchema& field, json::Object& schemas) {
  json::Value schema = TypeSchemaValue(*field.type, schemas);
  if (field.tags.dc.empty()) return schema;
  // A described record member becomes an allOf list holding the reference, with the description
  // beside it. An inline schema such as a string just gains the description.
  if (schema.find("$ref") != nullptr) {
    schema = json::Object{{"allOf", json::Array{std::move(schema)}}};
  }
  schema.as_object()["description"] = std::string(field.tags.dc);
  return schema;
}

}  // namespace

std::string OpenApiSchemaName(const json::RecordSchema& record) {
  std::string raw;
  if (!record.package.empty()) {
    raw.append(record.package);
    raw += '.';
  }
  raw.append(record.name);
  std::string name;
  name.reserve(raw.size());
  // A '/' left in the name would be read as a further step of the "$ref" pointer.
  for (char c : raw) {
    if (c == ' ' || c == '{' || c == '}') continue;
    name += c == '/' ? '.' : c;
  }
  return name;
}

std::string OpenApiSchemaRef(const json::RecordSchema& record) {
  return std::string(kSchemaRefPrefix) + OpenApiSchemaName(record);
}

bool HasValidationRule(std::string_view rules, std::string_view name) {
  rules = rules.substr(0, rules.find('#'));  // custom messages follow the '#'
  while (true) {
    std::size_t bar = rules.find('|');
    // In "required|length:6,30" the second piece is cut at its ':' to "length". Whole names are
    // compared, so a longer rule name that merely starts with "required" does not count as
    // "required".
    std::string_view rule = rules.substr(0, bar);
    if (text::TrimSpaceTab(rule.substr(0, rule.find(':'))) == name) return true;
    if (bar == std::string_view::npos) return false;
    rules.remove_prefix(bar + 1);
  }
}

// The two tags are not merged: a non-empty `v` hides `valid` entirely.
std::string_view ValidationRules(const json::FieldSchema& field) {
  return field.tags.v.empty() ? field.tags.valid : field.tags.v;
}

std::string AddRecordSchema(const json::RecordSchema& record, json::Object& schemas) {
  std::string name = OpenApiSchemaName(record);
  if (schemas.contains(name)) return name;
  schemas[name] = json::Object{};  // filed first so that a record reaching itself stops here

  json::Object properties;
  json::Array required;
  for (const json::FieldSchema& field : record.fields) {
    if (!field.exported()) continue;
    std::string member(field.json_name);
    properties[member] = MemberSchema(field, schemas);
    if (HasValidationRule(ValidationRules(field), "required")) required.emplace_back(member);
  }
  json::Object schema{{"type", "object"}, {"properties", std::move(properties)}};
  // OpenAPI 3.0 wants at least one entry in a `required` list that is present.
  if (!required.empty()) schema["required"] = std::move(required);
  // Replaces the empty entry made above. It is looked up by name again because filing the members
  // may have added entries to `schemas` meanwhile.
  schemas[name] = std::move(schema);
  return name;
}

json::Value TypeSchemaValue(const json::TypeSchema& type, json::Object& schemas) {
  // Evaluated only for arrays and objects. A missing element type gives an empty schema, which
  // accepts any value.
  auto element = [&]() -> json::Value {
    return type.element != nullptr ? TypeSchemaValue(*type.element, schemas) : json::Value(json::Object{});
  };
  switch (type.kind) {
    case json::TypeKind::String: return json::Object{{"type", "string"}};
    case json::TypeKind::Integer: return json::Object{{"type", "integer"}};
    case json::TypeKind::Number: return json::Object{{"type", "number"}};
    case json::TypeKind::Boolean: return json::Object{{"type", "boolean"}};
    case json::TypeKind::Array: return json::Object{{"type", "array"}, {"items", element()}};
    case json::TypeKind::Object: return json::Object{{"type", "object"}, {"additionalProperties", element()}};
    case json::TypeKind::Record:
      if (type.record != nullptr) return RefTo(AddRecordSchema(type.record(), schemas));
      break;
    case json::TypeKind::Any: break;
  }
  return json::Object{};  // any value
}

}  // namespace vesk::http
