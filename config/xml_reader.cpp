// XML through pugixml. The document element is the container of the configuration: its children are
// the top-level keys, whatever it is called. An element holding only text becomes that text; an element
// with child elements or attributes becomes a map of them (attributes first, text under "#text"); a
// name repeated among siblings becomes a list.
#include <pugixml.hpp>

#include <string>

#include "config/readers.h"

namespace vesk::config {
namespace {

bool is_blank_text(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The concatenated text and CDATA children of an element.
std::string element_text(const pugi::xml_node& e) {
  std::string text;
  for (const auto& child : e.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

void add_member(json::Object& members, const std::string& name, json::Value v) {
  auto it = members.find(name);
  if (it == members.end()) {
    members.emplace(name, std::move(v));
    return;
  }
  if (!it->second.is_array()) it->second = json::Value(json::Array{std::move(it->second)});
  it->second.as_array().push_back(std::move(v));
}

errors::ErrorPtr convert(const pugi::xml_node& e, json::Value& out, std::size_t depth, bool container) {
  if (depth >= kMaxDepth) {
    return errors::New("xml: nesting deeper than " + std::to_string(kMaxDepth) + " levels at element <" +
                       std::string(e.name()) + ">");
  }
  bool has_elements = e.find_child([](const pugi::xml_node& c) { return c.type() == pugi::node_element; });
  std::string text = element_text(e);
  if (!has_elements && !e.first_attribute() && !container) {
    out = json::Value(std::move(text));
    return nullptr;
  }
  json::Object members;
  for (const auto& attr : e.attributes()) add_member(members, attr.name(), json::Value(std::string(attr.value())));
  for (const auto& child : e.children()) {
    if (child.type() != pugi::node_element) continue;
    json::Value v;
    if (auto err = convert(child, v, depth + 1, false)) return err;
    add_member(members, child.name(), std::move(v));
  }
  if (!is_blank_text(text)) {
    if (container && members.empty()) {
      out = json::Value(std::move(text));  // a document that is one text: not a tree
      return nullptr;
    }
    add_member(members, "#text", json::Value(std::move(text)));
  }
  out = json::Value(std::move(members));
  return nullptr;
}

}  // namespace

errors::ErrorPtr ReadXml(std::string_view content, json::Value& out) {
  pugi::xml_document doc;
  pugi::xml_parse_result r =
      doc.load_buffer(content.data(), content.size(), pugi::parse_default | pugi::parse_trim_pcdata);
  if (r.status == pugi::status_no_document_element) {
    out = json::Object{};
    return nullptr;
  }
  if (!r) {
    return errors::New(std::string("xml: ") + r.description() + " (at offset " + std::to_string(r.offset) + ")");
  }
  return convert(doc.document_element(), out, 0, true);
}

}  // namespace vesk::config
