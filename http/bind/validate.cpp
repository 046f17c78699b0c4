/*
 * Checks request values against the rules in field tags and turns the first failure into an error
 * with a filled-in message. A tag is parsed into rules, and these are prepared into rule kinds,
 * loose lookup keys and ready messages. ValidateFields then finds each value, tests the rules in
 * order and, on a failure, takes a ready message or renders one around the value's text. Kinds and
 * ready messages are indexed by rule position, so a prepared object must be used with the parsed
 * tag it was made from.
 */
#include "http/bind/validate.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "errors/code.h"
#include "json/forms.h"
#include "json/password_name.h"
#include "text/ascii.h"
#include "text/escape.h"

namespace vesk::http {
namespace {

bool is_word_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Gives at least one part: empty text yields one empty part, and "a,,b" yields "a", "" and "b".
// The parts are views into `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::string_view builtin_message(std::string_view rule) {
  if (rule == "required") return "The {field} field is required";
  if (rule == "in") return "The {field} value `{value}` must be one of {pattern}";
  if (rule == "not-in") return "The {field} value `{value}` must not be one of {pattern}";
  if (rule == "length") return "The {field} value `{value}` length must be within {pattern}";
  if (rule == "min-length") return "The {field} value `{value}` must be at least {pattern} characters long";
  if (rule == "max-length") return "The {field} value `{value}` must be at most {pattern} characters long";
  return "The {field} value `{value}` is invalid";
}

// The bytes C3 A9 count as one character, because A9 & C0 is 80. Code points are counted, so a
// combining mark adds one of its own.
std::size_t count_characters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;  // every byte that does not continue a UTF-8 sequence starts a character
  }
  return n;
}

// The whole trimmed text must be an unsigned number: " 12 " gives 12, while "", "-1", "12a" and a
// number too large for size_t give nullopt. The rules take nullopt as an unusable argument and let
// the value pass.
std::optional<std::size_t> to_count(std::string_view s) {
  s = text::TrimAsciiSpace(s);
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

// List items are trimmed but `text` is not, so "a, b" lists "b" but not " b". Case counts.
bool listed(std::string_view argument, std::string_view text) {
  for (std::string_view item : split(argument, ',')) {
    if (text::TrimAsciiSpace(item) == text) return true;
  }
  return false;
}

RuleKind rule_kind(std::string_view name) {
  if (name == "required") return RuleKind::Required;
  if (name == "in") return RuleKind::In;
  if (name == "not-in") return RuleKind::NotIn;
  if (name == "length") return RuleKind::Length;
  if (name == "min-length") return RuleKind::MinLength;
  if (name == "max-length") return RuleKind::MaxLength;
  return RuleKind::Other;  // unknown rules, and "bail"
}

// Whether `value` passes `rule`, which is of `kind`.
bool passes(const ValidationRule& rule, RuleKind kind, const json::Value* value) {
  const bool empty = !value || value->is_empty();
  if (kind == RuleKind::Required) return !empty;
  // Required has been answered above, so an absent value never fails the other rules. Past this
  // line `value` is not null, which the call of to_text needs.
  if (empty || kind == RuleKind::Other) return true;
  const std::string text = value->to_text();
  switch (kind) {
    case RuleKind::In: return listed(rule.argument, text);
    case RuleKind::NotIn: return !listed(rule.argument, text);
    case RuleKind::Length: {
      const auto bounds = split(rule.argument, ',');
      // "length:5" splits into one part and "length:1,2,3" into three; neither gives a range, so
      // the rule passes. With "length:2,4" both ends are allowed.
      if (bounds.size() != 2) return true;
      auto lo = to_count(bounds[0]);
      auto hi = to_count(bounds[1]);
      if (!lo || !hi) return true;
      const std::size_t n = count_characters(text);
      return n >= *lo && n <= *hi;
    }
    case RuleKind::MinLength: {
      auto lo = to_count(rule.argument);
      return !lo || count_characters(text) >= *lo;
    }
    case RuleKind::MaxLength: {
      auto hi = to_count(rule.argument);
      return !hi || count_characters(text) <= *hi;
    }
    case RuleKind::Required:
    case RuleKind::Other: break;
  }
  return true;
}

// The view may point into `rule`, which must outlive it.
std::string_view rule_message(const ValidationRule& rule) {
  return rule.message.empty() ? builtin_message(rule.name) : std::string_view(rule.message);
}

// The value under test: by the validation name (exact, then loose), failing that by the alias.
const json::Value* find_value(const json::Object& data, const PreparedValidation& prepared, std::string_view alias) {
  // A value found by name settles the lookup even if it is empty; the alias is tried only when the
  // name finds nothing.
  if (const json::Value* v = json::FindLoose(data, prepared.name, prepared.loose_name)) return v;
  if (!alias.empty()) return json::FindLoose(data, alias, prepared.loose_alias);
  return nullptr;
}

}  // namespace

