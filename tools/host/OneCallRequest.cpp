#include "OneCallRequest.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "results/json/json_depth.h"

namespace host {

namespace {

using nlohmann::json;

constexpr uint32_t kWhiteFull = 6;
constexpr uint32_t kIrFull = 24;
constexpr uint32_t kUv = 128;
// White light along the lens's axis (the coaxial illumination).
constexpr uint32_t kAxial = 3072;
constexpr uint32_t kImageRequest = 12104;
// A text longer than this in a container's JSON is image or file data: the
// report gives its length instead.
constexpr size_t kLongText = 1024;

// A string the writer would copy unchanged between its quotes: Base64 text.
bool WrittenAsIs(const std::string& text) {
  static const auto kBase64 = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="))
      table[c] = true;
    return table;
  }();
  bool all = true;
  for (unsigned char c : text) all &= kBase64[c];
  return all;
}

// The long Base64 texts of a request (the page images' rows) are set aside
// while the rest is written: the writer looks at every character of a text
// to escape it, and these need none. A set-aside text leaves a mark, the
// control character 1 and its number, which the writer writes "\u0001N".
// The writer gives "\u0001" only for that character, so a request with it
// in any key or text (where a written quote before it, escaped or not,
// would look like a mark) is written whole instead.
constexpr char kSetAside = '\x01';

bool HoldsSetAsideMark(const json& value) {
  const auto holdsMark = [](const std::string& text) { return text.find(kSetAside) != std::string::npos; };
  if (value.is_string()) return holdsMark(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [key, member] : value.items())
      if (holdsMark(key) || HoldsSetAsideMark(member)) return true;
  } else if (value.is_array()) {
    for (const json& element : value)
      if (HoldsSetAsideMark(element)) return true;
  }
  return false;
}

// In the order the writer visits them: object members by name, then array
// elements in turn.
void SetAsideLongTexts(json& value, std::vector<std::string>& texts) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    if (text.size() > kLongText && WrittenAsIs(text)) {
      texts.push_back(std::move(text));
      value = std::string(1, kSetAside) + std::to_string(texts.size() - 1);
    }
  } else if (value.is_structured()) {
    for (json& element : value) SetAsideLongTexts(element, texts);
  }
}

void PutBackLongTexts(json& value, std::vector<std::string>& texts) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (!text.empty() && text[0] == kSetAside) value = std::move(texts[std::stoul(text.substr(1))]);
  } else if (value.is_structured()) {
    for (json& element : value) PutBackLongTexts(element, texts);
  }
}

// The compact text of the request, as dump() writes it.
std::string WriteRequest(json& request) {
  if (HoldsSetAsideMark(request)) return request.dump();
  std::vector<std::string> texts;
  SetAsideLongTexts(request, texts);
  const std::string rest = request.dump();
  size_t length = rest.size();
  for (const std::string& text : texts) length += text.size();
  std::string out;
  out.reserve(length);
  size_t from = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string mark = "\"\\u0001" + std::to_string(i) + "\"";
    const size_t at = rest.find(mark, from);
    if (at == std::string::npos) {
      PutBackLongTexts(request, texts);
      return request.dump();
    }
    out.append(rest, from, at - from).append(1, '"').append(texts[i]).append(1, '"');
    from = at + mark.size();
  }
  out.append(rest, from, std::string::npos);
  PutBackLongTexts(request, texts);
  return out;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Long texts (encoded images, file bytes) replaced by their length.
json WithoutBulk(const json& value) {
  if (value.is_string() && value.get_ref<const std::string&>().size() > kLongText)
    return json{{"textBytes", value.get_ref<const std::string&>().size()}};
  if (value.is_object()) {
    json out = json::object();
    for (const auto& [key, member] : value.items()) out[key] = WithoutBulk(member);
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const json& member : value) out.push_back(WithoutBulk(member));
    return out;
  }
  return value;
}

size_t RowBytes(const LUMTAR_BITMAPINFOHEADER& header) {
  const uint64_t bits = static_cast<uint64_t>(header.biWidth < 0 ? -header.biWidth : header.biWidth) *
                        header.biBitCount;
  return static_cast<size_t>((bits + 31) / 32 * 4);
}

}  // namespace

std::optional<uint32_t> LightOfName(const std::string& name) {
  static const std::map<std::string, uint32_t> kLights{
      {"white", kWhiteFull}, {"ir", kIrFull}, {"uv", kUv}, {"axial", kAxial}};
  const auto it = kLights.find(Lower(name));
  if (it == kLights.end()) return std::nullopt;
  return it->second;
}

bool AddPageImage(const std::string& argument, uint32_t page, std::vector<PageImage>& images) {
  const size_t equals = argument.find('=');
  // A '=' after a '/' belongs to a path, not to a light's name.
  if (equals == std::string::npos || argument.find('/') < equals) {
    images.push_back({argument, kWhiteFull, page});
    return true;
  }
  const std::optional<uint32_t> light = LightOfName(argument.substr(0, equals));
  if (!light) return false;
  images.push_back({argument.substr(equals + 1), *light, page});
  return true;
}

