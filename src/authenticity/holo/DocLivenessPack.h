// The document-liveness package: the element crops and whole frames that
// the hologram and liveness module collects while it follows one document
// over video frames, with a metadata record of what each check saw.
//
// The package travels as the BSON form of its JSON value (images as PNG or
// JPEG binary values) and can be written to and read back from a folder of
// images beside a "metadata.json" file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

namespace common::container {
class RclHolder;
}

// Frame index -> image.
using FrameSeries = std::map<int32_t, cv::Mat>;
// Element number -> its frame series.
using ElementFrames = std::map<int32_t, FrameSeries>;

class DocLivenessPack {
 public:
  ElementFrames oviAreas;
  ElementFrames holoAreas;
  ElementFrames mliAreas;
  FrameSeries fullFrames;
  FrameSeries croppedFrames;
  // Null until the first write, then an object.
  nlohmann::json metadata;

  // The frame being collected: the metadata's "frameIndx", 0 when absent or
  // not a number in range.
  int32_t frameIndex() const;
  // Stores the image under the element number and the current frame index;
  // an image already stored there is kept.
  void addHoloFrame(int32_t element, const cv::Mat& image);
  void addOviFrame(int32_t element, const cv::Mat& image);
  void addMliFrame(int32_t element, const cv::Mat& image);
  // The metadata object "frames" -> frame index in decimal, made (with the
  // metadata object and "frames") when absent.
  nlohmann::json& frameEntry(int32_t frame);
  // True when any of the five frame maps holds an entry.
  bool hasData() const;

  // Empties the maps; an object metadata becomes an empty object, null stays.
  void clear();
  // Null for null or empty metadata; otherwise {"metadata", and each
  // non-empty map as binary images}.
  nlohmann::json toJson() const;
  // Clears, then loads the JSON form: 0, or -1 without usable metadata.
  // Errors of the JSON library (a section that is no object, a value that is
  // not binary) are raised to the caller.
  int32_t fromJson(const nlohmann::json& value);
  // Element number -> kind from "objectsType" (keys that are no decimal
  // number and values that are no integer are skipped).
  std::map<int32_t, int32_t> getObjectTypes() const;

  // Writes the area maps, the frames and "metadata.json" into the folder.
  // The folder and its sub-folders are made private to the user (0700), the
  // files 0600, and no symbolic link is followed. 0 when the metadata was
  // written, -1 when the folder cannot be made safely or a file cannot be
  // written.
  int32_t saveToFolder(const std::filesystem::path& folder) const;
  // Clears, then reads "metadata.json" and the three area sub-folders:
  // 0 when an area map holds an image afterwards, else -1.
  int32_t loadFromFolder(const std::filesystem::path& folder);
};

// The package's BSON bytes (empty for a null JSON form).
std::vector<uint8_t> docLivenessToBson(const nlohmann::json& packageJson);
// The whole frames of the package JSON as raw images on new pages of the
// holder (after its highest page, rounded up to the next ten): 0, or -1 when
// the value holds no "fullFrames".
int32_t extractFullFrames(const nlohmann::json& packageJson, common::container::RclHolder& holder);
