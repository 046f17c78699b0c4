// Applying a server node of the configuration file to the settings record.
#pragma once

#include "errors/error.h"
#include "http/settings.h"
#include "json/value.h"

namespace vesk::http {

// Converts and copies the keys of a server node into `s` (exact key first, else loose matching) and
// applies the normalisation that needs no running server. Returns the first conversion failure.
errors::ErrorPtr ApplySettingsFromMap(ServerSettings& s, const json::Object& node);

}  // namespace vesk::http
