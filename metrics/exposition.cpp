/*
 * Builds the exposition text by appending to one string. Family writes the header lines; Sample
 * and Histogram then write sample lines, each started by Begin with the name and labels and
 * finished by its caller with the value and line feed. The order of calls is the caller's to keep,
 * as nothing here checks that a family precedes its samples.
 */
#include "metrics/exposition.h"

#include <fmt/format.h>

namespace vesk::metrics {
namespace {

// HELP text escapes backslash and line feed only.
std::string escape_help(std::string_view help) {
  std::string out;
  for (char c : help) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void TextWriter::Family(std::string_view name, std::string_view type, std::string_view help) {
  out_ += fmt::format("# HELP {} {}\n# TYPE {} {}\n", name, escape_help(help), name, type);
}

void TextWriter::Begin(std::string_view name, std::initializer_list<Label> labels, Label extra) {
  out_ += name;
  // An empty name in `extra` stands for no extra label; without any label the braces are left out
  // too.
  if (labels.size() == 0 && extra.first.empty()) return;
  out_ += '{';
  bool first = true;
  auto put = [&](const Label& l) {
    if (!first) out_ += ',';
    first = false;
    out_ += l.first;
    out_ += "=\"";
    out_ += EscapeLabelValue(l.second);
    out_ += '"';
  };
  for (const Label& l : labels) put(l);
  if (!extra.first.empty()) put(extra);
  out_ += '}';
}

void TextWriter::Sample(std::string_view name, std::initializer_list<Label> labels, double value) {
  Begin(name, labels);
  out_ += fmt::format(" {}\n", value);
}

void TextWriter::Sample(std::string_view name, std::initializer_list<Label> labels, std::uint64_t value) {
  Begin(name, labels);
  out_ += fmt::format(" {}\n", value);
}

void TextWriter::Histogram(std::string_view name, std::initializer_list<Label> labels, const metrics::Histogram& h) {
  const std::string bucket = std::string(name) + "_bucket";
  // One snapshot serves both the buckets and _count, so _count equals the +Inf bucket even while
  // observations go on. The sum is read later and may already include newer ones.
  std::vector<std::uint64_t> counts = h.CumulativeCounts();
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // There is one more count than bounds: with 13 bounds, i = 13 is the +Inf line.
    std::string le = i < h.bounds().size() ? fmt::format("{}", h.bounds()[i]) : "+Inf";
    Begin(bucket, labels, {"le", le});
    out_ += fmt::format(" {}\n", counts[i]);
  }
  Begin(std::string(name) + "_sum", labels);
  out_ += fmt::format(" {}\n", h.sum_seconds());
  Begin(std::string(name) + "_count", labels);
  out_ += fmt::format(" {}\n", counts.back());
}

}  // namespace vesk::metrics
