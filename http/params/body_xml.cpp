#include "http/params/body_xml.h"

#include <string>

#include <pugixml.hpp>

#include "http/params/grammar.h"

namespace vesk::http {
namespace {

bool has_element_child(const pugi::xml_node& node) {
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_element) return true;
  }
  return false;
}

std::string element_text(const pugi::xml_node& node) {
  std::string text;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

void add_entry(json::Object& out, std::string name, json::Value value) {
  auto [it, inserted] = out.try_emplace(std::move(name), std::move(value));
  if (inserted) return;
  // A repeated name turns the entry into the list of all its values.
  if (!it->second.is_array()) it->second = json::Value(json::Array{std::move(it->second)});
  it->second.as_array().push_back(std::move(value));
}

// The entries of `parent`'s element children; false when the document nests too deeply.
bool children_of(const pugi::xml_node& parent, std::size_t depth, json::Object& out) {
  if (depth > kMaxParamDepth) return false;
  for (const pugi::xml_node& child : parent.children()) {
    if (child.type() != pugi::node_element) continue;
    if (has_element_child(child)) {
      json::Object nested;
      if (!children_of(child, depth + 1, nested)) return false;
      add_entry(out, child.name(), json::Value(std::move(nested)));
    } else {
      add_entry(out, child.name(), json::Value(element_text(child)));
    }
  }
  return true;
}

}  // namespace

std::optional<json::Object> DecodeXmlChildren(std::string_view text) {
  pugi::xml_document doc;
  // A lone white-space text (<email> </email>) is the element's value, so it is kept.
  constexpr unsigned kOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;
  if (!doc.load_buffer(text.data(), text.size(), kOptions, pugi::encoding_auto)) return std::nullopt;
  pugi::xml_node root = doc.document_element();
  if (!root) return std::nullopt;
  json::Object out;
  if (!children_of(root, 1, out)) return std::nullopt;
  return out;
}

}  // namespace vesk::http
