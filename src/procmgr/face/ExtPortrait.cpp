#include "procmgr/face/ExtPortrait.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <regex>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"
#include "results/records/graphic_records.h"
#include "results/result_container.h"

using common::container::RclHolder;
namespace lvl = common::log::level;

namespace {

constexpr int kInternetRequest = 12900;
constexpr uint32_t kByteArray = 64;
constexpr uint32_t kGraphics = 6;
constexpr uint32_t kDefaultTimeout = 3000;

std::string base64(const std::vector<uint8_t>& bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(kDigits[(v >> s) & 63]);
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) v |= uint32_t{bytes[i + 1]} << 8;
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The image as a bitmap file: file header, the bitmap header with its
// palette (for 8 bits and fewer) and the rows as stored.
std::vector<uint8_t> bitmapFile(const TRawImageContainer& image) {
  std::vector<uint8_t> out;
  if (!image.bmi || !image.bits) return out;
  const BITMAPINFOHEADER& h = image.bmi->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biBitCount == 0) return out;
  const uint64_t stride = ((static_cast<uint64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  const uint64_t rows = static_cast<uint64_t>(h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight);
  const uint64_t pixels = stride * rows;
  if (pixels > (256u << 20)) return out;
  const uint32_t palette = h.biBitCount <= 8 ? 256u * 4u : 0u;
  const uint32_t offset = 14 + 40 + palette;
  out.reserve(offset + pixels);
  out.push_back('B');
  out.push_back('M');
  putLe(out, static_cast<uint32_t>(offset + pixels), 4);
  putLe(out, 0, 4);
  putLe(out, offset, 4);
  BITMAPINFOHEADER header = h;
  header.biSize = 40;
  header.biCompression = 0;
  header.biSizeImage = static_cast<uint32_t>(pixels);
  if (h.biBitCount <= 8) header.biClrUsed = 256;
  const auto* raw = reinterpret_cast<const uint8_t*>(&header);
  out.insert(out.end(), raw, raw + 40);
  if (palette) {
    const auto* colours = reinterpret_cast<const uint8_t*>(image.bmi->bmiColors);
    out.insert(out.end(), colours, colours + palette);
  }
  out.insert(out.end(), image.bits, image.bits + pixels);
  return out;
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

}  // namespace

bool TExtPortrait::Configure(const Json::Value& settings) {
  if (!settings.isObject()) return false;
  std::string address = settings.get("url", "").isString() ? settings.get("url", "").asString() : std::string();
  const Json::Value& threshold = settings["threshold"];
  const int32_t wanted = threshold.isInt() ? threshold.asInt() : 0;
  if (settings["proxy"].isString()) proxy_ = settings["proxy"].asString();
  if (settings["proxy_userpwd"].isString()) proxyUserPwd_ = settings["proxy_userpwd"].asString();
  proxyType_ = settings["proxy_type"].isInt() ? settings["proxy_type"].asInt() : 0;
  const std::string mode = settings["mode"].isString() ? settings["mode"].asString() : std::string();
  const std::string word = upper(mode);
  if (word == "AUTO") modeCode_ = 0;
  if (word == "SERVICE") modeCode_ = 1;
  if (word == "LEGACY") modeCode_ = 2;
  if (settings.isMember("serviceTimeout") && settings["serviceTimeout"].isUInt()) {
    const uint32_t t = settings["serviceTimeout"].asUInt();
    serviceTimeout_ = t == 0 ? kDefaultTimeout : t;
  }
  if (settings.isMember("childAgeThreshold")) {
    const Json::Value& v = settings["childAgeThreshold"];
    childAgeThreshold_ = v.isInt() && v.asInt() >= 0 ? v.asInt() : 13;
  }
  if (settings.isMember("childDocValidityYears")) {
    const Json::Value& v = settings["childDocValidityYears"];
    childDocValidityYears_ = v.isInt() && v.asInt() >= 0 ? v.asInt() : 5;
  }
  if (settings.isMember("search")) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    search_ = settings["search"].isObject() ? Json::writeString(writer, settings["search"]) : "{}";
  }

  available_ = false;
  if (!address.empty()) {
    for (size_t at; (at = address.find(kFacesPath)) != std::string::npos;) address.erase(at, std::strlen(kFacesPath));
    address = std::regex_replace(address, std::regex("/+$"), "");
  }
  address_ = address.empty() ? kDefaultUrl : address;
  threshold_ = wanted >= 1 && wanted <= 100 ? wanted : 50;
  if (!mode.empty()) operation_ = mode;
  return CheckAvailability();
}

Json::Value TExtPortrait::httpOptions(const std::string& path, const char* method, uint32_t timeout) const {
  Json::Value options(Json::objectValue);
  options["url"] = address_ + path;
  if (!proxy_.empty()) options["proxy"] = proxy_;
  if (!proxyUserPwd_.empty()) options["proxy_userpwd"] = proxyUserPwd_;
  options["proxy_type"] = proxyType_;
  options["method"] = method;
  options["timeout"] = timeout;
  options["ssl_verifypeer"] = 1;
  options["ssl_verifyhost"] = 2;
  options["http_headers"].append("Content-Type: application/json");
  options["http_headers"].append("User-Agent: Tavrin SDK face client");
  return options;
}

int TExtPortrait::send(const Json::Value& options, const std::string& body, std::string& reply, bool& anyOutput) {
  RclHolder input;
  if (!body.empty()) input.AddContainer(kByteArray, const_cast<char*>(body.data()), static_cast<uint32_t>(body.size()));
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string text = Json::writeString(writer, options);
  TResultContainerList* output = nullptr;
  char* outputText = nullptr;
  const int answer = common::modularity::ModuleOrchestrator::Instance().Call(kInternetRequest, &input.list(), text.c_str(), &output, &outputText);
  anyOutput = (outputText != nullptr) || (output != nullptr && output->Count != 0);
  reply.clear();
  if (const TResultContainer* c = TResultContainerList::Find(output, kByteArray); c != nullptr && c->buffer != nullptr)
    reply.assign(reinterpret_cast<const char*>(c->buffer), c->buf_length);
  else if (outputText != nullptr)
    reply = outputText;
  return answer;
}

bool TExtPortrait::CheckAvailability() {
  if (modeCode_ == 1) {
    available_ = true;
    return available_;
  }
  const uint32_t timeout = address_ == kDefaultUrl && serviceTimeout_ == kDefaultTimeout ? 200 : serviceTimeout_;
  std::string reply;
  bool anyOutput = false;
  const int answer = send(httpOptions(std::string(kFacesPath) + "/ping", "GET", timeout), "", reply, anyOutput);
  available_ = answer == 0 && anyOutput;
  return available_;
}

int TExtPortrait::Detect(RclHolder& portraits, RclHolder& output, std::string& reply) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TExtPortrait::Detect()");
  reply.clear();
  int result = 13;
  if (available_) {
    child_ = false;
    try {
      Json::Value request(Json::objectValue);
      Json::Value& images = request["images"] = Json::Value(Json::arrayValue);
      for (TResultContainer* c : portraits.findByType(kGraphics)) {
        const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer);
        if (info == nullptr || info->pArrayFields == nullptr) continue;
        for (uint32_t i = 0; i < info->nFields; ++i) {
          const std::vector<uint8_t> file = bitmapFile(info->pArrayFields[i].image);
          if (file.empty()) continue;
          Json::Value image(Json::objectValue);
          image["fieldType"] = info->pArrayFields[i].FieldType;
          image["pageIndex"] = c->page_idx;
          image["format"] = "bmp";
          image["data"] = base64(file);
          images.append(image);
        }
      }
      Json::StreamWriterBuilder writer;
      writer["indentation"] = "";
      bool anyOutput = false;
      send(httpOptions(kDetectPath, "POST", serviceTimeout_), Json::writeString(writer, request), reply, anyOutput);
      if (reply.empty()) fs_.log("no string result");
      result = 0;
    } catch (const std::exception& e) {
      common::log::get_logger()->log("TExtPortrait::Detect()", lvl::Error, "EXCEPTION CAUGHT: Error occurred: {}",
                                     e.what());
      result = 54;
    } catch (...) {
      common::log::get_logger()->log("TExtPortrait::Detect()", lvl::Error, "EXCEPTION CAUGHT!!!");
      result = 54;
    }
  }
  output.removeByType(kByteArray);
  return result;
}
