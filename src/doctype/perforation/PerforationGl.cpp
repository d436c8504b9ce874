#include "doctype/perforation/PerforationGl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <json/reader.h>
#include <opencv2/imgproc.hpp>

#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "dochelpers/masks/field_mask.h"
#include "results/image/mat_raw_image.h"

namespace perforation {

namespace {

constexpr int32_t kMaskFunctionPerforation = 16;
constexpr uint32_t kRawImage = 1;
constexpr uint32_t kTextFields = 17;

bool isCharacterClass(char c) { return c == 'C' || c == 'D' || c == 'W'; }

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
      if (!singleUnit(key, code) || h <= 0 || text.empty() || text.size() % static_cast<size_t>(h) != 0) {
        common::log::get_logger()->log("PerforationGl", common::log::level::Warning,
                                       "hole font '{}': glyph '{}' skipped, {} holes do not fill {} rows",
                                       font["name"].asString(), key, text.size(), h);
        continue;
      }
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

// A layout's length counts every mask character, its spaces included: two
// digits, a space and six digits are as long as nine digits, and both get 3
// gap marks at each end; only a layout of fewer mask characters gets L.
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

int32_t readField(bool mirror, Perforation& context, const std::vector<PerforationGlyph>& glyphs,
                  const cv::Mat& image, bool removeColour, TDocVisualExtendedField& output) {
  auto attempt = [&](Perforation& c, const cv::Mat& img, TDocVisualExtendedField& field) {
    cv::Rect rect;
    int32_t code = c.locateField(img, rect);
    if (code == 0) code = c.recognizeSymbols(glyphs, img, rect, removeColour, field);
    return code;
  };
  Perforation mirrored = context;
  TDocVisualExtendedField a{};
  const int32_t first = attempt(context, image, a);
  if (!mirror) {
    output.CopyFrom(&a);
    a.Clear();
    return first;
  }
  cv::Mat flipped;
  cv::flip(image, flipped, 1);
  TDocVisualExtendedField b{};
  const int32_t second = attempt(mirrored, flipped, b);
  int32_t answer = first;
  if (first == 0 || second == 0) {
    // The better attempt's field and context (its layout) are kept.
    const bool keepFirst = a.SymbolStatistic() > b.SymbolStatistic();
    output.CopyFrom(keepFirst ? &a : &b);
    if (!keepFirst) context = mirrored;
    answer = 0;
  }
  a.Clear();
  b.Clear();
  return answer;
}

PerforationGl::PerforationGl() : IProcessFunction({205, 13200, 13201}) {
  // Callable with what a JSON text gives: 13200 reads "Perforation.json"
  // out of the list's file containers. Refused: 13201 reads its text as the
  // field's mask text, not as JSON parameters.
  DeclareCallable({13200});
}

PerforationGl::~PerforationGl() {
  output_.clear();
  fields_.Clear();
}

int32_t PerforationGl::readPerforatedField(const TResultContainerList* input, const char* json,
                                           TResultContainerList** output) {
  auto log = common::log::get_logger();
  if (input == nullptr || output == nullptr) return 1;
  output_.clear();
  fields_.ClearFields();
  *output = &output_.list();  // empty unless a field is read
  Perforation context;
  ReadingOptions options;
  if (prepareReading(json != nullptr ? json : "", fonts_, context, options) != 0) {
    log->log("PerforationGl", common::log::level::Error, "{}",
             "the field's mask text holds no valid perforation parameters");
    return 1;
  }
  // The first raw image, and the resolution of the first one with pixels.
  const TRawImageContainer* raw = nullptr;
  int32_t M = 0;
  bool resolved = false;
  for (uint32_t i = 0; input->List != nullptr && i < input->Count; ++i) {
    const TResultContainer& c = input->List[i];
    if (c.result_type != kRawImage || c.buffer == nullptr) continue;
    const auto* r = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (raw == nullptr) raw = r;
    if (!resolved && r->bmi != nullptr && r->bmi->bmiHeader.biWidth != 0 && r->bmi->bmiHeader.biHeight != 0) {
      M = r->bmi->bmiHeader.biXPelsPerMeter;
      resolved = true;
    }
  }
  const cv::Mat stored = raw != nullptr ? matFromRawImage(*raw) : cv::Mat();
  if (stored.empty() || M <= 0) {
    log->log("PerforationGl", common::log::level::Error, "{}", "no field image with a resolution");
    return 1;
  }
  cv::Mat image;
  const double factor = static_cast<double>(context.resolution) / M;
  if (static_cast<int>(stored.cols * factor) > 0 && static_cast<int>(stored.rows * factor) > 0)
    cv::resize(stored, image, cv::Size(), factor, factor, cv::INTER_LINEAR);
  if (image.empty()) {
    log->log("PerforationGl", common::log::level::Error, "{}", "the field image is empty at the working resolution");
    return -1;
  }
  // Side margins wide enough for the widest layout to be matched anywhere.
  const int32_t wD = context.dotCount('D');
  const double b = context.baseSize(), g = context.baseSizeSpace();
  const int32_t R = g > 0 ? static_cast<int32_t>(std::lround((2.0 * wD - 1) * b / g + 1)) : 0;
  const int32_t W = static_cast<int32_t>(
      static_cast<int32_t>(static_cast<float>(context.resolution) * context.horizontalScale) * 2 * R * b);
  const int32_t P = context.widestPatternWidth();
  if (image.cols - P < W) {
    const int32_t e = W - (image.cols - P);
    cv::copyMakeBorder(image, image, 0, 0, e, e, cv::BORDER_CONSTANT, cv::mean(image));
  }
  if (image.channels() == 3) cv::cvtColor(image, image, cv::COLOR_BGR2GRAY);
  if (image.channels() == 4) cv::cvtColor(image, image, cv::COLOR_BGRA2GRAY);
  cv::flip(image, image, 0);

  TDocVisualExtendedField* field = fields_.AddField();
  if (field == nullptr) return -1;
  const auto found = glyphs_.find(std::as_const(context.settings)["font"].asString());
  static const std::vector<PerforationGlyph> kNoGlyphs;
  const int32_t code =
      readField(options.mirror, context, found != glyphs_.end() ? found->second : kNoGlyphs, image,
                options.removeColour, *field);
  if (code >= 5 && code <= 10) {
    // The text engine expects the field: nothing probable is a single zero byte.
    field->SetFieldMask("");
    const char zero = 0;
    field->AppendValue(&zero, 1);
  } else if (code != 0) {
    log->log("PerforationGl", common::log::level::Error, "reading the perforated field failed: {}", code);
    return code;
  }
  if (field->Buf_Text == nullptr || field->Buf_Length <= 0) return 0;
  if (strnlen(field->Buf_Text, static_cast<size_t>(field->Buf_Length)) > 1) {
    const std::string mask = std::as_const(context.settings)["mask"].asString();
    const long characters = std::count_if(mask.begin(), mask.end(), isCharacterClass);
    std::string layout;
    for (const std::string& l : options.layouts)
      if (std::count_if(l.begin(), l.end(), isCharacterClass) == characters) {
        layout = l;
        break;
      }
    field->SetFieldMask(layout.c_str());
  }
  TResultContainer c{};
  c.result_type = kTextFields;
  c.buf_length = sizeof(TDocVisualExtendedInfo);
  c.buffer = reinterpret_cast<uint8_t*>(&fields_);
  output_.add(c);
  return 0;
}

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
  return loadFonts(std::as_const(fonts_)["fonts"], glyphs_);
}

int PerforationGl::process(int command, const TResultContainerList* input, const char* json,
                           TResultContainerList** output, char**) {
  switch (command) {
    case 205:
    case 13200:
      return readFonts(input);
    case 13201:
      return readPerforatedField(input, json, output);
    default:
      return 1;
  }
}

}  // namespace perforation
