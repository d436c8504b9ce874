// The 1D reader module: reads linear barcodes on a page image (2251) or a
// video frame (2253). It cuts the barcode fields a document description
// declares (or takes the whole image of an unknown document), turns tilted
// field images upright, finds candidates, decodes profiles across them with
// the symbology decoders and returns one barcode result container. Frame
// results are confirmed across frames through `votes` before they are
// returned.
//
// Commands: 206 (reset), 205, 2250 and 2252 (nothing), 2251, 2253; 12205
// resets and empties `votes` but is not routed here by the orchestrator, so a
// caller starts a fresh frame sequence with 2251. What is handed out stays
// owned by the module until its next command. One call at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "barcodes/reader1D/Decoder1D.h"
#include "barcodes/reader1D/Detector1D.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/barcode_records.h"
#include "results/records/bind_records.h"

namespace reader1D {

// Decoding weights of one candidate: text -> (weight, decoding result).
using Weights = std::map<std::string, std::pair<int32_t, nlohmann::json>>;

class CReader1D : public moduleprocessgl::IProcessFunction {
 public:
  CReader1D();
  ~CReader1D() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  void reset();
  // The read of 2251 and 2253; 0, or -2 for missing input.
  int read(const TResultContainerList* input, const char* json, TResultContainerList** output);

  // --- Images -------------------------------------------------------------------
  // Loads a raw image container as a top-down grey image (portrait pages
  // turned to landscape unless `turnPortrait` is false), framed by a light
  // margin of `margin` pixels on every side when it is above 0. 0, or -2.
  int loadImage(const TResultContainer& container, cv::Mat& grey, bool turnPortrait = true, int margin = 0);
  // Cuts one described field; 0 appended (also an empty image for a field
  // without size), -2 nothing cut, 1 not a 1D field.
  int cutField(const Json::Value& entry, const cv::Mat& grey, std::vector<cv::Mat>& fieldImages);

  // --- Candidate decoding ---------------------------------------------------------
  int detectAndDecode(cv::Mat& field, const cv::Mat& work, float scale);
  int findCandidatePositions(const cv::Mat& work);
  int decodeCandidate(const cv::Mat& candidate, nlohmann::json& result);
  int decodeProfile(const std::vector<int32_t>& profile, nlohmann::json& result, bool noiseCheck);
  bool considerText(const nlohmann::json& result, int32_t startWeight, const std::vector<std::string>& known,
                    Weights& weights);
  void storeFieldPosition(cv::Size imageSize, cv::Rect rect);
  // An unknown page's last read field against the fields read before it: two
  // different texts read at one place mean that one of them is a misread, so
  // both go and the place stays disputed for the rest of the read (whatever
  // is read there later goes too). True when the last field was removed.
  bool settleDisputedPlace();
  cv::Rect mapToPage(cv::Rect rect, cv::Size imageSize) const;

  // --- Profile measurement --------------------------------------------------------
  int prepareBand(const cv::Mat& candidate, cv::Mat& band, bool fewLevels);
  int estimateModuleWidth(const cv::Mat& image, float& width) const;

  // --- State (read and set by tests) ---------------------------------------------
  std::string readerOutputText;
  common::container::RclHolder readerOutput;
  TDocBarCodeInfo readBarcodes{};
  uint32_t readCapacity = 0;
  bool focusPassed = true;
  bool isFrameMode = false;
  bool rotationCheck = true;
  float lastBarModule = 0;
  float rotationAngle = 0;
  bool unknownDocument = true;
  bool turned90 = false;
  int32_t maxProfileWidth = 1200;
  int32_t minBandRows = 50;
  int32_t bandRows = 20;
  std::vector<cv::Rect> regions;
  // The edge mask's contours of the current detection image, when the
  // rotation check found them on it (the candidate search takes them).
  MaskContours workMask;
  Decoder1D decoder;
  std::vector<cv::Rect> candidateRects;
  std::vector<cv::Mat> candidateImages;
  Json::Value barcodeFields;
  uint32_t describedCodeTypes = 0;
  int32_t resolution = 0;
  const TBindResult* bindResult = nullptr;
  std::map<std::string, int32_t> votes;
  std::vector<TRect> fieldRects;
  std::vector<int32_t> fieldTypes;
  std::vector<std::string> fieldMasks;
  bool confirmed = false;
  // Page places where different texts were read during this read.
  std::vector<cv::Rect> disputedPlaces;
  // The working image of the current field (columns and rows), used when
  // rectangles are mapped back to the page.
  cv::Size workSize;

  // Frame confirmation through `votes` (frame mode, after all images).
  void confirmFrame();
  // Appends a read field with the decoding result's type and the text.
  void appendField(const nlohmann::json& result, const std::string& text);

 private:
  bool firstFieldRead() const;
};

}  // namespace reader1D
