/*
 * Loads a configuration file into a value tree whose root is a map. LoadFile reads the bytes,
 * takes the extension from the path and hands both to ParseContent, which settles the format and
 * leaves the parsing to ReadFormat. The tree is built in a local value, so the caller's value is
 * written only on success.
 */
#include "config/load.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/format.h"
#include "config/readers.h"
#include "platform/path_text.h"

namespace vesk::config {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool only_white_space(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::string read_all(const std::string& path) {
  std::ifstream in(platform::PathFromText(path), std::ios::binary);
  if (!in) return {};
  std::ostringstream buf;
  buf << in.rdbuf();
  return in.bad() ? std::string() : std::move(buf).str();
}

}  // namespace

errors::ErrorPtr ParseContent(std::string_view content, std::string_view extension, json::Value& out) {
  // The mark goes first because it is not white space: a file holding nothing else would otherwise
  // not count as empty.
  if (content.substr(0, kByteOrderMark.size()) == kByteOrderMark) content.remove_prefix(kByteOrderMark.size());
  if (only_white_space(content)) {
    out = json::Object{};
    return nullptr;
  }
  std::optional<Format> format = FormatForExtension(extension);
  if (!format) format = RecognizeFormat(content);
  if (!format) return errors::New("unsupported type \"\" for loading");
  json::Value tree;
  if (auto err = ReadFormat(*format, content, tree)) return err;
  // A reader may give null for content that is not blank; that counts as an empty map too.
  if (tree.is_null()) {
    out = json::Object{};
    return nullptr;
  }
  if (!tree.is_object()) return errors::New("json decoding failed for content: " + std::string(content));
  out = std::move(tree);
  return nullptr;
}

errors::ErrorPtr LoadFile(const std::string& path, json::Value& out) {
  std::string content = read_all(path);
  std::string extension = platform::PathText(platform::PathFromText(path).extension());
  // extension() keeps its dot, so ".yaml" becomes "yaml" here.
  if (!extension.empty()) extension.erase(0, 1);
  if (auto err = ParseContent(content, extension, out)) {
    return errors::Wrap(err, "load config file \"" + path + "\" failed");
  }
  return nullptr;
}

}  // namespace vesk::config
