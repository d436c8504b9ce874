// The 2D code module: reads QR codes (with Micro QR), Aztec and DataMatrix
// codes on a page image (2271) or a video frame (2272) through the decoder
// library, either inside the QR/Aztec/DataMatrix fields a document
// description gives or, without a description, on candidate areas found on
// the whole image. Each decoded code becomes a barcode field of the module's
// own list, handed back in a barcode result container with its JSON text.
//
// Commands: 205 and 2270 (nothing), 206 (reset), 2271, 2272. Whatever is
// handed out stays owned by the module until its next command. One call at a
// time; the calling thread is raised for the read and restored afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/barcode_records.h"

namespace codes2d {

// What the module needs of one decoded symbol.
struct DecodedCode {
  enum class Format { Other, QRCode, MicroQRCode, Aztec, DataMatrix, MaxiCode };
  Format format = Format::Other;
  std::vector<uint8_t> bytes;                 // raw content, not converted
  std::array<cv::Point2f, 4> corners{};       // in `workImage` coordinates
};

// A candidate image of a described field and the size ratio it carries.
struct ScaledImage {
  cv::Mat image;
  float scale = 1.0f;
};

}  // namespace codes2d

class CCodes2D : public moduleprocessgl::IProcessFunction {
 public:
  CCodes2D();
  ~CCodes2D() override;

  // 0 for 205, 2270 and a successful read; 1 for 206; -1 for other commands
  // and failed reads (also when the decoder or OpenCV throws).
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Empties the output, the list and the read payloads; back to whole-image
  // mode. The last loaded image is kept.
  void reset();

  // --- Image preparation and decoding --------------------------------------
  // The candidate images of a described field, stretched and prepared ones
  // first, enlarged copies last; empty for a field outside the page.
  std::vector<codes2d::ScaledImage> fieldCandidateImages(const Json::Value& entry,
                                                         common::container::RclHolder& input);
  // Pads binary-like images, resizes to the decoder's useful size and applies
  // the contrast table; the scale follows any size change.
  void prepareCandidate(cv::Mat& image, float& scale, bool fast);
  // Brings the image to about 60000 pixels per metre (at most 2000 columns).
  void scaleByResolution(cv::Mat& image, float& scale);
  // Turns the candidate by its angle into `workImage`, prepares it and
  // decodes it.
  void decodeCandidate(const cv::Mat& candidate, double angle, float scale, cv::Point2f offset, bool fast,
                       int32_t fieldNumber);
  // Decodes `workImage`; a success is stored.
  void decode(bool fast, float scale, cv::Point2f offset, int32_t fieldNumber);
  // Drops candidates overlapping the codes found so far; all of them when a
  // found code covers more than half the full-image candidate. True when
  // anything was removed.
  bool pruneCandidates(std::vector<cv::Rect>& rects, std::vector<double>& angles) const;

  // --- Results ----------------------------------------------------------------
  // Stores a decoded code under the field number unless the same payload is
  // already stored under it. True when a field was added.
  bool storeResult(const codes2d::DecodedCode& code, float scale, cv::Point2f offset, int32_t fieldNumber);
  // Replaces the last field's rectangle (relative to the field image) by its
  // place on the page, or by the field rectangle when the code is small.
  void fitRoiToField(const Json::Value& entry, const TResultContainerList* input);
  // The description field rectangle in page pixels (left, top, right, bottom),
  // all zero when empty.
  TRect fieldRectangle(const Json::Value& entry, const TResultContainerList* input) const;

  // --- State, readable and settable by tests ----------------------------------
  const TDocBarCodeInfo& barcodeList() const { return barcodeList_; }
  common::container::RclHolder& output() { return output_; }
  const std::string& outputText() const { return outputText_; }
  const std::vector<cv::Rect>& foundRects() const { return foundRects_; }
  std::vector<cv::Rect>& foundRects() { return foundRects_; }
  cv::Point2f padOffset() const { return padOffset_; }
  cv::Mat& image() { return image_; }
  cv::Mat& workImage() { return workImage_; }
  void setResolution(int32_t ppm) { resolution_ = ppm; }
  int32_t resolution() const { return resolution_; }
  void setSearchWholeImage(bool on) { searchWholeImage_ = on; }
  void setCodeType(int32_t type) { codeType_ = type; }
  void setFrameMode(bool on) { isFrameMode_ = on; }
  void setCandidateOffset(cv::Point offset) { candidateOffset_ = offset; }

 private:
  int read(const TResultContainerList* input, TResultContainerList** output, char** outputText);
  bool loadImage(const TResultContainer& container);
  void readWholeImage();
  // One whole-image read on the image enlarged by a whole factor (1: as it
  // is); `binaryLike` carries the read image's binary-like answer (null: not
  // kept).
  void readWholeImageAt(int factor, std::optional<bool>* binaryLike);
  void readDescribedFields(common::container::RclHolder& input);
  TDocBarCodeField& appendField();

  std::string outputText_;
  bool searchWholeImage_ = true;
  int32_t resolution_ = 0;
  bool isFrameMode_ = false;
  cv::Point2f padOffset_{0, 0};
  cv::Mat image_;
  cv::Mat workImage_;
  cv::Point candidateOffset_{0, 0};
  // The whole factor a small page image is read enlarged by (1: its own size).
  int pageEnlargement_ = 1;
  Json::Value barcodeRects_;
  int32_t codeType_ = 0;
  int32_t pdf417Codec_ = 0;
  std::string mask_;
  int32_t fieldType_ = 50;
  common::container::RclHolder output_;
  TDocBarCodeInfo barcodeList_{};
  uint32_t capacity_ = 0;
  std::multimap<int32_t, std::vector<uint8_t>> readPayloads_;
  std::vector<cv::Rect> foundRects_;
};
