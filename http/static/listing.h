// The HTML page that lists a directory of the static-file service.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::http {

struct ListingEntry {
  std::string name;
  bool directory = false;
  std::uint64_t size = 0;
  std::time_t mtime = 0;
};

// The entries of a directory, sorted by name, leaving out those that cannot be read and links that
// lead outside `root` (a real path).
std::vector<ListingEntry> ReadListingEntries(const std::filesystem::path& dir, const std::filesystem::path& root);

// The listing page for the URL path `url_path` (decoded, ending in "/"). Names are HTML-escaped; links
// are relative, each name percent-escaped so that no character of it can act as URL syntax. A link to
// the parent directory comes first unless `at_top` is set.
std::string RenderListing(std::string_view url_path, const std::vector<ListingEntry>& entries, bool at_top);

// "&", "<", ">", '"' and "'" as character references.
std::string HtmlEscape(std::string_view text);

}  // namespace vesk::http
