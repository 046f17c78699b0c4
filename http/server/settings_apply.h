// Applying a server node of the configuration file to the settings record.
#pragma once

#include <span>
#include <string_view>

#include "errors/error.h"
#include "http/settings.h"
#include "json/value.h"

namespace vesk::http {

// Converts and copies the keys of a server node into `s` (exact key first, else loose matching) and
// applies the normalisation that needs no running server. Returns the first conversion failure.
errors::ErrorPtr ApplySettingsFromMap(ServerSettings& s, const json::Object& node);

// The names of every server setting, in table order, and of those read as size values ("1k", "8MB").
std::span<const std::string_view> ServerSettingNames();
std::span<const std::string_view> ServerSizeSettingNames();

}  // namespace vesk::http
