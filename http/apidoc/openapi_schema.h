// Component schemas of the API document: the names records are filed under and the JSON schema of a
// record or member type.
#pragma once

#include <string>
#include <string_view>

#include "json/schema.h"
#include "json/value.h"

namespace vesk::http {

// "vesk/api/v1/common" + "LoginReq" -> "vesk.api.v1.common.LoginReq"; spaces and braces are dropped.
std::string OpenApiSchemaName(const json::RecordSchema& record);

// "#/components/schemas/" followed by the schema name.
std::string OpenApiSchemaRef(const json::RecordSchema& record);

// Whether the validation rules of a field ("required|length:6,30#messages") hold the rule `name`.
bool HasValidationRule(std::string_view rules, std::string_view name);

// The rules of a field: its `v` tag, else its `valid` tag.
std::string_view ValidationRules(const json::FieldSchema& field);

// Files the record under its schema name in `schemas`, together with every record its members
// reach, and gives the name back. A record already filed is left as it is.
std::string AddRecordSchema(const json::RecordSchema& record, json::Object& schemas);

// The JSON schema of a member type; records it names are filed in `schemas` and referenced.
json::Value TypeSchemaValue(const json::TypeSchema& type, json::Object& schemas);

}  // namespace vesk::http
