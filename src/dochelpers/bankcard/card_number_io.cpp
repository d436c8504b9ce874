// The card number's inputs and outputs: text blocks from the recognition
// engine, the JSON summary and the debug drawing.
#include <memory>
#include <string>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "dochelpers/bankcard/card_number_layout.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

// The text recognition engine's bank-card text detector.
constexpr int kCommandBankCardTextDetection = 316;

}  // namespace

int32_t DetectCardTextBlocks(const TResultContainerList* input, std::vector<TextBlock>& blocks,
                             char** answer) {
  Json::Value request(Json::objectValue);
  request["minDetectProb"] = 0;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string text = Json::writeString(writer, request);
  char* reply = nullptr;
  common::modularity::CallModuleCommand(kCommandBankCardTextDetection, input, text.c_str(), nullptr,
                                        &reply);
  if (answer != nullptr) *answer = reply;
  if (reply == nullptr) return 0;
  Json::Value parsed;
  Json::CharReaderBuilder reader;
  std::string errors;
  const std::string replyText(reply);
  std::unique_ptr<Json::CharReader> parser(reader.newCharReader());
  if (!parser->parse(replyText.data(), replyText.data() + replyText.size(), &parsed, &errors) ||
      !parsed.isArray()) {
    return 0;
  }
  auto integer = [](const Json::Value& box, const char* name) {
    const Json::Value& v = box[name];
    return v.isInt() ? v.asInt() : 0;
  };
  for (const Json::Value& box : parsed) {
    if (!box.isObject()) continue;
    TextBlock b;
    b.x = integer(box, "x");
    b.y = integer(box, "y");
    b.w = integer(box, "width");
    b.h = integer(box, "height");
    b.score = box["prob"].isNumeric() ? box["prob"].asFloat() : 0.0f;
    blocks.push_back(b);
  }
  return 0;
}

Json::Value& CardNumberToJson(Json::Value& object, const CardNumberResult& result) {
  object["angle"] = static_cast<double>(result.angle);
  object["w"] = result.w;
  object["ccType"] = result.ccType;
  Json::Value centre(Json::objectValue);
  centre["x"] = (result.w + 2 * result.x) / 2;
  centre["y"] = (result.h + 2 * result.y) / 2;
  object["center"] = centre;
  return object;
}

cv::Mat DrawCardTextBlocks(const cv::Mat& image, const std::vector<cv::Rect>& rects,
                           const cv::Scalar& colour) {
  cv::Mat drawn;
  if (image.empty()) return drawn;
  if (image.channels() == 1) {
    cv::cvtColor(image, drawn, cv::COLOR_GRAY2BGR);
  } else {
    drawn = image.clone();
  }
  cv::flip(drawn, drawn, 0);
  for (const cv::Rect& r : rects) cv::rectangle(drawn, r, colour, 1, cv::LINE_8);
  return drawn;
}
