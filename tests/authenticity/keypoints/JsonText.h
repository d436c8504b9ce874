// A description object from its JSON text.
#pragma once

#include <sstream>
#include <string>

#include <json/reader.h>
#include <json/value.h>

namespace testjson {

inline Json::Value Parse(const std::string& text) {
  Json::Value v;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  Json::parseFromStream(builder, in, &v, &errors);
  return v;
}

}  // namespace testjson
