#include "authenticity/holo/DocLivenessPack.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "authenticity/holo/PrivateFolder.h"
#include "common/images/raw_image_geometry.h"
#include "common/log/function_scope.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/ImagingCommands.h"
#include "imaging/ImagingConvenience.h"
#include "imaging/RawImage.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"

namespace {

using nlohmann::json;

constexpr const char* kHoloFolder = "holoAreas";
constexpr const char* kOviFolder = "oviAreas";
constexpr const char* kMliFolder = "mliAreas";
constexpr const char* kFullFolder = "fullFrames";
constexpr const char* kCroppedFolder = "croppedFrames";
constexpr const char* kMetadataFile = "metadata.json";

// Decimal text as the package writes it: leading blanks, a sign, the
// leading digits; no digits give 0, values beyond 32 bits saturate.
int32_t parseDecimal(const std::string& text) {
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

void storeFirst(FrameSeries& series, int32_t frame, const cv::Mat& image) {
  if (image.empty() || series.count(frame) != 0) return;
  series[frame] = image.clone();
}

json::binary_t encodeImage(const cv::Mat& image, const char* extension) {
  std::vector<uint8_t> bytes;
  if (!cv::imencode(extension, image, bytes)) bytes.clear();
  return json::binary_t(std::move(bytes));
}

cv::Mat decodeImage(const json& value) {
  // A value that is not binary is an error of the JSON library.
  const json::binary_t& bytes = value.get_binary();
  cv::Mat image;
  if (bytes.empty()) return image;
  imaging::DecodeImageToMat(bytes.data(), bytes.size(), &image, false, true);
  return image;
}

json areasToJson(const ElementFrames& areas) {
  json out = json::object();
  for (const auto& [element, series] : areas)
    for (const auto& [frame, image] : series) {
      if (image.empty()) continue;
      json::binary_t bytes = encodeImage(image, ".png");
      if (bytes.empty()) continue;
      out[std::to_string(element) + "_" + std::to_string(frame)] = json::binary(std::move(bytes));
    }
  return out;
}

json framesToJson(const FrameSeries& frames) {
  json out = json::object();
  for (const auto& [frame, image] : frames) {
    if (image.empty()) continue;
    json::binary_t bytes = encodeImage(image, ".jpg");
    if (bytes.empty()) continue;
    out[std::to_string(frame)] = json::binary(std::move(bytes));
  }
  return out;
}

// "<element>_<frame>" -> the two numbers; false unless exactly two parts.
bool splitAreaKey(const std::string& key, int32_t& element, int32_t& frame) {
  const size_t first = key.find('_');
  if (first == std::string::npos || key.find('_', first + 1) != std::string::npos) return false;
  element = parseDecimal(key.substr(0, first));
  frame = parseDecimal(key.substr(first + 1));
  return true;
}

void areasFromJson(const json& section, ElementFrames& areas) {
  if (section.is_null()) return;
  // A section that is no object raises the library's type error.
  for (const auto& [key, value] : section.items()) {
    int32_t element = 0;
    int32_t frame = 0;
    if (!splitAreaKey(key, element, frame)) continue;
    cv::Mat image = decodeImage(value);
    if (!image.empty()) storeFirst(areas[element], frame, image);
  }
  for (auto it = areas.begin(); it != areas.end();) it = it->second.empty() ? areas.erase(it) : std::next(it);
}

void framesFromJson(const json& section, FrameSeries& frames) {
  if (section.is_null()) return;
  for (const auto& [key, value] : section.items()) {
    cv::Mat image = decodeImage(value);
    if (!image.empty()) storeFirst(frames, parseDecimal(key), image);
  }
}

bool emptyMetadata(const json& metadata) {
  return metadata.is_null() || ((metadata.is_object() || metadata.is_array()) && metadata.empty());
}

bool writeJpeg(const std::filesystem::path& file, const cv::Mat& image) {
  std::vector<uint8_t> bytes;
  if (image.empty() || !cv::imencode(".jpg", image, bytes)) return false;
  return holo::writePrivateFile(file, bytes.data(), bytes.size());
}

size_t saveAreas(const std::filesystem::path& folder, const ElementFrames& areas, bool& ok) {
  if (!holo::makePrivateFolder(folder)) {
    ok = false;
    return 0;
  }
  for (const auto& [element, series] : areas)
    for (const auto& [frame, image] : series)
      if (!image.empty())
        ok = writeJpeg(folder / (std::to_string(element) + "_" + std::to_string(frame) + ".jpg"), image) && ok;
  return areas.size();
}

void saveFrames(const std::filesystem::path& folder, const FrameSeries& frames, bool& ok) {
  if (!holo::makePrivateFolder(folder)) {
    ok = false;
    return;
  }
  for (const auto& [frame, image] : frames)
    if (!image.empty()) ok = writeJpeg(folder / (std::to_string(frame) + ".jpg"), image) && ok;
}

// Regular files only: a symbolic link or anything else is passed over.
bool isPlainFile(const std::filesystem::path& file) {
  struct stat info {};
  return ::lstat(file.string().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void loadAreas(const std::filesystem::path& folder, ElementFrames& areas) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    if (!isPlainFile(file)) continue;
    const std::string name = file.filename().string();
    int32_t element = 0;
    int32_t frame = 0;
    if (!splitAreaKey(name.substr(0, name.find('.')), element, frame)) continue;
    cv::Mat image = cv::imread(file.string(), cv::IMREAD_COLOR);
    if (!image.empty()) storeFirst(areas[element], frame, image);
  }
}

}  // namespace

int32_t DocLivenessPack::frameIndex() const {
  if (!metadata.is_object()) return 0;
  auto it = metadata.find("frameIndx");
  if (it == metadata.end() || !it->is_number_integer()) return 0;
  const int64_t value = it->get<int64_t>();
  return value < INT32_MIN || value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}

void DocLivenessPack::addHoloFrame(int32_t element, const cv::Mat& image) {
  storeFirst(holoAreas[element], frameIndex(), image);
}
void DocLivenessPack::addOviFrame(int32_t element, const cv::Mat& image) {
  storeFirst(oviAreas[element], frameIndex(), image);
}
void DocLivenessPack::addMliFrame(int32_t element, const cv::Mat& image) {
  storeFirst(mliAreas[element], frameIndex(), image);
}

nlohmann::json& DocLivenessPack::frameEntry(int32_t frame) {
  if (!metadata.is_object()) metadata = json::object();
  json& frames = metadata["frames"];
  if (!frames.is_object()) frames = json::object();
  json& entry = frames[std::to_string(frame)];
  if (!entry.is_object()) entry = json::object();
  return entry;
}

bool DocLivenessPack::hasData() const {
  return !oviAreas.empty() || !holoAreas.empty() || !mliAreas.empty() || !fullFrames.empty() ||
         !croppedFrames.empty();
}

void DocLivenessPack::clear() {
  oviAreas.clear();
  holoAreas.clear();
  mliAreas.clear();
  fullFrames.clear();
  croppedFrames.clear();
  if (!metadata.is_null()) metadata = json::object();
}

nlohmann::json DocLivenessPack::toJson() const {
  if (emptyMetadata(metadata)) return nullptr;
  json out = json::object();
  out["metadata"] = metadata;
  if (!oviAreas.empty()) out["oviFrames"] = areasToJson(oviAreas);
  if (!mliAreas.empty()) out["mliFrames"] = areasToJson(mliAreas);
  if (!holoAreas.empty()) out["holoFrames"] = areasToJson(holoAreas);
  if (!fullFrames.empty()) out["fullFrames"] = framesToJson(fullFrames);
  if (!croppedFrames.empty()) out["croppedFrames"] = framesToJson(croppedFrames);
  return out;
}

int32_t DocLivenessPack::fromJson(const nlohmann::json& value) {
  clear();
  if (!value.is_object()) return -1;
  auto meta = value.find("metadata");
  if (meta == value.end() || meta->is_null()) return -1;
  metadata = *meta;
  auto section = [&value](const char* key) -> const json& {
    static const json kNull;
    auto it = value.find(key);
    return it == value.end() ? kNull : *it;
  };
  areasFromJson(section("oviFrames"), oviAreas);
  areasFromJson(section("mliFrames"), mliAreas);
  areasFromJson(section("holoFrames"), holoAreas);
  framesFromJson(section("fullFrames"), fullFrames);
  framesFromJson(section("croppedFrames"), croppedFrames);
  return 0;
}

std::map<int32_t, int32_t> DocLivenessPack::getObjectTypes() const {
  std::map<int32_t, int32_t> types;
  if (!metadata.is_object()) return types;
  auto it = metadata.find("objectsType");
  if (it == metadata.end() || !it->is_object()) return types;
  for (const auto& [key, value] : it->items()) {
    if (!value.is_number_integer()) continue;
    const int64_t kind = value.get<int64_t>();
    if (kind < INT32_MIN || kind > INT32_MAX) continue;
    types[parseDecimal(key)] = static_cast<int32_t>(kind);
  }
  return types;
}

int32_t DocLivenessPack::saveToFolder(const std::filesystem::path& folder) const {
  common::log::function_scope fs("DocLivenessPack::saveToFolder");
  fs.log("Directory for save: {}", folder.string());
  if (!holo::makePrivateFolder(folder)) {
    fs.log(common::log::level::Error, "cannot make the private folder '{}'", folder.string());
    return -1;
  }
  bool ok = true;
  if (!holoAreas.empty()) fs.log("{} holo areas saved", saveAreas(folder / kHoloFolder, holoAreas, ok));
  if (!oviAreas.empty()) fs.log("{} ovi areas saved", saveAreas(folder / kOviFolder, oviAreas, ok));
  if (!mliAreas.empty()) fs.log("{} mli areas saved", saveAreas(folder / kMliFolder, mliAreas, ok));
  if (!fullFrames.empty()) {
    saveFrames(folder / kFullFolder, fullFrames, ok);
    fs.log("{} full frames saved", fullFrames.size());
  }
  if (!croppedFrames.empty()) {
    saveFrames(folder / kCroppedFolder, croppedFrames, ok);
    fs.log("{} cropped frames saved", croppedFrames.size());
  }
  const std::string text = metadata.dump(-1, ' ', false, json::error_handler_t::replace);
  if (!holo::writePrivateFile(folder / kMetadataFile, text.data(), text.size())) {
    fs.log(common::log::level::Error, "cannot write '{}'", (folder / kMetadataFile).string());
    return -1;
  }
  if (!ok) fs.log(common::log::level::Warning, "some images of the package were not written");
  return 0;
}

int32_t DocLivenessPack::loadFromFolder(const std::filesystem::path& folder) {
  clear();
  const std::filesystem::path file = folder / kMetadataFile;
  if (!isPlainFile(file)) return -1;
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) return -1;
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || emptyMetadata(parsed)) return -1;
  metadata = std::move(parsed);
  loadAreas(folder / kHoloFolder, holoAreas);
  loadAreas(folder / kOviFolder, oviAreas);
  loadAreas(folder / kMliFolder, mliAreas);
  // A folder whose metadata names no readable area image holds nothing to
  // re-check: refused like one without metadata (the metadata stays loaded).
  return holoAreas.empty() && oviAreas.empty() && mliAreas.empty() ? -1 : 0;
}