std::string Base64(const uint8_t* data, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Written in place: a page image is tens of megabytes of text.
  std::string out((size + 2) / 3 * 4, '=');
  char* o = out.data();
  size_t i = 0;
  for (; i + 2 < size; i += 3, o += 4) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const uint32_t v = (uint32_t{data[i]} << 16) | (two ? uint32_t{data[i + 1]} << 8 : 0u);
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (two) o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

json RawImageJson(const TRawImageContainer& image) {
  if (!image.bmi || !image.bits) return nullptr;
  const LUMTAR_BITMAPINFOHEADER& h = image.bmi->bmiHeader;
  const size_t rows = static_cast<size_t>(h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight);
  const size_t bytes = RowBytes(h) * rows;
  if (bytes == 0) return nullptr;
  json header{{"biSize", h.biSize},
              {"biWidth", h.biWidth},
              {"biHeight", h.biHeight},
              {"biPlanes", h.biPlanes},
              {"biBitCount", h.biBitCount},
              {"biCompression", h.biCompression},
              {"biSizeImage", bytes},
              {"biXPelsPerMeter", h.biXPelsPerMeter},
              {"biYPelsPerMeter", h.biYPelsPerMeter},
              {"biClrUsed", h.biClrUsed},
              {"biClrImportant", h.biClrImportant}};
  json colours = json::array();
  if (h.biBitCount <= 8) {
    const uint32_t count = h.biClrUsed ? std::min<uint32_t>(h.biClrUsed, 256) : 1u << h.biBitCount;
    for (uint32_t i = 0; i < count; ++i) {
      const LUMTAR_RGBQUAD& q = image.bmi->bmiColors[i];
      colours.push_back({{"rgbBlue", q.rgbBlue}, {"rgbGreen", q.rgbGreen}, {"rgbRed", q.rgbRed}, {"rgbReserved", 0}});
    }
  }
  return json{{"bmi", {{"bmiHeader", header}, {"bmiColors", colours}}}, {"bits", Base64(image.bits, bytes)}};
}

bool MakeImageRequest(const std::string& scenario, const std::string& params, const json& containers,
                      std::string& request, std::string& reason) {
  // The request is built by copying the parsed text member by member, which
  // recurses once per level: the nesting is checked on the text first, with
  // the limit the library applies to its own requests.
  if (!JsonTextNestingWithin(params)) {
    reason = "--params is nested deeper than " + std::to_string(kMaxJsonNesting) + " levels";
    return false;
  }
  json extra = params.empty() ? json::object() : json::parse(params, nullptr, false);
  if (!extra.is_object()) {
    reason = "--params is not a JSON object";
    return false;
  }
  json text{{"command", kImageRequest}, {"processParam", {{"scenario", scenario}}}};
  for (auto& [key, value] : extra.items()) {
    if (key == "processParam" && value.is_object()) {
      for (auto& [name, member] : value.items()) text["processParam"][name] = member;
    } else if (key != "command" && key != "ContainerList" && key != "copyToResults") {
      text[key] = value;
    }
  }
  // The scenario named on the command line wins over one in --params.
  text["processParam"]["scenario"] = scenario;
  text["copyToResults"] = true;
  text["ContainerList"] = {{"Count", containers.size()}, {"List", containers}};
  request = WriteRequest(text);
  return true;
}

std::string FamilyOfResultType(uint32_t type) {
  switch (type) {
    case 1: case 16: return "pageImages";
    case 3: return "mrz";
    case 5: case 62: return "barcodes";
    case 18: return "barcodeFields";
    case 6: return "graphics";
    case 7: return "mrzQuality";
    case 8: case 9: return "documentType";
    case 15: case 22: return "lexical";
    case 17: return "visualText";
    case 20: return "authenticity";
    case 30: return "imageQuality";
    case 33: return "status";
    case 36: return "text";
    case 37: return "images";
    case 85: return "documentPosition";
    case 48: case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 108: case 109:
      return "chip";
    default: return "other";
  }
}

json GroupAnswer(const json& answer) {
  json report = json::object();
  if (!answer.is_object() || !answer.contains("List") || !answer["List"].is_array()) return report;
  for (const json& container : answer["List"]) {
    if (!container.is_object()) continue;
    const uint32_t type = container.value("result_type", 0u);
    const std::string family = FamilyOfResultType(type);
    json entry;
    if (family == "pageImages") {
      const json& raw = container.contains("RawImageContainer") ? container["RawImageContainer"] : json();
      entry = {{"resultType", type}, {"light", container.value("light", 0u)}, {"page", container.value("page_idx", 0u)}};
      if (raw.is_object() && raw.contains("bmi") && raw["bmi"].contains("bmiHeader")) {
        entry["width"] = raw["bmi"]["bmiHeader"].value("biWidth", 0);
        entry["height"] = raw["bmi"]["bmiHeader"].value("biHeight", 0);
      }
    } else {
      entry = WithoutBulk(container);
    }
    report[family].push_back(std::move(entry));
  }
  return report;
}

std::vector<uint32_t> ResultTypesOfAnswer(const json& answer) {
  std::vector<uint32_t> types;
  if (!answer.is_object() || !answer.contains("List") || !answer["List"].is_array()) return types;
  for (const json& container : answer["List"]) {
    const uint32_t type = container.is_object() ? container.value("result_type", 0u) : 0u;
    if (type != 0 && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  return types;
}

}  // namespace host
