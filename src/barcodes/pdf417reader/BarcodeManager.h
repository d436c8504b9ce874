// The PDF417 reader module: loads the two detection models, handles the
// document description, chooses the page or field images to read, reads them
// and hands back barcode result containers (and the code's corners).
//
// Commands: 205 and 2200 (load the models), 206 (free), 2201 (document read),
// 2202 (video frame), 2203 (accepted). Reads share process-wide settings,
// decoder and models, so `process` serialises every call on one mutex.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "barcodes/pdf417reader/Reading.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/barcode_records.h"
#include "results/records/document_position_records.h"

namespace pdf417reader {

class CBarcodeManager : public moduleprocessgl::IProcessFunction {
 public:
  CBarcodeManager();
  ~CBarcodeManager() override;

  // Never throws; a failure inside a read answers -6001.
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // --- State, readable by tests -------------------------------------------
  // The list a read reports on: the last one whose first field was read,
  // else the last one. Each described field keeps a list of its own, so a
  // field read is not hidden by one described after it that failed.
  const TDocBarCodeInfo* barcodeList() const;
  const TDocumentPosition& corners() const { return corners_; }
  bool noDescription() const { return noDescription_; }
  common::container::RclHolder& output() { return output_; }

 private:
  // A list handed out in a result container. Its field array is made by
  // results::NewArray, as every copy and release of barcode lists expects.
  struct FieldList {
    TDocBarCodeInfo info{};
    FieldList() = default;
    FieldList(const FieldList&) = delete;
    FieldList& operator=(const FieldList&) = delete;
    ~FieldList();
    // Releases the list's fields and takes those of `from`, buffers and all;
    // `from` is left empty.
    void assign(std::vector<TDocBarCodeField>& from);
    void release();
    TDocBarCodeField& front() { return info.pArrayFields[0]; }
  };

  int dispatch(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
               char** outputText);
  void loadModels(const TResultContainerList* input);
  void freeModule();
  int handleDescription(int command, const TResultContainerList* input, const char* json);
  // The first read's set-up of the reader context, the decoder and the
  // reading settings (put back to the document row). It runs before that
  // read's description handling writes the settings the read is made with.
  void initialiseOnce();
  int read(const TResultContainerList* input, bool video);
  int readWithDescription(common::container::RclHolder& holder, bool video);
  int readWithoutDescription(common::container::RclHolder& holder, bool video);
  // How a page read framed is enlarged: the interpolation, and an unsharp
  // mask of the enlarged image (amount, Gaussian sigma in enlarged pixels;
  // no mask at amount 0).
  struct Enlargement {
    int scale = 1;
    int interpolation = 1;  // cv::INTER_LINEAR
    double sharpenAmount = 0;
    double sharpenSigma = 0;
  };
  // Reads a page framed by a light margin and enlarged `scale` times, and
  // maps what it read back to the page's pixels.
  int readFramed(const cv::Mat& image, int scale);
  int readFramed(const cv::Mat& image, const Enlargement& enlargement);
  // The page framed by a light margin and enlarged, and the read of such an
  // image (what it read mapped back to the page's pixels). A read leaves
  // the pixels it reads alone, so one framed page serves several reads, and
  // with `memo` (as for pdf417::processImage) one detection of it.
  // With `kept`, the framed page enlarged and its blur are kept for the next
  // enlargement of the same page made the same way (its unsharp masks then
  // differ in their amount alone).
  struct EnlargedPage {
    int scale = 0;
    int interpolation = -1;
    cv::Mat large;
    double sigma = 0;
    cv::Mat blurred;
  };
  static cv::Mat framedPage(const cv::Mat& image, const Enlargement& enlargement, EnlargedPage* kept = nullptr);
  int readFramedPage(const cv::Mat& large, int enlargedBy, DetectionMemo* memo = nullptr);
  // When a symbol read is a Structured Append segment other than its file's
  // last: blanks out the symbols read and reads the image again, until the
  // file's last segment or nothing more is read; every segment read is kept.
  void readOtherSegments(const cv::Mat& image);
  bool prepareFieldImage(const TResultContainer& container, const Json::Value& field,
                         const TResultContainerList* input, cv::Mat& image, cv::Rect& crop, int& pageRows);
  // Moves the reader's fields into a new list of their own; null when none.
  FieldList* takeFields();
  void handOut(TResultContainerList** output, char** outputText);
  void clearOutput();

  std::mutex mutex_;
  ReaderState state_;
  std::deque<std::unique_ptr<FieldList>> lists_;
  TDocumentPosition corners_{};
  bool initialised_ = false;
  Json::Value description_;
  std::string descriptionText_;
  bool needsParsing_ = true;
  bool noDescription_ = true;
  common::container::RclHolder output_;
  std::string outputJson_;
};

}  // namespace pdf417reader
