// The seven configuration formats: chosen by file extension, or recognised from the content for any
// other extension.
#pragma once

#include <optional>
#include <string_view>

namespace vesk::config {

enum class Format { Json, Yaml, Toml, Ini, Xml, Properties };

std::string_view FormatName(Format f);

// json/js, yaml/yml, toml, ini, xml, properties (any letter case); nullopt for any other extension.
std::optional<Format> FormatForExtension(std::string_view extension);

// Recognises the format from the content, first match wins: valid JSON; XML (starts and ends with a
// tag); YAML (a "key: value" line and no TOML multi-line string); TOML (no ';' comments, no dotted key
// after the first line, a "key = quoted text" or "key = literal" line); INI (a section header and a
// "key = value" line); properties (a "key = word" line). nullopt when nothing matches.
std::optional<Format> RecognizeFormat(std::string_view content);

}  // namespace vesk::config
