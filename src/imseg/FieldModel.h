// The field and layer model of the engine: a described text field while it is
// read (its mask variants, alphabet and languages, its three images and the
// recognised lines with their symbols) and the layer of fields that share a
// font layer and its text height.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "imseg/LineGeometry.h"
#include "imseg/MaskVariant.h"
#include "imseg/SymbolTables.h"
#include "imseg/TextLines.h"
#include "results/records/doc_info_records.h"

namespace imseg {

// One hypothesis of a recognised symbol.
struct Candidate {
  int32_t code = 0;
  float probability = 0.0f;
  int32_t classId = 0;
  int32_t subClass = 0;
  int32_t reserved = 0;
};

// Rows counted from the bottom of the image: top is not below bottom.
struct RecordRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct SymbolRecord {
  RecordRect rect;
  int32_t lineIndex = 0;
  int32_t reserved = 0;
  std::vector<Candidate> candidates;  // best first
  uint32_t reserved2 = 0;
  uint8_t reservedBytes[8] = {};
  RecordRect altRect;
  uint8_t useAltRect = 0;
};

struct LineRecord {
  std::vector<SymbolRecord> symbols;
  std::vector<LineMetrics> metrics;
  int32_t lcid = 0;
  int32_t reserved[2] = {0, 0};

  // Fills the symbol results of every required element of the variant from
  // its range over this text; 0, or 1 when a range runs past the text (the
  // elements filled before keep their results).
  int32_t fillSymbolResults(MaskVariant& variant) const;
};

// The codes of the hypotheses whose probability is at least `threshold`, in
// hypothesis order.
std::vector<int32_t> hypothesisCodes(const SymbolRecord& symbol, float threshold);

// The information block of a field: what line analysis and preparation
// found and where the field lies.
struct FieldInfoBlock {
  int32_t weightThreshold = 0;
  int32_t slashCount = 0;
  std::map<int32_t, std::string> options;
  cv::Rect pageRect;
  cv::Rect scaledRect;
  std::vector<cv::Mat> images;
};

class IFieldInfo {
 public:
  IFieldInfo() { info.images.resize(3); }
  virtual ~IFieldInfo() = default;
  virtual uint32_t getSymbolFlags() const = 0;
  virtual uint32_t getSymbolClasses() const = 0;
  virtual FieldInfoBlock* getInfo() = 0;

  FieldInfoBlock info;
};

class Field : public IFieldInfo {
 public:
  uint32_t getSymbolFlags() const override { return symbolFlags; }
  uint32_t getSymbolClasses() const override { return symbolClasses; }
  FieldInfoBlock* getInfo() override { return &info; }

  // Adds the (field type, language) pair of every language of every required
  // element of every variant (only the first language of joined languages).
  void collectTypeLcidKeys(std::set<std::pair<uint16_t, int32_t>>& keys) const;

  std::vector<LineRecord> lines;
  std::vector<MaskVariant> variants;
  int32_t chosenVariant = -1;
  int32_t maxLines = 0;
  uint8_t skipped = 0;
  TDocFieldDesc* description = nullptr;
  SymbolSet alphabet;
  uint32_t symbolFlags = 0;
  uint32_t symbolClasses = 0;
  std::vector<int32_t> lcids;
  int32_t preparing = 0;
  std::string maskText;
};

struct TextEx;

class Layer {
 public:
  Layer() = default;
  virtual ~Layer() = default;
  // Every line record of every field, field by field; 0.
  virtual int32_t collectLines(std::vector<LineRecord*>& out);
  virtual int32_t collectLinesWithFields(std::vector<std::pair<LineRecord*, Field*>>& out);
  // The line records of the text-like fields only; 0.
  virtual int32_t collectTextLines(std::vector<LineRecord*>& out);

  std::vector<Field> fields;
  const SymbolsIndexMap* symbolInfo = nullptr;
  float scale = 1.0f;
  int32_t status = 0;
  int32_t key = 0;
  int32_t varHeight = 0;
  int32_t targetHeight = 0;
  int32_t estimatedHeight = 0;
  int32_t heightShare = 0;
  int32_t tenthHeight = 0;
  int32_t doubleHeight = 0;
  int32_t seventyPercentHeight = 0;
  int32_t reserved[5] = {0, 0, 0, 0, 0};
  int32_t longSpaces = 0;
  int32_t reserved2 = 0;
  LineMetrics metrics;
  std::map<int64_t, int64_t> extras;
  std::vector<TextEx> views;
  uint8_t skipAnalysis = 0;
};

// A read-only view of one field inside a layer.
struct TextEx {
  const Field* field = nullptr;
  const uint32_t* flags = nullptr;
  uint64_t values[3] = {0, 0, 0};
};

// True for a field whose type is a place or an address, or whose every
// token names a WORD, STRING or STRINGS sub-field.
bool isTextLikeField(const Field& field);

// Per field of the layer, its images that are not empty, in image order.
std::vector<std::vector<const cv::Mat*>> collectFieldImages(const Layer& layer);
// The best candidate of every symbol, lines joined by "^", as UTF-8; empty
// without lines or when the text would be a lone "^".
std::string fieldText(const Field& field);
// One line record per non-empty line of candidates (`imageHeight` 0 or the
// field image's height).
void setLinesFromSequences(Field& field, const LineSymbols& lines, int32_t imageHeight);
// One line record per rectangle (top-down x, y, width, height): one symbol
// covering it and metrics from its rows.
void setLinesFromRects(Field& field, const std::vector<cv::Rect>& rects);
// One line record covering the whole of image 0.
void addWholeImageLine(Field& field);

// Rebuilds the symbols of `line` from the classic candidates; with a height
// H (not 0) the rows of the rectangles are flipped to count from the bottom.
void classicToRecognizedSymbols(const std::vector<SymbolCandidates>& positions, LineRecord& line,
                                const FieldInfoBlock& info, int32_t height);

}  // namespace imseg

namespace common::container {
class RclHolder;
}

namespace imseg {

// Turns an image by quarter turns: 1 a quarter turn clockwise, 2 a half
// turn, 3 a quarter turn counter-clockwise (any integer, taken modulo 4).
cv::Mat rotateByQuarterTurns(const cv::Mat& image, int32_t turns);

// Loads the three images of a field from the page's raw images: true on
// failure (no usable image, an empty rectangle, a zero scaled size, no grey
// image), false when the images and both rectangles are set. The
// description's pixel rectangle (rows from the top of the page) is written
// back clipped, and its polarity code becomes 1 once the image was inverted.
bool loadFieldImages(TDocFieldDesc& description, FieldInfoBlock& info, float scale, int32_t* resolutionOut,
                     bool noColourOption, common::container::RclHolder& page);

// True when the image is judged dark (white text on a dark ground).
bool isDarkFieldImage(const cv::Mat& grey);

// Reads every queued perforated-number field through the perforation
// reader command and appends the accepted ones to `results`; 0.
int32_t readPerforatedFields(std::vector<TDocFieldDesc*>& queue, common::container::RclHolder& page,
                             TDocVisualExtendedInfo& results);

}  // namespace imseg
