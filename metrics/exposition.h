// The Prometheus text exposition format, version 0.0.4: "# HELP" and "# TYPE" once per family, then
// its samples, each "name{label="value",...} number".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "metrics/counter.h"

namespace vesk::metrics {

inline constexpr std::string_view kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

using Label = std::pair<std::string_view, std::string_view>;

class TextWriter {
 public:
  // Starts a family; `type` is "counter", "gauge" or "histogram". Its samples follow.
  void Family(std::string_view name, std::string_view type, std::string_view help);
  void Sample(std::string_view name, std::initializer_list<Label> labels, double value);
  void Sample(std::string_view name, std::initializer_list<Label> labels, std::uint64_t value);
  // The _bucket, _sum and _count samples of one histogram of the family `name`.
  void Histogram(std::string_view name, std::initializer_list<Label> labels, const metrics::Histogram& h);

  const std::string& text() const { return out_; }

 private:
  void Begin(std::string_view name, std::initializer_list<Label> labels, Label extra = {});
  std::string out_;
};

// A label value as the format has it: backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);

}  // namespace vesk::metrics
