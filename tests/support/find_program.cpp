/*
 * Searches the directories of PATH from left to right and returns the first match. is_program
 * holds the platform's idea of a program, and on Windows it also adds the extension it found to
 * the candidate, so the returned path names the real file.
 */
#include "support/find_program.h"

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/path_text.h"

namespace vesk::testing {

namespace {

#ifdef _WIN32
constexpr char kListSeparator = ';';
// A program is a file with one of the extensions of programs.
bool is_program(std::filesystem::path& candidate) {
  // Within one directory .exe wins over .cmd, and .cmd over .bat.
  for (const char* ext : {".exe", ".cmd", ".bat"}) {
    std::filesystem::path named = candidate;
    named += ext;
    std::error_code ec;
    if (std::filesystem::is_regular_file(named, ec)) {
      candidate = named;
      return true;
    }
  }
  return false;
}
#else
constexpr char kListSeparator = ':';
bool is_program(std::filesystem::path& candidate) {
  std::error_code ec;
  return std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0;
}
#endif

}  // namespace

std::optional<std::string> FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest(path != nullptr ? path : "/usr/bin:/bin");
  while (true) {
    std::size_t end = rest.find(kListSeparator);
    std::filesystem::path candidate = platform::PathFromText(rest.substr(0, end)) / platform::PathFromText(name);
    // For "/a:/b" the first round tries /a and drops three characters; the second finds no
    // separator, tries /b and stops.
    if (is_program(candidate)) return platform::PathText(candidate);
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

std::string DebianPython() {
  std::error_code ec;
  // If nothing is found, the bare name is returned, so the result is never empty.
  return std::filesystem::exists("/usr/bin/python3", ec) ? "/usr/bin/python3"
                                                         : FindOnPath("python3").value_or("python3");
}

}  // namespace vesk::testing
