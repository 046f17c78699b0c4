/*
 * Checks the two ways of telling a configuration format: from the content and from the file
 * extension. For both there is a case struct, a parameterized suite, one test body and a table of
 * rows. A row whose expected value is std::nullopt demands that no format is reported, so the
 * tables fix what must be refused as well as what must be found.
 */
#include <gtest/gtest.h>

#include <optional>

#include "config/format.h"

namespace vesk::config {
namespace {

struct RecognitionCase {
  // Becomes the test's name through the lambda at the end of the table, so it must be unique there
  // and hold just letters, digits and underscores, as GoogleTest requires.
  std::string name;
  std::string content;
  std::optional<Format> want;
};

class ContentRecognition : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P(ContentRecognition, FindsTheFormat) {
  auto got = RecognizeFormat(GetParam().content);
  // Has to be an ASSERT: if a format came back where none is wanted, going on would dereference
  // the empty expected value.
  ASSERT_EQ(got.has_value(), GetParam().want.has_value()) << GetParam().content;
  if (got) {
    EXPECT_EQ(FormatName(*got), FormatName(*GetParam().want));
  }
}

// Several rows differ in one detail. Under "[server]" the quoted ":8000" gives TOML, while the
// bare :8000 is no TOML value and gives INI. "port = 8000" is TOML without any section, since a
// number is a valid TOML value.
INSTANTIATE_TEST_SUITE_P(
    Table, ContentRecognition,
    ::testing::Values(
        RecognitionCase{"json", "{\"server\": {\"address\": \":8000\"}}", Format::Json},
        RecognitionCase{"json_scalar", "42", Format::Json},
        RecognitionCase{"xml", "<config><server><address>:8000</address></server></config>\n\n", Format::Xml},
        RecognitionCase{"xml_declaration", "<?xml version=\"1.0\"?>\n<config/>", Format::Xml},
        RecognitionCase{"yaml", "server:\n  address: :8000\n", Format::Yaml},
        RecognitionCase{"yaml_list_item", "- name: a\n", Format::Yaml},
        RecognitionCase{"toml", "[server]\naddress = \":8000\"\n", Format::Toml},
        RecognitionCase{"toml_literal", "port = 8000\n", Format::Toml},
        RecognitionCase{"toml_dotted_first_line", "server.address = \":8000\"\n", Format::Toml},
        RecognitionCase{"ini", "; comment\n[server]\naddress = :8000\n", Format::Ini},
        RecognitionCase{"ini_bare_words", "[server]\nname = demo\n", Format::Ini},
        RecognitionCase{"properties", "server.address=:8000\nserver.name=demo\n", Format::Properties},
        // A TOML multi-line string holding "key: value" lines is not YAML.
        RecognitionCase{"toml_multiline", "text = \"\"\"\nkey: value\n\"\"\"\n", Format::Toml},
        // A dotted key after the first line is not TOML.
        RecognitionCase{"dotted_later_line", "name = \"x\"\nserver.address = \"y\"\n", Format::Properties},
        RecognitionCase{"plain_text", "hello world", std::nullopt},
        RecognitionCase{"unclosed_json", "{\"a\": 1", std::nullopt},
        RecognitionCase{"colon_without_space", "key:value\n", std::nullopt}),
    [](const auto& param_info) { return param_info.param.name; });

struct ExtensionCase {
  std::string extension;
  std::optional<Format> want;
};

class Extensions : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(Extensions, PickTheFormat) {
  auto got = FormatForExtension(GetParam().extension);
  ASSERT_EQ(got.has_value(), GetParam().want.has_value()) << GetParam().extension;
  if (got) {
    EXPECT_EQ(*got, *GetParam().want);
  }
}

// There is no name generator here, so GoogleTest numbers the rows by position and inserting one
// renames those after it. "YML" shows that case is ignored.
INSTANTIATE_TEST_SUITE_P(Table, Extensions,
                         ::testing::Values(ExtensionCase{"json", Format::Json}, ExtensionCase{"js", Format::Json},
                                           ExtensionCase{"yaml", Format::Yaml}, ExtensionCase{"yml", Format::Yaml},
                                           ExtensionCase{"YML", Format::Yaml}, ExtensionCase{"toml", Format::Toml},
                                           ExtensionCase{"ini", Format::Ini}, ExtensionCase{"xml", Format::Xml},
                                           ExtensionCase{"properties", Format::Properties},
                                           ExtensionCase{"conf", std::nullopt}, ExtensionCase{"", std::nullopt},
                                           ExtensionCase{"txt", std::nullopt}));

}  // namespace
}  // namespace vesk::config
