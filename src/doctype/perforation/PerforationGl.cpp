#include "doctype/perforation/PerforationGl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <json/reader.h>

#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "dochelpers/masks/field_mask.h"

namespace perforation {

namespace {

constexpr int32_t kMaskFunctionPerforation = 16;

// The one UTF-16 unit a UTF-8 key stands for; false for any other key.
bool singleUnit(const std::string& key, uint16_t& unit) {
  const auto* s = reinterpret_cast<const unsigned char*>(key.data());
  uint32_t cp = 0;
  size_t length = 0;
  if (key.empty()) return false;
  if (s[0] < 0x80) {
    cp = s[0];
    length = 1;
  } else if ((s[0] & 0xE0) == 0xC0) {
    cp = s[0] & 0x1F;
    length = 2;
  } else if ((s[0] & 0xF0) == 0xE0) {
    cp = s[0] & 0x0F;
    length = 3;
  } else {
    return false;  // four bytes: two UTF-16 units
  }
  if (key.size() != length) return false;
  for (size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  unit = static_cast<uint16_t>(cp);
  return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

int32_t loadFonts(const Json::Value& fonts, GlyphTable& table) {
  if (!fonts.isArray() || fonts.empty()) return -1;
  for (const Json::Value& font : fonts) {
    if (!font.isObject() || !font.isMember("name") || !font.isMember("unicodes") || !font.isMember("h")) return 1;
    std::vector<PerforationGlyph>& list = table[font["name"].asString()];
    const Json::Value& unicodes = font["unicodes"];
    const int32_t h = font["h"].asInt();
    if (!unicodes.isObject() || unicodes.empty()) continue;
    list.resize(unicodes.size());
    size_t next = 0;
    for (const std::string& key : unicodes.getMemberNames()) {
      uint16_t code = 0;
      const std::string text = unicodes[key].isString() ? unicodes[key].asString() : std::string();
      if (!singleUnit(key, code) || h <= 0 || text.empty() || text.size() % static_cast<size_t>(h) != 0) continue;
      PerforationGlyph& g = list[next++];
      const int w = static_cast<int>(text.size() / static_cast<size_t>(h));
      g.code = code;
      g.mask = cv::Mat(h, w, CV_8U);
      g.holes = 0;
      for (size_t i = 0; i < text.size(); ++i) {
        const bool hole = text[i] != '0';
        g.mask.at<uint8_t>(static_cast<int>(i) / w, static_cast<int>(i) % w) = hole ? 160 : 0;
        g.holes += hole ? 1 : 0;
      }
    }
  }
  return 0;
}

std::vector<std::string> layoutPatterns(const std::vector<std::string>& layouts, const Perforation& context) {
  size_t longest = 0;
  for (const std::string& l : layouts) longest = std::max(longest, l.size());
  const double space = context.baseSizeSpace();
  const int32_t L = space > 0 ? static_cast<int32_t>(context.baseSize() * (2 * context.dotCount('D') - 1) / space + 1)
                              : 3;
  std::vector<std::string> patterns;
  for (const std::string& l : layouts) {
    const std::string ends(static_cast<size_t>(l.size() < longest ? std::max(L, 0) : 3), '_');
    std::string p = ends;
    for (size_t k = 0; k < l.size(); ++k) {
      p += l[k];
      if (l[k] != ' ' && k + 1 != l.size()) p += '_';
    }
    patterns.push_back(p + ends);
  }
  return patterns;
}

int32_t prepareReading(std::string maskText, const Json::Value& fontDocument, Perforation& context,
                       ReadingOptions& options) {
  context = Perforation{};
  options = ReadingOptions{};
  if (maskText.empty()) return 1;
  std::map<int32_t, std::string> functions;
  ParseMaskFunctionList(maskText, functions);
  const auto it = functions.find(kMaskFunctionPerforation);
  const std::vector<std::string> parts = split(it == functions.end() ? std::string() : it->second, ';');
  if (parts.size() < 3 || parts.size() > 5) return 1;
  context.settings["font"] = parts[0];
  context.settings["baseSize"] = std::strtof(parts[1].c_str(), nullptr) / 1000.0f;
  context.settings["baseSizeSpace"] = std::strtof(parts[2].c_str(), nullptr) / 1000.0f;
  if (fontDocument.isObject() && fontDocument["fonts"].isArray())
    for (const Json::Value& font : fontDocument["fonts"])
      if (font.isObject() && font["name"].isString() && font["name"].asString() == parts[0]) {
        context.font = font;
        break;
      }
  options.mirror = std::find(parts.begin(), parts.end(), "inv") != parts.end();
  options.removeColour = parts.size() >= 4 && parts[3] != "inv" && std::atoi(parts[3].c_str()) != 0;
  options.layouts = split(maskText, '|');
  context.patterns = layoutPatterns(options.layouts, context);
  return 0;
}

PerforationGl::PerforationGl() : IProcessFunction({205, 13200, 13201}) {}

int32_t PerforationGl::readFonts(const TResultContainerList* input) {
  std::string text;
  readConfigFileText(input, "Perforation.json", text);
  if (text.empty()) {
    common::log::get_logger()->log("PerforationGl", common::log::level::Warning, "{}",
                                   "\"Perforation.json\" was not found: no hole font is loaded");
    return 1;
  }
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  fonts_ = Json::Value();
  if (!reader->parse(text.data(), text.data() + text.size(), &fonts_, nullptr)) fonts_ = Json::Value();
  if (!fonts_.isObject() || !fonts_.isMember("fonts")) return 1;
  return loadFonts(fonts_["fonts"], glyphs_);
}

int PerforationGl::process(int command, const TResultContainerList* input, const char* json,
                           TResultContainerList** output, char**) {
  switch (command) {
    case 205:
    case 13200:
      return readFonts(input);
    case 13201: {
      output_.clear();
      if (input == nullptr || output == nullptr) return 1;
      *output = &output_.list();
      Perforation context;
      ReadingOptions options;
      if (prepareReading(json != nullptr ? json : "", fonts_, context, options) != 0) {
        common::log::get_logger()->log("PerforationGl", common::log::level::Error, "{}",
                                       "the field's mask text holds no valid perforation parameters");
        return 1;
      }
      // Locating and recognising the holes is not built yet.
      common::log::get_logger()->log("PerforationGl", common::log::level::Warning, "{}",
                                     "reading perforated fields is not available in this build");
      return 1;
    }
    default:
      return 1;
  }
}

}  // namespace perforation
