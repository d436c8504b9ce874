// The one entry into neural recognition of a text field: chooses the
// language key of the recogniser, makes sure its networks are loaded, runs
// the pipeline (normaliser, the key's ensemble, correctors, vouter, mask
// aligner, post-corrector) over the field's lines, maps the symbol boxes
// back to the field image and appends the recognised lines to the field's
// text-lines data. Bank cards are read zone by zone through the same
// pipeline.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "imseg/DumpContext.h"
#include "imseg/Ensemble.h"
#include "imseg/FieldModel.h"
#include "imseg/MaskFitting.h"
#include "imseg/TextDetectors.h"
#include "imseg/TextLines.h"

namespace imseg {

class NetLoader;

// Mask options read by the facade (identifiers of the mask option block).
namespace maskoption {
inline constexpr int32_t kBankCardNumber = 12;
inline constexpr int32_t kBankCardDate = 13;
inline constexpr int32_t kBankCardName = 14;
inline constexpr int32_t kBankCard = 17;
inline constexpr int32_t kRotateText = 18;
inline constexpr int32_t kSplitDnn = 26;
}  // namespace maskoption

class FacadeDNNOCR {
 public:
  void recognize(TextLinesData& data, const std::vector<int32_t>& fieldLanguage, const FieldRecognitionSetup& maskInfo,
                 std::string& debugText, const DumpContext& context, Field& field);
  void recognizeInternal(RichTextLines& lines, const std::vector<int32_t>& fieldLanguage,
                         const FieldRecognitionSetup& maskInfo, std::string& debugText, Field& field, uint32_t key,
                         bool useMaskAligner);
  void calculateOriginalCoordinates(RichTextLines& lines) const;
  int32_t getTopPriorityLcid(const FieldRecognitionSetup& maskInfo) const;
  // Asks for the networks of `key` (module command 317) when it has no
  // recogniser yet; with no module answering that command, the attached
  // loader loads them directly.
  void ensureLoaded(uint32_t key);
  CTCSequence recognizeSplitPart(const CTCSequence& line, const std::string& separator, uint32_t key,
                                 const std::vector<int64_t>& lcids, const std::vector<int32_t>& fieldLanguage,
                                 const FieldRecognitionSetup& maskInfo, std::string& debugText,
                                 const DumpContext& context, const std::vector<int64_t>& symbols,
                                 const TextLinesData& data, Field& field);
  // Bank cards: the whole card is the field image.
  void recognizeBankCard(TextLinesData& data, const std::vector<int32_t>& fieldLanguage,
                         const FieldRecognitionSetup& maskInfo, std::string& debugText, const DumpContext& context,
                         Field& field, int32_t documentId, const std::map<int32_t, bool>& skipMap);

  std::map<uint32_t, std::shared_ptr<Ensemble>> recognizers;
  std::map<uint32_t, std::shared_ptr<ITextDetector>> detectors;
  std::vector<int32_t> lcidPriority;
  NetLoader* loader = nullptr;
  // Bank cards: frames skipped so far for want of a placed number, and the
  // number of frames after which a frame is read anyway (0: at once).
  int32_t bankCardSkipCount = 0;
  int32_t bankCardSkipLimit = 0;
};

// The lines' symbol list: the field's alphabet, preceded by U+2116 and "N"
// when the mask text holds a "W".
std::vector<int64_t> buildAllowedSymbols(const FieldRecognitionSetup& maskInfo);

// The darkness of a column of a normalised line: the mean of its darkest
// tenth over the band without the top and bottom fifth; 0 outside.
struct ColumnInkProbe {
  explicit ColumnInkProbe(const cv::Mat& image);
  float operator()(int32_t column) const;
  cv::Mat band;
};

// Moves a symbol box's left (or right) edge onto the ink of a normalised
// line image.
void refineSymbolEdge(cv::Rect& box, const cv::Mat& image, bool left, int32_t hint);

// The lines of the text-lines data reduced to the part on the second
// language's side of the separator (after it when `after`), the other part
// painted out.
void cutLineAtSeparator(TextLinesData& data, const CTCHypoth& separator, bool after);

// Paints the rectangles (in the frame where the image sits at `region`) out
// of the image: dark pixels raised to the background level, edges blurred.
// The image is turned by `angle` (a multiple of 90) for the painting and
// turned back after it. 1 for an empty image, -1 (image unchanged) for an
// angle that is no multiple of 90, else 0.
int32_t eraseRegions(cv::Mat& image, const cv::Rect& region, const std::vector<cv::Rect>& rects, int32_t angle);

}  // namespace imseg