std::vector<uint8_t> docLivenessToBson(const nlohmann::json& packageJson) {
  if (!packageJson.is_object()) return {};
  return json::to_bson(packageJson);
}

int32_t extractFullFrames(const nlohmann::json& packageJson, common::container::RclHolder& holder) {
  if (!packageJson.is_object()) return -1;
  auto frames = packageJson.find("fullFrames");
  if (frames == packageJson.end() || frames->is_null()) return -1;
  uint32_t highest = 0;
  for (TResultContainer* c : holder.getAll())
    if (c->page_idx != 255) highest = std::max(highest, c->page_idx);
  uint32_t page = (highest + 10) / 10 * 10;
  for (const auto& [key, value] : frames->items()) {
    if (!value.is_binary()) continue;  // a package from the host may hold anything
    const json::binary_t& bytes = value.get_binary();
    if (bytes.empty()) continue;
    imaging::ImageDecodeRequest request{bytes.data(), bytes.size(), 0};
    TResultContainer* decoded = nullptr;
    imaging::ImagingParamBlock block{&request, &decoded};
    if (imaging::ExecuteCommand(imaging::kCommandDecode, &block) != 0 || decoded == nullptr) continue;
    if (decoded->buffer != nullptr) {
      if (decoded->result_type == 1 || decoded->result_type == 16) {
        const TRawImageContainer* image = imaging::RawImageOf(decoded);
        if (image != nullptr) {
          const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
          common::images::FlipImageData(image->bits, h.biBitCount, h.biWidth, h.biHeight, 1);
        }
      }
      TResultContainer copy{};
      copyResultContainer(decoded, page, &copy);
      copy.page_idx = page;
      holder.addOwned(copy);
      ++page;
    }
    imaging::ReleaseRawImage(decoded);
    imaging::ReleaseAllocation(decoded);
  }
  return 0;
}
