// Plain-text helpers: whole files, their lines, and regular expressions over them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::testing {

// The bytes of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// The lines of `text`, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

// The lines of `text` that contain `needle`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& needle);

// Regex text that matches `s` literally.
std::string Literal(const std::string& s);

// Whether `pattern` (ECMAScript) matches somewhere in `text`.
bool Matches(const std::string& text, const std::string& pattern);

}  // namespace vesk::testing
