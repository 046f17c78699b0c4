/*
 * Exercises the multipart/form-data reader with bodies assembled as plain strings, checking the
 * fields, files, errors and temporary files that come out. text_part, file_part and kEnd are
 * concatenated into a body, ReadMultipart or a hand-fed MultipartReader parses it, and values_text
 * and files_text flatten the resulting form into one string to compare. The limits point at a
 * SpillDir, whose entry count shows which uploads went to disk and whether they were removed. Two
 * tables, one of accepted shapes and one of failures, carry the many small cases.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "http/params/multipart.h"
#include "http/params/multipart_media.h"
#include "json/writer.h"
#include "platform/process.h"

namespace vesk::http {
namespace {

namespace fs = std::filesystem;

// text_part, file_part and kEnd write out the delimiter --XyZ themselves, so the boundary here and
// those literals have to change together.
constexpr std::string_view kType = "multipart/form-data; boundary=XyZ";

// A directory of its own for spilled uploads, so that the test can see every file made and removed.
class SpillDir {
 public:
  SpillDir() {
    static int n = 0;
    path_ = fs::temp_directory_path() /
            ("vesk-multipart-test-" + std::to_string(platform::ProcessId()) + "-" + std::to_string(n++));
    fs::create_directories(path_);
  }
  // Tests declare the directory before the form, so the form is destroyed first and gives up its
  // files before the directory is deleted.
  ~SpillDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  std::size_t count() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(path_)) ++n;
    return n;
  }

 private:
  fs::path path_;
};

std::string text_part(std::string_view name, std::string_view value) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" + std::string(value) +
         "\r\n";
}

std::string file_part(std::string_view name, std::string_view filename, std::string_view content,
                      std::string_view type = "text/plain") {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"; filename=\"" +
         std::string(filename) + "\"\r\nContent-Type: " + std::string(type) + "\r\n\r\n" + std::string(content) +
         "\r\n";
}

const std::string kEnd = "--XyZ--\r\n";

// Brackets keep apart cases that would otherwise look alike: a=[]; is one empty value, a=[1][2];
// is two values under one name, and a form without fields gives an empty string.
std::string values_text(const MultipartForm& f) {
  std::string s;
  for (const auto& [name, values] : f.values.entries()) {
    s += name + "=";
    for (const auto& v : values) s += "[" + v + "]";
    s += ";";
  }
  return s;
}

std::string content_of(const UploadedFile& f) {
  std::string out;
  errors::ErrorPtr err = f.ReadAll(out);
  EXPECT_EQ(err, nullptr) << err->text();
  return out;
}

MultipartLimits limits_in(const SpillDir& dir, std::int64_t memory = 1024 * 1024) {
  MultipartLimits l;
  l.memory = memory;
  l.temp_dir = dir.path();
  return l;
}

TEST(MultipartTest, ReadsFieldsAndAFileInMemory) {
  SpillDir dir;
  const std::string body = text_part("email", "a@b") + text_part("password", "p w") +
                           file_part("doc", "notes.txt", "line 1\r\nline 2") + kEnd;
  MultipartForm form;
  ASSERT_EQ(ReadMultipart(body, kType, limits_in(dir), form), nullptr);
  EXPECT_EQ(values_text(form), "email=[a@b];password=[p w];");
  ASSERT_EQ(form.files.count("doc"), 1u);
  const UploadedFile& f = form.files.at("doc").at(0);
  EXPECT_EQ(f.field_name(), "doc");
  EXPECT_EQ(f.filename(), "notes.txt");
  EXPECT_EQ(f.content_type(), "text/plain");
  EXPECT_EQ(f.size(), 14);
  EXPECT_TRUE(f.in_memory());
  EXPECT_EQ(content_of(f), "line 1\r\nline 2");
  EXPECT_EQ(json::to_json(f.Describe()), R"({"contentType":"text/plain","filename":"notes.txt","size":14})");
  EXPECT_EQ(dir.count(), 0u);
}

// The inner block ends the life of the form, which owns the spilled files, while dir outlives it
// to count what is left. With a budget of 12, small takes 10 bytes and stays in memory, and big
// needs 5000 and goes to disk.
TEST(MultipartTest, SpillsFilesBeyondTheMemoryBudgetAndRemovesThem) {
  SpillDir dir;
  const std::string big(5000, 'b');
  const std::string body = file_part("small", "s.bin", "0123456789") + file_part("big", "b.bin", big) +
                           file_part("big", "c.bin", "tail") + kEnd;
  {
    MultipartForm form;
    ASSERT_EQ(ReadMultipart(body, kType, limits_in(dir, 12), form), nullptr);
    const UploadedFile& small = form.files.at("small").at(0);
    const UploadedFile& large = form.files.at("big").at(0);
    const UploadedFile& tail = form.files.at("big").at(1);
    EXPECT_TRUE(small.in_memory());
    ASSERT_FALSE(large.in_memory());
    EXPECT_FALSE(tail.in_memory());  // 10 of 12 bytes are taken: "tail" no longer fits
    EXPECT_EQ(dir.count(), 2u);
    EXPECT_TRUE(fs::exists(large.spill()->path()));
    EXPECT_EQ(large.spill()->path().parent_path(), dir.path());
    EXPECT_EQ(fs::file_size(large.spill()->path()), big.size());
    EXPECT_EQ(content_of(large), big);
    EXPECT_EQ(content_of(tail), "tail");
    EXPECT_EQ(large.size(), 5000);
  }
  EXPECT_EQ(dir.count(), 0u);
}

// A budget of 0 has no room for even the one byte of f, but the empty file g needs no room and so
// gets no temporary file: two uploads, one file on disk.
TEST(MultipartTest, ZeroMemorySpillsEveryFile) {
  SpillDir dir;
  MultipartForm form;
  ASSERT_EQ(ReadMultipart(file_part("f", "a", "x") + file_part("g", "b", "") + kEnd, kType, limits_in(dir, 0), form),
            nullptr);
  EXPECT_FALSE(form.files.at("f").at(0).in_memory());
  EXPECT_EQ(content_of(form.files.at("f").at(0)), "x");
  EXPECT_TRUE(form.files.at("g").at(0).in_memory());  // nothing to hold
  EXPECT_EQ(dir.count(), 1u);
  // Assigning an empty form releases the old uploads, which must delete the spilled file at once
  // and not only when the scope ends.
  form = MultipartForm{};
  EXPECT_EQ(dir.count(), 0u);
}

// The 200000 bytes far exceed the budget of 16, so the failure at the end of the body comes after
// a spill has begun. The count is taken while form is still alive: the failed read itself has to
// clean up, and no half-read upload may show in form.files.
TEST(MultipartTest, FailureAfterASpillLeavesNoFile) {
  SpillDir dir;
  const std::string body = file_part("big", "b.bin", std::string(200000, 'z'));  // no closing boundary
  MultipartForm form;
  errors::ErrorPtr err = ReadMultipart(body, kType, limits_in(dir, 16), form);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), "the body ends before the closing boundary");
  EXPECT_TRUE(form.files.empty());
  EXPECT_EQ(dir.count(), 0u);
}

// No Finish or Take is called, so the reader still owns the upload. The file exists as soon as
// content beyond the budget is fed, and destroying the reader has to remove it.
TEST(MultipartTest, ReaderDestroyedMidBodyLeavesNoFile) {
  SpillDir dir;
  {
    MultipartReader reader("XyZ", limits_in(dir, 0));
    ASSERT_EQ(reader.Feed(file_part("f", "a", std::string(100000, 'q'))), nullptr);
    EXPECT_EQ(dir.count(), 1u);
  }
  EXPECT_EQ(dir.count(), 0u);
}

TEST(MultipartTest, TempDirThatCannotHoldFilesFailsClearly) {
  SpillDir dir;
  MultipartLimits l = limits_in(dir, 0);
  l.temp_dir = dir.path() / "missing";
  MultipartForm form;
  errors::ErrorPtr err = ReadMultipart(file_part("f", "a", "x") + kEnd, kType, l, form);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(err->text().find("cannot create temporary file"), std::string::npos) << err->text();
}

struct ShapeCase {
  std::string name;
  std::string content_type;
  std::string body;
  std::string values;  // name=[value]...;
  std::string files;   // field:filename:content;...
};

std::string files_text(const MultipartForm& f) {
  std::string s;
  for (const auto& [name, list] : f.files) {
    for (const auto& file : list) s += name + ":" + file.filename() + ":" + content_of(file) + ";";
  }
  return s;
}

class MultipartShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// Reads the body whole first, then again in pieces of 1 to 9 bytes, and expects the same form each
// time. With pieces of 4, for instance, an opening --XyZ arrives as --Xy and Z, so the reader has
// to carry a partial match from one feed to the next.
TEST_P(MultipartShapeTest, ReadsTheSameWhateverTheChunking) {
  const ShapeCase& c = GetParam();
  SpillDir dir;
  MultipartForm form;
  errors::ErrorPtr err = ReadMultipart(c.body, c.content_type, limits_in(dir), form);
  ASSERT_EQ(err, nullptr) << err->text();
  EXPECT_EQ(values_text(form), c.values);
  EXPECT_EQ(files_text(form), c.files);
  // A boundary split across any two feeds is still found.
  for (std::size_t chunk = 1; chunk <= 9; ++chunk) {
    HeaderValue type = ParseHeaderValue(c.content_type);
    MultipartReader reader(type.params.at("boundary"), limits_in(dir));
    for (std::size_t i = 0; i < c.body.size(); i += chunk)
      ASSERT_EQ(reader.Feed(std::string_view(c.body).substr(i, chunk)), nullptr);
    ASSERT_EQ(reader.Finish(), nullptr) << "chunk " << chunk;
    MultipartForm again = reader.Take();
    EXPECT_EQ(values_text(again), c.values) << "chunk " << chunk;
    EXPECT_EQ(files_text(again), c.files) << "chunk " << chunk;
  }
}

// GoogleTest needs these names unique within a suite and made of letters, digits and underscores,
// so the name field of a row must keep to that.
std::string shape_name(const ::testing::TestParamInfo<ShapeCase>& param_info) { return param_info.param.name; }

// PreambleEpiloguePadding shows which lines count: --XyZ-not is preamble, --XyZ followed by blanks
// is a delimiter, and whatever follows --XyZ-- is dropped, even another delimiter. In
// BoundaryLookalikesInContent the value keeps its own trailing line breaks, because only the last
// CR LF belongs to the delimiter. An empty filename makes a part a text value, while an empty file
// with a name stays a file. Names lose their directories with either slash: ../../etc/passwd
// becomes passwd.
INSTANTIATE_TEST_SUITE_P(
    Table, MultipartShapeTest,
    ::testing::Values(
        ShapeCase{"Crlf", std::string(kType), text_part("a", "1") + text_part("a", "2") + kEnd, "a=[1][2];", ""},
        ShapeCase{"BareLineFeeds", std::string(kType),
                  "--XyZ\nContent-Disposition: form-data; name=\"a\"\n\nx\n--XyZ\nContent-Disposition: form-data; "
                  "name=\"f\"; filename=\"f.txt\"\n\n\n--XyZ--\n",
                  "a=[x];", "f:f.txt:;"},
        ShapeCase{
            "PreambleEpiloguePadding", std::string(kType),
            "preamble line\r\n--XyZ-not\r\n--XyZ \t\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--XyZ--"
            " epilogue\r\n--XyZ\r\ngarbage",
            "a=[v];", ""},
        ShapeCase{"BoundaryLookalikesInContent", std::string(kType),
                  text_part("a", "x\r\n--XyZz\r\n--XyZ-\r\n--Xy\r\n\r\n") + kEnd,
                  "a=[x\r\n--XyZz\r\n--XyZ-\r\n--Xy\r\n\r\n];", ""},
        ShapeCase{"EmptyValuesAndFiles", std::string(kType), text_part("a", "") + file_part("f", "e", "") + kEnd,
                  "a=[];", "f:e:;"},
        ShapeCase{"UnnamedAndOtherPartsSkipped", std::string(kType),
                  "--XyZ\r\nContent-Type: text/plain\r\n\r\nnone\r\n--XyZ\r\nContent-Disposition: attachment; "
                  "name=\"b\"\r\n\r\nno\r\n" +
                      text_part("c", "yes") + kEnd,
                  "c=[yes];", ""},
        ShapeCase{"FileNamesLoseDirectories", std::string(kType),
                  file_part("f", "C:\\dir\\a.txt", "1") + file_part("f", "../../etc/passwd", "2") + kEnd, "",
                  "f:a.txt:1;f:passwd:2;"},
        ShapeCase{"EmptyFilenameIsAValue", std::string(kType), file_part("f", "", "v") + kEnd, "f=[v];", ""},
        ShapeCase{"QuotedBoundaryAndHeaderCase", "multipart/form-data; charset=utf-8; BOUNDARY=\"a b\"",
                  "--a b\r\ncontent-disposition: FORM-DATA; NAME=\"q\\\"x\"\r\n\r\n1\r\n--a b--", "q\"x=[1];", ""},
        ShapeCase{"FoldedHeader", std::string(kType),
                  "--XyZ\r\nContent-Disposition: form-data;\r\n name=\"folded\"\r\n\r\nv\r\n" + kEnd, "folded=[v];",
                  ""},
        ShapeCase{"NoPartsAtAll", std::string(kType), kEnd, "", ""}),
    shape_name);

struct FailCase {
  std::string name;
  std::string content_type;
  std::string body;
  std::string error;
};

class MultipartFailTest : public ::testing::TestWithParam<FailCase> {};

// The limits are kept tiny so that short rows can cross them. A failed read must leave the form
// without values even when a part was complete, as a=1 is in the Truncated row.
TEST_P(MultipartFailTest, FailsWithReason) {
  SpillDir dir;
  MultipartLimits l = limits_in(dir);
  l.max_parts = 3;
  l.max_header_bytes = 200;
  l.memory = 8;
  l.extra_value_memory = 8;
  MultipartForm form;
  errors::ErrorPtr err = ReadMultipart(GetParam().body, GetParam().content_type, l, form);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), GetParam().error);
  EXPECT_TRUE(form.values.empty());
  EXPECT_EQ(dir.count(), 0u);
}

std::string fail_name(const ::testing::TestParamInfo<FailCase>& param_info) { return param_info.param.name; }

// ValuesTooLarge sends 17 bytes, one more than memory and extra_value_memory together (8 + 8).
// TooManyParts has four parts against a limit of 3, with empty values so that the value limit
// stays out of play. HeaderLineNeverEnds has no line end after its long header, so the size has to
// be checked while a line is still incomplete; otherwise the error would be the one for a
// truncated body.
INSTANTIATE_TEST_SUITE_P(
    Table, MultipartFailTest,
    ::testing::Values(
        FailCase{"NoBoundary", "multipart/form-data", kEnd, "the Content-Type names no boundary"},
        FailCase{"EmptyBoundary", "multipart/form-data; boundary=", kEnd, "the Content-Type names no boundary"},
        FailCase{"NoDelimiterInBody", std::string(kType), "just text", "the body ends before the closing boundary"},
        FailCase{"EmptyBody", std::string(kType), "", "the body ends before the closing boundary"},
        FailCase{"Truncated", std::string(kType), text_part("a", "1") + "--XyZ",
                 "the body ends before the closing boundary"},
        FailCase{"TruncatedInHeaders", std::string(kType), "--XyZ\r\nContent-Disposition: form-data",
                 "the body ends before the closing boundary"},
        FailCase{"HeaderWithoutName", std::string(kType), "--XyZ\r\nno colon here\r\n\r\nx\r\n" + kEnd,
                 "a part header line has no name"},
        FailCase{"ContinuationFirst", std::string(kType), "--XyZ\r\n folded\r\n\r\nx\r\n" + kEnd,
                 "a part header line continues no header"},
        FailCase{"HeadersTooLarge", std::string(kType), "--XyZ\r\nX-Big: " + std::string(300, 'h') + "\r\n\r\n" + kEnd,
                 "the part headers are too large"},
        FailCase{"HeaderLineNeverEnds", std::string(kType), "--XyZ\r\nX-Big: " + std::string(300, 'h'),
                 "the part headers are too large"},
        FailCase{"TooManyParts", std::string(kType),
                 text_part("a", "") + text_part("b", "") + text_part("c", "") + text_part("d", "") + kEnd,
                 "the body has more than 3 parts"},
        FailCase{"ValuesTooLarge", std::string(kType), text_part("a", std::string(17, 'v')) + kEnd,
                 "the form's text fields are too large"}),
    fail_name);

TEST(HeaderValueTest, ParsesParameters) {
  HeaderValue v = ParseHeaderValue(R"( Form-Data ; name="a;b" ; filename = x.txt;bad; q="\\\"" ; name=second)");
  EXPECT_EQ(v.value, "form-data");
  EXPECT_EQ(v.params.at("name"), "a;b");
  EXPECT_EQ(v.params.at("filename"), "x.txt");
  EXPECT_EQ(v.params.at("q"), "\\\"");
  EXPECT_EQ(v.params.count("bad"), 0u);
  HeaderValue unclosed = ParseHeaderValue("form-data; name=\"open");
  EXPECT_EQ(unclosed.params.count("name"), 0u);
}

}  // namespace
}  // namespace vesk::http
