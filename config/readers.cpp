/*
 * Dispatches content to the reader of the given format and passes its result on unchanged.
 */
#include "config/readers.h"

namespace vesk::config {

errors::ErrorPtr ReadFormat(Format format, std::string_view content, json::Value& out) {
  switch (format) {
    case Format::Json: return ReadJson(content, out);
    case Format::Yaml: return ReadYaml(content, out);
    case Format::Toml: return ReadToml(content, out);
    case Format::Ini: return ReadIni(content, out);
    case Format::Xml: return ReadXml(content, out);
    case Format::Properties: return ReadProperties(content, out);
  }
  // Reached only by a Format value that none of the cases names.
  return errors::New("unknown configuration format");
}

}  // namespace vesk::config
