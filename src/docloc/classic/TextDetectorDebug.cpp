// The text-detector debug files of the bank-card page.
#include "docloc/classic/TextDetectorDebug.h"

#include <system_error>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/files/PrivateFolders.h"
#include "common/log/function_scope.h"
#include "results/image/mat_raw_image.h"

namespace docloc {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kWhiteFull = 6;

std::vector<cv::Rect> rectsOf(const std::vector<TextBlock>& blocks) {
  std::vector<cv::Rect> rects;
  rects.reserve(blocks.size());
  for (const TextBlock& b : blocks) rects.emplace_back(b.x, b.y, b.w, b.h);
  return rects;
}

}  // namespace

fs::path textDetectorDebugFolder(const fs::path& root, const std::string& name) {
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return {};
  const fs::path folder = common::files::folderBelow(root, name);
  return folder.empty() ? folder : (folder / "cc").lexically_normal();
}

bool saveTextDetectorDebug(const fs::path& root, const std::string& name, const TResultContainerList* page,
                           const CardNumberResult& number, const std::vector<TextBlock>& all,
                           const std::vector<TextBlock>& filtered, const char* answer) {
  common::log::function_scope fs_("saveTextDetectorDebug");
  const fs::path folder = textDetectorDebugFolder(root, name);
  if (folder.empty()) {
    fs_.log("debug folder \"{}\" refused", name);
    return false;
  }
  try {
    std::string error;
    const fs::path realFolder = common::files::makePrivateFolders(root, folder, error);
    if (realFolder.empty()) {
      fs_.log("debug folder \"{}\" refused: {}", name, error);
      return false;
    }
    auto writeText = [&realFolder](const char* file, const std::string& text) {
      std::string failure;
      return common::files::writePrivateFile(realFolder, file, text, common::files::PrivateWrite::Replace, failure);
    };
    bool written = true;
    Json::Value json(Json::objectValue);
    CardNumberToJson(json, number);
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    written = writeText("etalon_.json", Json::writeString(compact, json)) && written;
    if (answer != nullptr && answer[0] != '\0') written = writeText("textDetector.json", answer) && written;

    cv::Mat image;
    for (uint32_t i = 0; page != nullptr && page->List != nullptr && i < page->Count; ++i) {
      const TResultContainer& c = page->List[i];
      if (c.result_type != kRawImage || c.light != kWhiteFull || c.buffer == nullptr) continue;
      image = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c.buffer));
      break;
    }
    if (image.empty()) {
      fs_.log("no white page image to draw");
      return false;
    }
    if (image.channels() == 4) cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
    const cv::Scalar green(0, 255, 0);
    std::vector<cv::Rect> line = number.blocks;
    line.emplace_back(number.x, number.y, number.w, number.h);
    const std::pair<const char*, std::vector<cv::Rect>> drawings[] = {
        {"textWordsAll.jpg", rectsOf(all)}, {"textWordsFiltered.jpg", rectsOf(filtered)}, {"textCCNumber.jpg", line}};
    // Each image file exists, new and owner-only, before the encoder fills it.
    for (const auto& [file, rects] : drawings)
      written = writeText(file, std::string()) &&
                cv::imwrite((realFolder / file).string(), DrawCardTextBlocks(image, rects, green)) && written;
    if (!written) fs_.log("debug files not all written in \"{}\"", realFolder.string());
    return written;
  } catch (const std::exception& e) {
    // Debug files are a side output: a folder or file that cannot be made
    // is logged and the detection goes on, rather than failing the page.
    fs_.log("debug output failed: {}", e.what());
    return false;
  }
}

}  // namespace docloc