ParsedValidationTag ParseValidationTag(std::string_view tag) {
  ParsedValidationTag out;
  std::string_view messages;
  // Messages are cut off first, so an "@", ":" or further "#" inside them is not taken for tag
  // syntax. A rule argument therefore cannot hold a "#".
  if (const std::size_t hash = tag.find('#'); hash != std::string_view::npos) {
    messages = text::TrimAsciiSpace(tag.substr(hash + 1));
    tag = tag.substr(0, hash);
  }
  if (const std::size_t at = tag.find('@'); at != std::string_view::npos) {
    std::string_view name = text::TrimAsciiSpace(tag.substr(0, at));
    bool word = !name.empty();
    for (char c : name) word = word && is_word_byte(c);
    // Only a name made of word bytes is split off. In "in:a@b" the text before "@" is "in:a",
    // whose colon rules it out, so the tag stays whole and "a@b" is the argument.
    if (word) {
      out.name = std::string(name);
      tag = tag.substr(at + 1);
    }
  }
  tag = text::TrimAsciiSpace(tag);
  if (tag.empty()) return out;
  const std::vector<std::string_view> custom =
      messages.empty() ? std::vector<std::string_view>{} : split(messages, '|');
  const std::vector<std::string_view> items = split(tag, '|');
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string_view item = text::TrimAsciiSpace(items[i]);
    if (item.empty()) continue;
    ValidationRule rule;
    const std::size_t colon = item.find(':');
    rule.name = std::string(text::TrimAsciiSpace(item.substr(0, colon)));
    // Only the first colon separates: "in:a:b" has the argument "a:b". Without a colon the whole
    // item is the name and the argument stays empty.
    if (colon != std::string_view::npos) rule.argument = std::string(text::TrimAsciiSpace(item.substr(colon + 1)));
    // Messages go with the rules by position, empty rule items not counted.
    if (out.rules.size() < custom.size()) rule.message = std::string(text::TrimAsciiSpace(custom[out.rules.size()]));
    out.rules.push_back(std::move(rule));
  }
  return out;
}

std::string RenderValidationMessage(std::string_view message, std::string_view name, std::string_view value,
                                    std::string_view pattern) {
  struct Placeholder {
    std::string_view key;
    std::string_view text;
  };
  const Placeholder placeholders[] = {
      {"{field}", name}, {"{attribute}", name}, {"{value}", value}, {"{pattern}", pattern}};
  std::string out;
  out.reserve(message.size() + name.size() + value.size() + pattern.size());
  // The text between braces goes in as one run; only a brace can start a placeholder.
  for (std::size_t i = 0; i < message.size();) {
    const std::size_t open = message.find('{', i);
    if (open == std::string_view::npos) {
      out.append(message.substr(i));
      break;
    }
    out.append(message.substr(i, open - i));
    i = open;
    bool replaced = false;
    for (const Placeholder& p : placeholders) {
      if (message.substr(i, p.key.size()) == p.key) {
        // The search goes on after the placeholder in `message`, not in the inserted text, so a
        // value that reads "{field}" is shown as it is and not replaced in turn.
        out += p.text;
        i += p.key.size();
        replaced = true;
        break;
      }
    }
    // A brace that starts no known placeholder is copied as plain text; stepping over it also
    // keeps the loop moving.
    if (!replaced) out += message[i++];
  }
  // Fold in place, from the first run of two white-space characters on (most messages have none); the
  // folded text is never longer than the filled one.
  std::size_t first_run = 0;
  // Written as first_run + 1 < size so that an empty text does not wrap the unsigned size below
  // zero.
  while (first_run + 1 < out.size() &&
         !(text::IsAsciiSpace(out[first_run]) && text::IsAsciiSpace(out[first_run + 1]))) {
    ++first_run;
  }
  if (first_run + 1 >= out.size()) return out;
  // `kept` never passes `i`, so no byte is overwritten before it is read. For "a" and "b" with two
  // spaces between, first_run is 1: one space goes to index 1, `i` jumps to 3, "b" goes to index
  // 2, and the size becomes 3.
  std::size_t kept = first_run;
  for (std::size_t i = first_run; i < out.size();) {
    std::size_t run = 0;
    while (i + run < out.size() && text::IsAsciiSpace(out[i + run])) ++run;
    if (run >= 2) {
      out[kept++] = ' ';
      i += run;
    } else {
      // A lone white-space character is copied unchanged, so a single tab or line break stays what
      // it is.
      out[kept++] = out[i++];
    }
  }
  out.resize(kept);
  return out;
}

