// The two halves of processing one text field: before recognition its mask
// text becomes mask variants with the field's languages, alphabet and symbol
// flags; after recognition the recognised symbols are laid over every
// variant, the best fitting one is chosen and refined.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "imseg/DumpContext.h"
#include "imseg/FieldModel.h"
#include "imseg/MaskFitting.h"
#include "imseg/PageGeometry.h"
#include "imseg/SymbolTables.h"
#include "imseg/TextDetectors.h"
#include "procmgr/helpers/page_inputs.h"
#include "results/rcl_holder.h"
#include "results/records/doc_info_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

class ImSegStatic;

namespace imseg {

// 0, or 1 when the mask has no alternative or one cannot be parsed (the
// field then stays half prepared, `preparing` 1).
int32_t prepareFieldMasks(TDocFieldDesc& description, Field& field, bool matchTextFieldMask);
// The same with the given symbol tables (the engine's when null).
int32_t prepareFieldMasks(TDocFieldDesc& description, Field& field, bool matchTextFieldMask,
                          const SymbolsIndexMap* tables);

// The lines of a field joined into one, a "^" symbol (0.95) between two
// lines; every symbol carries the index of its line.
LineRecord joinFieldLines(const std::vector<LineRecord>& lines);

}  // namespace imseg

namespace common::container {
class RclHolder;
}

// What a series of frames has gathered for one page (see processSeries).
struct SeriesState {
  SeriesState();
  ~SeriesState();
  SeriesState(const SeriesState&) = delete;
  SeriesState& operator=(const SeriesState&) = delete;
  // Settings back to their defaults and everything gathered forgotten.
  void reset();

  int32_t controlKey = -1;
  int32_t minTextLength = 0;
  int32_t confirmCount = 2;
  int32_t unconfirmedCount = 4;
  int32_t probabilityThreshold = 94;
  int32_t maxNonEmpty = 0;
  bool confirmByMask = false;
  std::set<int32_t> necessaryTypes;

  std::unique_ptr<common::container::RclHolder> output;
  TDocVisualExtendedInfo outputList{0, nullptr, 0};
  TDocVisualExtendedInfo readyList{0, nullptr, 0};
  int32_t documentId = 0;
  uint8_t finished = 0;
  std::map<uint32_t, int32_t> keyMap;
  std::vector<uint32_t> keyList;
  std::map<uint32_t, int32_t> waiting;
  std::map<uint32_t, int32_t> missCounters;
  std::map<uint32_t, int32_t> emptyCounters;
  std::map<uint32_t, std::vector<std::shared_ptr<TDocVisualExtendedField>>> variants;
  // The control field's reference: kept per series so that two series do
  // not share it.
  std::string controlText;
  int32_t controlProbability = 0;
};

namespace imseg::description {
struct DocInfoHolder;
}

// The page processor of the engine: one page read field by field (list
// processing), frame after frame (series processing), and each field's
// variant choice.
class ImSeg {
 public:
  ImSeg();
  ~ImSeg();
  ImSeg(const ImSeg&) = delete;
  ImSeg& operator=(const ImSeg&) = delete;

  // Chooses and refines a variant for the field's recognised lines; false
  // when one was chosen, true when none fits.
  bool process(TDocFieldDesc& description, imseg::Field& field);

  // Reads every text field of the page: 0, or -3001 without a description.
  // The outputs point at members of this object.
  int32_t processList(const TResultContainerList* input, const char* parameters,
                      TResultContainerList** results, const char** json);
  // One frame of a series: 0 finished, -3326 not yet, -3001 without a
  // description.
  int32_t processSeries(const TResultContainerList* input, const char* parameters,
                        common::container::RclHolder** results, const char** json);
  // The page's reading (list and series processing share it): 0, or 1 when
  // it stopped at a layer of zero text height.
  int32_t processPage(const Json::Value& parameters, imseg::description::DocInfoHolder& info,
                      common::container::RclHolder& page, std::string* json);

  // The font of every recognised line of the field, kept by description
  // number; a line whose font is known and not the expected one gets a
  // failed font check with its page rectangle.
  void checkFonts(const TDocFieldDesc& description, const imseg::Field& field, float scale, int32_t expectedFont,
                  const std::function<bool(const cv::Mat&, int32_t&)>& classify);

  // The symbol tables used (the engine's when null).
  const imseg::SymbolsIndexMap* tables = nullptr;

