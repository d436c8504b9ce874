#include "procmgr/helpers/online_messages.h"

#include <fmt/format.h>
#include <json/value.h>
#include <utility>

#include "procmgr/json_utils.h"
#include "results/codecs/base64.h"

namespace rclhelp {

namespace {

std::string message(const char* reader, const char* dataKey, const Json::Value& data) {
  Json::Value root;
  Json::Value& input = root["INPUT"];
  input["reader"] = reader;
  input["status"] = "ONLINE";
  input["data"][dataKey] = data;
  return jsonToCompactString(root);
}

}  // namespace

std::string onlineMrzText(const std::string& mrz) {
  std::string text;
  if (mrz.empty()) return text;
  size_t start = 0;
  for (int line = 1;; ++line) {
    const size_t end = mrz.find('^', start);
    text += "#" + std::to_string(line) + mrz.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return text;
}

std::string onlineDataGroupText(const OnlineDataGroup& group) {
  std::string base64;
  if (group.data != nullptr && group.length != 0) {
    Base64Encoder encoder(group.data, group.length);
    base64 = encoder.Result();
  }
  return fmt::format("#{:02d}#{:08d}#{}", group.number, group.length, base64);
}

std::string onlineBarcodeMessage(const std::string& barcodeType, const std::string& barcodeData) {
  Json::Value data;
  data["barcodetype"] = barcodeType;
  data["barcodedata"] = barcodeData;
  return message("BARCODE", "BARCODEREADERDATA", data);
}

std::string onlineOcrMessage(const std::string& mrz) {
  Json::Value data;
  data["mrz"] = onlineMrzText(mrz);
  return message("OCR", "OCRREADERDATA", data);
}

std::string onlineRfidMessage(const OnlineDataGroup& group) {
  Json::Value data;
  data["dg"] = onlineDataGroupText(group);
  return message("RFID", "RFIDREADERDATA", data);
}

}  // namespace rclhelp
