// Test copies of the program's request and result records, plus records that exercise the other
// shapes the document generator must handle.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "json/value.h"

namespace vesk::testing::openapi_records {

// The C++ member names are capitalised; the lower-case JSON names come from the record
// specialization further down.
struct LoginReq {
  std::string Email;
  std::string Password;
};

struct LoginRes {
  std::string Message;
  json::Value Data;
};

// Has no members, yet its specialization carries route metadata, so it stands for a route without
// parameters.
struct ChatReq {};

// A record reached only through another one.
struct Address {
  std::string City;
};

// Every kind of member type, one member each.
struct KindsRes {
  std::string Text;
  std::int64_t Count = 0;
  // A narrower, unsigned counterpart to the signed 64-bit Count.
  unsigned Small = 0;
  double Ratio = 0;
  bool Flag = false;
  std::vector<std::string> Names;
  std::map<std::string, int> Scores;
  // Its JSON name carries "omitempty", the sole field in these records that does.
  std::optional<std::int64_t> Maybe;
  // Registered without any options, so it has no JSON name of its own, unlike its neighbours.
  std::shared_ptr<std::string> Shared;
  Address Home;
  // Reaches Address a second time, now through a list, so one record type is used from two places.
  std::vector<Address> Others;
  json::Object Extra;
  json::Value Anything;
  // The field tuple does list this member, with a JSON name, so leaving it out cannot rest on its
  // being absent there.
  std::string hidden;  // not exported: neither bound nor described
};

// A record that reaches itself.
struct Tree {
  std::string Label;
  // A vector may hold the still incomplete Tree, where a plain Tree member would not compile. Code
  // that walks the field types has to stop at a type it has already met, or it would never end.
  std::vector<Tree> Children;
};

// Fields that name path placeholders.
struct ItemReq {
  // Its JSON name "id" matches the {id} in the path "/item/{id}"; Name and Title have no
  // placeholder there.
  std::int64_t Id = 0;
  std::string Name;
  std::string Title;
};

// Route metadata without a path or without a method.
struct NoPathReq {
  std::string Email;
};
struct NoMethodReq {
  std::string Email;
};

}  // namespace vesk::testing::openapi_records