PreparedValidation PrepareValidation(const ValidationField& field, const ParsedValidationTag& tag) {
  PreparedValidation p;
  // The name in the tag wins over the alias, and the alias over the field name. The same name
  // serves the messages and the first lookup.
  p.name = !tag.name.empty()      ? tag.name
           : !field.alias.empty() ? std::string(field.alias)
                                  : std::string(field.field_name);
  p.loose_name = json::LooseKey(p.name);
  p.loose_alias = json::LooseKey(field.alias);
  // {value} quotes what the client sent: never a password at all.
  p.password = json::NamesPassword(p.name) || json::NamesPassword(field.alias) || json::NamesPassword(field.field_name);
  const std::string_view empty_text = p.password ? json::kPasswordMask : std::string_view();
  p.kinds.reserve(tag.rules.size());
  p.message_for_empty_text.reserve(tag.rules.size());
  for (const ValidationRule& rule : tag.rules) {
    p.kinds.push_back(rule_kind(rule.name));
    // Pushed in step with `kinds`, one per rule, so that index i means the same rule in both.
    p.message_for_empty_text.push_back(RenderValidationMessage(rule_message(rule), p.name, empty_text, rule.argument));
  }
  return p;
}

errors::ErrorPtr ValidateFields(const json::Object& data, std::span<const ValidationField> fields) {
  // Used only for a field without its record type's tables; made and destroyed once per call.
  std::optional<ParsedValidationTag> parsed_here;
  std::optional<PreparedValidation> prepared_here;
  for (const ValidationField& field : fields) {
    // `emplace` replaces what the previous field left here, so the reference holds for this round
    // of the loop only.
    const ParsedValidationTag& tag = field.parsed ? *field.parsed : parsed_here.emplace(ParseValidationTag(field.tag));
    const PreparedValidation& prepared =
        field.prepared ? *field.prepared : prepared_here.emplace(PrepareValidation(field, tag));
    const json::Value* value = find_value(data, prepared, field.alias);
    // The error is made here, in this function's own frame: its call stack shows where validation failed.
    for (std::size_t i = 0; i < tag.rules.size(); ++i) {
      const ValidationRule& rule = tag.rules[i];
      if (passes(rule, prepared.kinds[i], value)) continue;
      // Empty for a password, an absent value and a value with empty text; all three use the
      // message prepared beforehand.
      const std::string value_text = prepared.password || !value ? std::string() : value->to_text();
      // The mask and an empty text render as the field made them; neither has anything to escape.
      if (value_text.empty()) {
        if (field.prepared) {  // the record type's, kept as long as the program runs
          return errors::NewCode(errors::codes::ValidationFailed,
                                 errors::LastingText{prepared.message_for_empty_text[i]});
        }
        // `prepared_here` ends with this call, so its message must not be handed over as a
        // LastingText view.
        return errors::NewCode(errors::codes::ValidationFailed, prepared.message_for_empty_text[i]);
      }
      const std::string_view message = rule_message(rule);
      std::string rendered = RenderValidationMessage(message, prepared.name, value_text, rule.argument);
      // A value with nothing to escape logs as it reads: one text.
      if (std::none_of(value_text.begin(), value_text.end(),
                       [](char c) { return text::NeedsEscape(static_cast<unsigned char>(c)); })) {
        return errors::NewCode(errors::codes::ValidationFailed, std::move(rendered));
      }
      // The message is filled twice, with the value as sent and with the value escaped. Escaping
      // the value before it goes in leaves the wording of the rule's message untouched.
      return errors::NewCode(
          errors::codes::ValidationFailed,
          errors::ClientMessage::Rendered(
              std::move(rendered),
              RenderValidationMessage(message, prepared.name, text::Escaped(value_text), rule.argument)));
    }
  }
  return nullptr;
}

}  // namespace vesk::http
