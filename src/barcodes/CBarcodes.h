// The barcode front module: answers the barcode module commands by running
// the reader modules (PDF417, 1D codes, 2D codes, JAB Code) through the
// module orchestrator page by page, merging what they read with the input's
// barcodes and with placeholders for described barcodes nobody read, and
// handing back one barcode result container with its JSON text.
//
// Commands: 205 (nothing), 206, 12205, 12209 (reset), 2280 (initialise the
// readers), 2281 (read a document), 2282 (read a video frame: state is kept
// between frames until a reset), 2283 (a barcode given as JSON). Whatever is
// handed out stays owned by the module until its next command. The callers
// serialise the commands; the four reader slots of one page may run at the
// same time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/types.hpp>

#include "common/images/rect_list.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/barcode_records.h"

namespace common::modularity {
class ModuleOrchestrator;
}

// What one front module reads and hands out.
struct CBarcodeData {
  CBarcodeData() = default;
  ~CBarcodeData();
  CBarcodeData(const CBarcodeData&) = delete;
  CBarcodeData& operator=(const CBarcodeData&) = delete;

  // Appends a zeroed field to `barcodeList` (capacity doubles, from 1).
  TDocBarCodeField& appendField();
  // Frees every field of `barcodeList`; count and capacity 0.
  void clearBarcodeList();

  // Deep copies of each slot's last output list, and its last output text.
  std::array<common::container::RclHolder, 4> readerResults;
  std::array<std::string, 4> readerTexts;
  TDocBarCodeInfo barcodeList{};
  uint32_t barcodeCapacity = 0;
  common::container::RclHolder output;
  std::string outputText;
  uint8_t pdf417On = 1;
  uint8_t codes2DOn = 1;
  uint8_t codes1DOn = 1;
  uint8_t jabcodeOn = 0;
};

class CBarcodes : public moduleprocessgl::IProcessFunction {
 public:
  // Readers are called through the library's orchestrator.
  CBarcodes();
  // Readers are called through `orchestrator`, which must outlive the module.
  explicit CBarcodes(common::modularity::ModuleOrchestrator& orchestrator);
  ~CBarcodes() override;

  // 1 for an unsupported command; 2 for an empty input, a frame out of focus
  // or 2283 without a usable barcode (and for a read that failed inside);
  // 2282 answers 1 while described barcodes are still missing; else 0.
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // The reader slots: 0 PDF417, 1 linear codes, 2 QR/Aztec/DataMatrix,
  // 3 JAB Code.
  static constexpr int kSlots = 4;
  // The reader command of a slot for a read command (2281 or 2282).
  static int32_t slotCommand(int slot, int readCommand);

  // State, readable by tests.
  const CBarcodeData& data() const { return *data_; }
  uint64_t attemptsLeft() const { return attemptsLeft_; }
  uint64_t describedBarcodeCount() const { return describedBarcodeCount_; }
  bool noDocumentDescription() const { return noDocumentDescription_; }
  // Run the slots on a task pool (default unless the hardware has one
  // thread) or one after another on the calling thread.
  void setMultithreaded(bool on) { multithreaded_ = on; }

  static constexpr uint64_t attemptsPerReset = 30;
  static constexpr int notFinishedResult = 1;

 private:
  int read(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
           char** outputText);
  int processJson(const char* json, TResultContainerList** output);
  void reset();
  void selectReaders(common::container::RclHolder& page, const char* json);
  void setOutputPointers(TResultContainerList** output, char** outputText);
  bool anyReaderOn() const;

  // Page loop, slot runs and merging.
  bool readPages(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
                 char** outputText);
  void runSlots(int command, common::container::RclHolder& page, const char* json);
  int runReader(int slot, int command, common::container::RclHolder& page, const char* json);
  std::vector<cv::Rect> innerLinearRects() const;
  bool mergeResults(common::container::RclHolder& page, const char* json);
  void addPlaceholders(common::container::RclHolder& page, const char* json);
  void addBarcodeOutput();

 public:
  // Converts one barcode given as JSON ({"type", "data", "base64"}) into a
  // field of `data` and a new output container. 0; 2, adding nothing, for
  // invalid Base64 or a payload above 10000 bytes.
  static int convertJson(const Json::Value& value, CBarcodeData& data);
  // Fills a placeholder field from a description entry and its pixel
  // rectangle (x, y, width, height).
  static void fillFieldFromDescription(TDocBarCodeField& field, const Json::Value& entry, const cv::Rect& rect);

 private:
  common::modularity::ModuleOrchestrator& orchestrator_;
  std::shared_ptr<CBarcodeData> data_;
  bool isFrameMode_ = false;
  bool noDocumentDescription_ = true;
  // A fresh module starts its first frame sequence as a reset starts one,
  // with the full count of frames: starting at none would answer "finished"
  // to the first frame of a sequence whose caller sent no reset, while its
  // described barcodes are still unread.
  uint64_t attemptsLeft_ = attemptsPerReset;
  uint64_t describedBarcodeCount_ = 0;
  bool multithreaded_ = true;
  const TDocBarCodeInfo* inputBarcodeInfo_ = nullptr;
  common::images::RectList glareRects_;
};