namespace vesk::json {

// A specialization must live in the template's namespace, hence the switch to vesk::json, and must
// be declared before anything uses record for that type. Each field entry ties a name to a member
// pointer and, optionally, its tags. A tuple holds them because pointers to members of different
// types are themselves different types.
template <>
struct record<testing::openapi_records::LoginReq> {
  using T = testing::openapi_records::LoginReq;
  static constexpr std::string_view name = "LoginReq";
  static constexpr std::string_view package = "vesk/api/v1/common";
  static constexpr RouteMeta meta{.path = "/login", .method = "get", .tags = "Login", .summary = "Demo"};
  static constexpr auto fields =
      std::make_tuple(field("Email", &T::Email, {.json = "email", .v = "required", .dc = "email"}),
                      field("Password", &T::Password, {.json = "password", .v = "required", .dc = "password"}));
};

// Declares no `meta`: a result record describes data and names no route. The descriptions are
// non-ASCII, so they also exercise text that takes several bytes per character in UTF-8.
template <>
struct record<testing::openapi_records::LoginRes> {
  using T = testing::openapi_records::LoginRes;
  static constexpr std::string_view name = "LoginRes";
  static constexpr std::string_view package = "vesk/api/v1/common";
  static constexpr auto fields = std::make_tuple(field("Message", &T::Message, {.json = "message", .dc = "消息"}),
                                                 field("Data", &T::Data, {.json = "data", .dc = "结果"}));
};

// Needs no alias T because there are no member pointers to write; the empty tuple keeps `fields`
// present for code that reads it. The path has a capital letter, unlike the other routes here.
template <>
struct record<testing::openapi_records::ChatReq> {
  static constexpr std::string_view name = "ChatReq";
  static constexpr std::string_view package = "vesk/api/v1/common";
  static constexpr RouteMeta meta{.path = "/Websocket", .method = "get", .tags = "Chat", .summary = "WebsocketDemo"};
  static constexpr auto fields = std::make_tuple();
};

// Has its own name and package although no route refers to it directly; the "required" rule
// therefore sits on a nested field.
template <>
struct record<testing::openapi_records::Address> {
  using T = testing::openapi_records::Address;
  static constexpr std::string_view name = "Address";
  static constexpr std::string_view package = "vesk/test";
  static constexpr auto fields = std::make_tuple(field("City", &T::City, {.json = "city", .v = "required"}));
};

template <>
struct record<testing::openapi_records::KindsRes> {
  using T = testing::openapi_records::KindsRes;
  static constexpr std::string_view name = "KindsRes";
  static constexpr std::string_view package = "vesk/test";
  // Keep one entry per member, in the order of the struct. A member missing from this tuple still
  // compiles but goes unseen by code that works from `fields`.
  static constexpr auto fields = std::make_tuple(
      field("Text", &T::Text, {.json = "text"}), field("Count", &T::Count, {.json = "count"}),
      field("Small", &T::Small, {.json = "small"}), field("Ratio", &T::Ratio, {.json = "ratio"}),
      field("Flag", &T::Flag, {.json = "flag"}), field("Names", &T::Names, {.json = "names"}),
      field("Scores", &T::Scores, {.json = "scores"}), field("Maybe", &T::Maybe, {.json = "maybe,omitempty"}),
      field("Shared", &T::Shared), field("Home", &T::Home, {.json = "home", .dc = "where"}),
      field("Others", &T::Others, {.json = "others"}), field("Extra", &T::Extra, {.json = "extra"}),
      field("Anything", &T::Anything, {.json = "anything"}), field("hidden", &T::hidden, {.json = "hidden"}));
};

template <>
struct record<testing::openapi_records::Tree> {
  using T = testing::openapi_records::Tree;
  static constexpr std::string_view name = "Tree";
  static constexpr std::string_view package = "vesk/test";
  // Children names Tree's own member type while its record is still being defined; that works
  // because a member pointer needs just the struct, which is complete by now.
  static constexpr auto fields = std::make_tuple(field("Label", &T::Label, {.json = "label"}),
                                                 field("Children", &T::Children, {.json = "children"}));
};

template <>
struct record<testing::openapi_records::ItemReq> {
  using T = testing::openapi_records::ItemReq;
  static constexpr std::string_view name = "ItemReq";
  static constexpr std::string_view package = "vesk/test";
  // The tags are one string with a comma and a space inside, and the summary is given but empty.
  static constexpr RouteMeta meta{.path = "/item/{id}", .method = "post", .tags = "Items, Admin", .summary = ""};
  // Name combines two rules, "required" and "length:1,30", with two message texts after the '#'.
  // Title puts its rule under `.valid` where the other fields use `.v`, so both spellings occur in
  // one record.
  static constexpr auto fields =
      std::make_tuple(field("Id", &T::Id, {.json = "id", .dc = "item id"}),
                      field("Name", &T::Name, {.json = "name", .v = "required|length:1,30#name is needed|too long"}),
                      field("Title", &T::Title, {.json = "title", .valid = "required"}));
};

template <>
struct record<testing::openapi_records::NoPathReq> {
  using T = testing::openapi_records::NoPathReq;
  static constexpr std::string_view name = "NoPathReq";
  static constexpr std::string_view package = "vesk/test";
  // The path is an empty string while the method is set; tags and summary are left at their
  // defaults.
  static constexpr RouteMeta meta{.path = "", .method = "get"};
  static constexpr auto fields = std::make_tuple(field("Email", &T::Email, {.json = "email"}));
};

template <>
struct record<testing::openapi_records::NoMethodReq> {
  using T = testing::openapi_records::NoMethodReq;
  static constexpr std::string_view name = "NoMethodReq";
  static constexpr std::string_view package = "vesk/test";
  // The reverse of NoPathReq: a path with an empty method. Together they cover each half of the
  // metadata missing on its own.
  static constexpr RouteMeta meta{.path = "/x", .method = ""};
  static constexpr auto fields = std::make_tuple(field("Email", &T::Email, {.json = "email"}));
};

}  // namespace vesk::json