  imseg::AlignGroups alignGroups;
  std::unique_ptr<common::container::RclHolder> output;
  TDocVisualExtendedInfo results{0, nullptr, 0};
  std::string jsonText;
  std::string fieldsInfo;
  std::vector<FieldRecord> records;
  int32_t pageHeight = 0;
  std::map<int32_t, std::vector<int32_t>> fonts;
  std::vector<TextCheckRecord> checks;
  SeriesState series;
  // Set by the first frame of a series this processor is given and kept
  // through the series' resets: a reset series (a frame without a
  // description, a restart asked by the control field) is still unfinished,
  // while a processor that never took a frame has no series to wait for.
  bool seriesStarted = false;
  // The series' result fields handed out with the series output holder.
  TDocVisualExtendedInfo seriesResults{0, nullptr, 0};
  Json::Value seriesSettings;
  // 0 recognise, 1 export samples, 2 field images as values, 3 recognise
  // and add each field's image to the JSON.
  int32_t mode = 0;
  // Set when a field read well only after its image was turned.
  bool rotated = false;
};

namespace imseg {

class NetLoader;

// The length of the longest common subsequence of the texts.
size_t longestCommonSubsequence(const std::u16string& a, const std::u16string& b);
size_t longestCommonSubsequence(const std::string& a, const std::string& b);

// Whether a recognised text shares enough of the word of the registration
// stamp ("ЗАРЕГИСТРИРОВАН", at least 0.3 of its letters in order).
bool passesStampReference(const std::u16string& text);

// The series settings of the request (defaults for absent keys); the
// necessary field types are added to those already kept.
void readSeriesSettings(SeriesState& state, const Json::Value& settings, const std::vector<int32_t>& fieldTypesFilter);
// Whether a new value of a field decides it, given its earlier values.
bool seriesConfirms(const SeriesState& state, const TDocVisualExtendedField& field,
                    const std::vector<std::shared_ptr<TDocVisualExtendedField>>& variants);
// The series step of a bank-card number: true when the number check agrees
// on one number over the earlier values and this one; `field` then holds
// that number.
bool seriesCardNumber(const std::vector<std::shared_ptr<TDocVisualExtendedField>>& variants,
                      TDocVisualExtendedField& field);
// Of the first pair of candidates sharing the longest common subsequence,
// the one with the larger minimum probability (the later on a tie); null
// when no two share a character.
const TDocVisualExtendedField* bestAgreeingVariant(const std::vector<const TDocVisualExtendedField*>& candidates);
// The dump context of a field: silent unless the engine's debug setting is
// on and its debug folder known; with debug level 3 and a sample path, the
// process parameter `customRestoredEtalons` under "<field type>-<LCID>"
// (a text or a list of texts) gives the expected text of each line.
DumpContext fieldDumpContext(const ImSegStatic& engine, const TDocFieldDesc& description, bool hasSamplePath);
// The page's sample path, between its containers and the document JSON:
// without a sample-path container, the document JSON's `samplePath` (else
// the request's) is added to the page as an owned container; with one, its
// text becomes the document JSON's `samplePath` unless that is already set.
// `path` receives the path (empty when there is none); an added container
// refers to it, so it must outlive the page's use.
void exchangeSamplePath(common::container::RclHolder& page, Json::Value& documentJson, const Json::Value& request,
                        std::string& path);
// The sample information of a field read while the page names a sample
// path: the path, the field's type and LCID, the request's transaction
// and the document identifier (the caller adds the recogniser's key).
Json::Value fieldSampleInfo(const std::string& samplePath, const TDocFieldDesc& description, int32_t transId,
                            int32_t documentId);
// What the recogniser of a field is given to read with: the description's
// mask text, the field's mask options, the field's languages with those of
// every language list of its mask (the description's own LCID when there is
// none), and the field's alphabet as the symbols it may read.
void fillRecognitionSetup(const Field& field, const TDocFieldDesc& description, FieldRecognitionSetup& setup);
// The text items of a PDF page whose centre lies inside a field's page
// rectangle, in reading order, as the field's line records: one symbol per
// character (probability 1), spread evenly over the item's width, rows
// counted from the bottom of the field image (`imageRows` high, or the
// scaled rectangle's height when 0).
std::vector<LineRecord> pdfTextLines(const std::vector<rclhelp::PdfTextItem>& items, const cv::Rect& pageRect,
                                     float scale, int32_t imageRows);
// The lines a page-wide line detector found inside a field's page
// rectangle (top-down page pixels), as rectangles of the field image read at
// `scale`; rectangles without size are left out.
std::vector<cv::Rect> detectedLineRects(const ITextDetector& detector, const cv::Rect& pageRect, float scale);
// The same lines ordered as the analysed ones (lowest bottom row last) and
// clipped to the rows of `image`, the field's image 0.
std::vector<cv::Rect> detectedFieldLines(const ITextDetector& detector, const cv::Rect& pageRect, float scale,
                                         const cv::Mat& image);
// The mask information a field is recognised with, for `lineCount` lines:
// the recognition setup above, the Russian-stamp and line-break-insensitive
// flags, and per line the constraints of every mask variant whose lines fit
// (elements' constraints in order; without the HARD option a required
// element's positions may hold no space) with one line mask over them; a
// mask whose line breaks do not matter reads all lines as one. The parsed
// variants are fitted by buildFieldRecognitionSetup (MaskFitting.h).
FieldRecognitionSetup buildFieldMaskInfo(const Field& field, const TDocFieldDesc& description, size_t lineCount,
                                         bool hardAbsent);
// The layers (indices into the page's layers, whose keys `keys` holds) that
// line analysis takes when the reading reaches position `position` of
// `order`: nothing when that layer is analysed already, a single-field layer
// (key 99 or more) alone, and a font layer together with every later layer
// not yet analysed.
std::vector<size_t> layersToAnalyse(const std::vector<int32_t>& keys, const std::vector<int64_t>& order,
                                    const std::vector<uint8_t>& analysed, size_t position);
// The height parameters of a layer derived from its estimated height H
// before its fields are read: a tenth, twice and seven tenths of H, and the
// layer metrics' line rows 0 and H.
void deriveLayerHeights(Layer& layer);
// Line analysis of a layer: small text (a field whose symbol classes hold
// the lowercase class, 2) lets the text-height estimate count strings down
// to 0.4 of the target height instead of 0.8; a field whose symbol flags
// hold 0x10 or 0x20 widens the height range the estimate accepts.
bool layerHasSmallText(const Layer& layer);
bool layerWidensHeightRange(const Layer& layer);
// The glare rectangles (left, top, right, bottom) of the page's first
// image-quality container that holds a record; none without one.
std::vector<TRect> pageGlareAreas(common::container::RclHolder& page);
// The result of the page's focus check (check type 8) in its first
// image-quality container; 2 when the page has no such check. A result of 0
// makes result assembly keep only confidently read fields.
int32_t focusCheckResult(common::container::RclHolder& page);
// The recognised lines of a field whose description's mask names TRASH keep
// one filler symbol (first candidate U+2020) of each run of them; other
// fields keep their lines as read.
void reduceFieldTrashRuns(const TDocFieldDesc& description, Field& field);
// Has the networks of the bank-card zones (keys 10000 to 10004) loaded,
// waiting for them, before a card is read: a request may have kept them out
// of the loading at initialisation.
void loadBankCardNetworks(NetLoader* loader);
// The bank-card zones not to read: the map always holds the field types 25,
// 493, 494 and 595 (the recogniser counts a type it lacks as not to read),
// each true when a non-empty field-type filter leaves it out; the key of
// every field `ready` holds already is true as well.
std::map<int32_t, bool> bankCardSkipMap(const std::vector<int32_t>& fieldTypesFilter,
                                        const TDocVisualExtendedInfo& ready);
// The page box of a non-empty line of a field, rows up from the bottom of
// the page of height `pageHeight`: the box spanned by the first symbol's
// top-left and the last symbol's bottom-right corner, divided by the layer
// scale and placed in the field's page rectangle (axes exchanged for
// orientation 90); `h` is the box height.
void linePageBox(int32_t orientation, const Field& field, const LineRecord& line, float scale, int32_t pageHeight,
                 FieldRecord& record);
// The whole-field record and one record per non-empty line of a field whose
// orientation rounds to 0 or 90; nothing for any other orientation.
void appendFieldRecords(const TDocFieldDesc& description, const Field& field, float scale, int32_t pageHeight,
                        std::vector<FieldRecord>& records);
// Whether the ready list already holds a field of the same result key read
// under the same light (the light type sits in `Reserved3`).
bool readyListHolds(const TDocVisualExtendedInfo& ready, const TDocVisualExtendedField& field);
// The control field of a frame against the series' reference: 0 accepted,
// 1 rejected, 2 the series starts again.
int32_t seriesControlCheck(SeriesState& state, const TDocVisualExtendedInfo& results, bool firstFrame);

}  // namespace imseg
