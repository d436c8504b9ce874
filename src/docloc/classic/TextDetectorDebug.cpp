// The text-detector debug files of the bank-card page.
#include "docloc/classic/TextDetectorDebug.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "platform/known_folders.h"
#include "results/image/mat_raw_image.h"

namespace docloc {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kWhiteFull = 6;

bool within(const fs::path& root, const fs::path& path) {
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

// Makes every missing folder from `root` down to `folder` with mode 0700;
// false when one cannot be made or a part is not a folder.
bool makePrivateFolders(const fs::path& root, const fs::path& folder, std::string& error) {
  fs::path current = root;
  for (const fs::path& part : folder.lexically_relative(root)) {
    if (part.empty() || part == ".") continue;
    current /= part;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(current, ec))) {
      error = current.string() + ": a link";
      return false;
    }
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      error = current.string() + ": " + std::strerror(errno);
      return false;
    }
    if (!fs::is_directory(fs::symlink_status(current, ec))) {
      error = current.string() + ": not a folder";
      return false;
    }
  }
  return true;
}

bool writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

std::vector<cv::Rect> rectsOf(const std::vector<TextBlock>& blocks) {
  std::vector<cv::Rect> rects;
  rects.reserve(blocks.size());
  for (const TextBlock& b : blocks) rects.emplace_back(b.x, b.y, b.w, b.h);
  return rects;
}

}  // namespace

fs::path debugOutputRoot() {
  std::string local;
  if (platform::known_folders::GetKnownFolderPath(platform::known_folders::FOLDERID_LocalAppData, local) !=
          platform::known_folders::S_OK ||
      local.empty())
    return {};
  return fs::path(local) / "Tavrin" / "Logs";
}

fs::path textDetectorDebugFolder(const fs::path& root, const std::string& name) {
  std::error_code ec;
  if (root.empty() || name.empty() || !fs::is_directory(root, ec)) return {};
  const fs::path relative(name);
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return {};
  for (const fs::path& part : relative)
    if (part == "..") return {};
  return (root / relative / "cc").lexically_normal();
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
    if (!makePrivateFolders(root, folder, error)) {
      fs_.log("debug folder not made: {}", error);
      return false;
    }
    // A link inside the root must not lead the files elsewhere.
    const fs::path realRoot = fs::canonical(root), realFolder = fs::canonical(folder);
    if (!within(realRoot, realFolder)) {
      fs_.log("debug folder \"{}\" leaves the debug root", name);
      return false;
    }
    bool written = true;
    Json::Value json(Json::objectValue);
    CardNumberToJson(json, number);
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    written = writeText(realFolder / "etalon_.json", Json::writeString(compact, json)) && written;
    if (answer != nullptr && answer[0] != '\0')
      written = writeText(realFolder / "textDetector.json", answer) && written;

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
    for (const auto& [file, rects] : drawings)
      written = cv::imwrite((realFolder / file).string(), DrawCardTextBlocks(image, rects, green)) && written;
    if (!written) fs_.log("debug files not all written in \"{}\"", realFolder.string());
    return written;
  } catch (const std::exception& e) {
    fs_.log("debug output failed: {}", e.what());
    return false;
  }
}

}  // namespace docloc
