// Validation of a record's tagged fields against the request data map.
//
// A validation tag reads  [name@]rule|rule:argument|...[#message|message|...]  : an optional name for
// messages, the rules, and custom messages matched to the rules by position. Validation stops at the
// first failing rule (bail-out); the error has code 51.
//
// Rules: required (absent, null, empty text, empty list or empty map fail), in:a,b,... and
// not-in:a,b,..., length:min,max, min-length:n and max-length:n (counted in characters). Rules other
// than required pass for an empty value. "bail" is accepted and changes nothing, bail-out being always
// on; unknown rules, and rules with an unusable argument, pass.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "http/bind/names.h"
#include "json/record.h"
#include "json/value.h"

namespace vesk::http {

struct ValidationRule {
  std::string name;
  std::string argument;
  std::string message;  // custom message; empty: the rule's own
};

struct ParsedValidationTag {
  std::string name;  // before "@"; empty when the tag gives none
  std::vector<ValidationRule> rules;
};

struct PreparedValidation;

struct ValidationField {
  std::string_view field_name;
  std::string_view tag;                         // the `valid` or `v` tag
  std::string_view alias;                       // the `param` or `p` name; may be empty
  const ParsedValidationTag* parsed = nullptr;  // `tag` already parsed; null: parsed on use
  // What follows from the field alone; null: made on use. When given, it outlives every error that
  // ValidateFields returns: those keep views of its messages.
  const PreparedValidation* prepared = nullptr;
};

// The rules validation knows, recognised by name once per field; the others pass.
enum class RuleKind { Required, In, NotIn, Length, MinLength, MaxLength, Other };

// What a field's validation takes from its description alone, so that a record type makes it once:
// the name its messages use, whether {value} is the password mask, and each rule's message for a value
// whose text is empty (an absent value, nearly always, and every value shown as the mask).
struct PreparedValidation {
  std::string name;
  std::vector<RuleKind> kinds;  // one per rule of the parsed tag
  // LooseKey of `name` and of the field's alias, for the lookups of the value under test.
  std::string loose_name;
  std::string loose_alias;
  bool password = false;
  std::vector<std::string> message_for_empty_text;  // one per rule of the parsed tag
};

PreparedValidation PrepareValidation(const ValidationField& field, const ParsedValidationTag& tag);

ParsedValidationTag ParseValidationTag(std::string_view tag);

// Replaces {field} and {attribute} by `name`, {value} by `value`, {pattern} by `pattern`, then folds
// every run of two or more white-space characters into one space.
std::string RenderValidationMessage(std::string_view message, std::string_view name, std::string_view value,
                                    std::string_view pattern);

// Validates `fields` in order; the value under test of each is looked up in `data` by its validation
// name (exact, then loose), failing that by its alias the same way.
errors::ErrorPtr ValidateFields(const json::Object& data, std::span<const ValidationField> fields);

template <json::Record T>
errors::ErrorPtr ValidateRecord(const json::Object& data) {
  // A record's tags never change: each record type parses them once, and every request reuses them.
  struct Parsed {
    std::vector<ParsedValidationTag> tags;
    std::vector<PreparedValidation> prepared;
    std::vector<ValidationField> fields;
  };
  // Never destroyed: errors keep views of its messages (errors::LastingText), however long they live.
  static const Parsed& parsed = *[] {
    auto* made = new Parsed;
    Parsed& p = *made;
    json::for_each_field<T>([&](const auto& f) {
      std::string_view tag = ValidationTag(f.tags);
      if (TakesPartInBinding(f.name) && !tag.empty()) p.fields.push_back({f.name, tag, AliasName(f.tags)});
    });
    p.tags.reserve(p.fields.size());  // no reallocation: the fields point into both
    p.prepared.reserve(p.fields.size());
    for (ValidationField& field : p.fields) {
      field.parsed = &p.tags.emplace_back(ParseValidationTag(field.tag));
      field.prepared = &p.prepared.emplace_back(PrepareValidation(field, *field.parsed));
    }
    return made;
  }();
  return ValidateFields(data, parsed.fields);
}

}  // namespace vesk::http
