// The working half of the barcode front module: the page loop, the reader
// slot runs, the merge of their results with the input's barcodes and the
// placeholders of described barcodes, and barcodes given as JSON.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include "barcodes/CBarcodes.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/threads/TaskThreadPool.h"
#include "dochelpers/imageops/Rectangles.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/container_helpers.h"
#include "results/codecs/base64.h"
#include "results/container_copy.h"
#include "results/json/container_json.h"
#include "results/record_memory.h"

using common::container::RclHolder;
namespace lvl = common::log::level;

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kBarcodePosition = 62;
constexpr size_t kMaxPayload = 10000;  // the data-module merge cap

void logLine(int32_t level, std::string_view format, auto&&... args) {
  common::log::get_logger()->log("Barcodes::process", level, format, args...);
}

// Agrees with the codes convertJson assigns: 5 is PDF417, 14 QR, 15 Aztec, 16 Data Matrix. Both
// the overlap rule in innerLinearRects and the detect type of a placeholder depend on this set.
bool isTwoDimensional(int32_t type) { return type == 5 || type == 14 || type == 15 || type == 16; }

// An owned copy of a container, its page index kept.
void addOwnedCopy(RclHolder& holder, const TResultContainer& container) {
  TResultContainer copy{};
  copyResultContainer(&container, container.page_idx, &copy);
  holder.addOwned(copy);
}

}  // namespace

// Goes page by page: selectReaders picks the readers, runSlots fills the slot results,
// mergeResults turns them into d.output, and a copy stamped with the page's indices is gathered in
// `accumulated`. Afterwards the gathered pages become the output and the JSON text is rebuilt. The
// output pointers are set only when the answer is true.
bool CBarcodes::readPages(int command, const TResultContainerList* input, const char* json,
                          TResultContainerList** output, char** outputText) {
  CBarcodeData& d = *data_;
  RclHolder inputs;
  inputs.addReferencesFromList(input);
  // Only pages that hold a raw image are visited; a barcode container on a page without one is
  // handled after the loop.
  const std::vector<uint32_t> pages = common::container::getPageIndices(inputs.findByType(kRawImage));
  describedBarcodeCount_ = 0;
  const auto barcodes = inputs.findByType(kBarCodes);
  const TResultContainer* inputBarcode = barcodes.empty() ? nullptr : barcodes[0];
  // The input's barcodes are the caller's: not kept past this read, even
  // when a page's merge throws.
  struct ForgetInputBarcodes {
    // A reference to the member pointer itself, so the destructor resets the member and not a copy
    // of it.
    const TDocBarCodeInfo*& info;
    ~ForgetInputBarcodes() { info = nullptr; }
  } forgetInputBarcodes{inputBarcodeInfo_};

  RclHolder accumulated;
  bool running = false;
  for (uint32_t pageIndex : pages) {
    RclHolder page;
    for (TResultContainer* c : inputs.findByPage(pageIndex)) page.add(*c);
    if (page.list().Count == 0) {
      running = false;
      continue;
    }
    const uint32_t listIndex = page.list().List[0].list_idx;
    selectReaders(page, json);
    // The input's barcodes take part only in the merge of their own page; on other pages the
    // pointer stays null and nothing of them is mixed in.
    if (inputBarcode != nullptr && inputBarcode->buffer != nullptr && inputBarcode->page_idx == pageIndex)
      inputBarcodeInfo_ = reinterpret_cast<const TDocBarCodeInfo*>(inputBarcode->buffer);

    if (anyReaderOn()) {
      runSlots(command, page, json);
      running = mergeResults(page, json);
      if (running) {
        TResultContainerList& out = d.output.list();
        for (uint32_t i = 0; i < out.Count; ++i) {
          // mergeResults builds its barcode container with page index 0, so the real indices have
          // to be stamped before the containers of several pages are put together.
          out.List[i].page_idx = pageIndex;
          out.List[i].list_idx = listIndex;
        }
        // Copies are needed because d.output is emptied right after, ready for the next page.
        accumulated.addCopiesFromList(&out);
        d.output.clear();
      }
    } else {
      running = inputBarcodeInfo_ != nullptr ? mergeResults(page, json) : false;
    }
    inputBarcodeInfo_ = nullptr;
  }

  // A page read by the readers leaves d.output empty, so the counts differ as soon as one of them
  // gave a result. With two such pages of one container each it is 0 against 2: the output is
  // refilled and the text is made again for both pages.
  if (d.output.list().Count != accumulated.list().Count) {
    d.output.clear();
    d.output.addCopiesFromList(&accumulated.list());
    d.outputText = ContainerListToJson(d.output.list());
    running = d.output.list().Count != 0;
  }
  accumulated.clear();

  // The input's first barcode container must not get lost: if no output container carries its page
  // index, it is copied to the output whole, including when nothing was read at all.
  if (inputBarcode != nullptr) {
    bool covered = false;
    if (running) {
      const auto outPages = common::container::getPageIndicesOfList(d.output.list());
      covered = std::find(outPages.begin(), outPages.end(), inputBarcode->page_idx) != outPages.end();
    }
    if (!covered) {
      addOwnedCopy(d.output, *inputBarcode);
      d.outputText = ContainerListToJson(d.output.list());
      running = d.output.list().Count != 0;
    }
  }

  if (running) setOutputPointers(output, outputText);
  return running;
}

void CBarcodes::runSlots(int command, RclHolder& page, const char* json) {
  // Exceptions stop here, so a failing reader costs only its own slot: the others still run, and
  // mergeResults works with what they delivered.
  auto guarded = [this, command, &page, json](int slot) {
    try {
      runReader(slot, command, page, json);
    } catch (const std::exception& e) {
      logLine(lvl::Error, "Reader slot {} (command {}) failed: {}", slot, slotCommand(slot, command), e.what());
    } catch (...) {
      logLine(lvl::Error, "Reader slot {} (command {}) failed", slot, slotCommand(slot, command));
    }
  };
  if (multithreaded_) {
    // The pool lives in this inner block, so its tasks are finished before runSlots returns.
    // mergeResults reads and clears the slot results straight afterwards and must not overlap with
    // them. The tasks store into separate elements, each indexed by its own slot.
    TaskThreadPool pool(0);
    for (int slot = 0; slot < kSlots; ++slot) pool.submit(guarded, slot);
    // The pool's destruction waits for all four.
  } else {
    for (int slot = 0; slot < kSlots; ++slot) guarded(slot);
  }
}

int CBarcodes::runReader(int slot, int command, RclHolder& page, const char* json) {
  CBarcodeData& d = *data_;
  // The order fixes the meaning of a slot number: 0 PDF417, 1 linear codes, 2 two-dimensional
  // codes, 3 JAB code. It must match slotCommand and the index 1 tested in innerLinearRects.
  const uint8_t switches[kSlots] = {d.pdf417On, d.codes1DOn, d.codes2DOn, d.jabcodeOn};
  if (!switches[slot]) return 0;
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  orchestrator_.Call(slotCommand(slot, command), &page.list(), json, &out, &text);
  // A reader that hands back no list leaves the slot as it was. The answer 0 therefore says
  // nothing about success; what counts is the content of the slot.
  if (out != nullptr) {
    d.readerResults[static_cast<size_t>(slot)].clear();
    d.readerResults[static_cast<size_t>(slot)].addCopiesFromList(out);
  }
  if (text != nullptr) d.readerTexts[static_cast<size_t>(slot)] = text;
  return 0;
}

// Finds linear codes that were read inside a two-dimensional one, where its pattern can pass for
// bars. Applies only without a document description and when slot 1 has results. It looks at all
// slots together, so it must run before mergeResults starts clearing them.
std::vector<cv::Rect> CBarcodes::innerLinearRects() const {
  std::vector<cv::Rect> skip;
  const CBarcodeData& d = *data_;
  if (!noDocumentDescription_ || d.readerResults[1].list().Count == 0) return skip;
  std::vector<cv::Rect> linear, twoD;
  for (const RclHolder& held : d.readerResults) {
    const TResultContainerList& list = held.list();
    for (uint32_t i = 0; i < list.Count; ++i) {
      if (list.List[i].result_type != kBarCodes || list.List[i].buffer == nullptr) continue;
      const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(list.List[i].buffer);
      for (uint32_t f = 0; info->pArrayFields != nullptr && f < info->nFields; ++f) {
        const TDocBarCodeField& field = info->pArrayFields[f];
        const TRect& r = field.bcROI_DETECT;
        const cv::Rect rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        (isTwoDimensional(field.bcType_DECODE) ? twoD : linear).push_back(rect);
      }
    }
  }
  for (const cv::Rect& r : linear) {
    for (const cv::Rect& q : twoD) {
      const cv::Rect overlap = r & q;
      // The share is measured against the linear code's own area. A 100 x 20 rectangle has 2000
      // pixels, so more than 1700 must lie inside one two-dimensional rectangle. One that meets
      // the rule for two of them is listed twice, which makes no difference to the search in
      // mergeResults.
      if (overlap.width > 0 && overlap.height > 0 &&
          static_cast<float>(overlap.area()) > 0.85f * static_cast<float>(r.width) * static_cast<float>(r.height))
        skip.push_back(r);
    }
  }
  return skip;
}

// Rebuilds d.output from scratch in a fixed order: accepted reader fields, then input fields of
// types not yet present, then placeholders, and last the container with the complete field list.
// Each stage looks at the fields already in d.barcodeList, so the order decides what is added.
bool CBarcodes::mergeResults(RclHolder& page, const char* json) {
  CBarcodeData& d = *data_;
  d.outputText.clear();
  d.output.clear();
  d.clearBarcodeList();
  const std::vector<cv::Rect> skip = innerLinearRects();
  std::vector<int32_t> filter;
  rclhelp::parseBarcodeTypeFilter(json, filter);

  for (RclHolder& held : d.readerResults) {
    const TResultContainerList& list = held.list();
    if (list.Count == 0) continue;
    for (uint32_t i = 0; i < list.Count; ++i) {
      if (list.List[i].result_type != kBarCodes || list.List[i].buffer == nullptr) continue;
      const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(list.List[i].buffer);
      for (uint32_t f = 0; info->pArrayFields != nullptr && f < info->nFields; ++f) {
        const TDocBarCodeField& field = info->pArrayFields[f];
        const TRect& r = field.bcROI_DETECT;
        const cv::Rect rect(r.left, r.top, std::abs(r.right - r.left), std::abs(r.bottom - r.top));
        // Glare is only reported, the field stays in the running. For a 100 x 50 rectangle the
        // message appears above 500 covered pixels.
        if (static_cast<double>(glareRects_.IntersectionArea(rect)) > 0.1 * rect.width * rect.height)
          logLine(lvl::Info, "Glares in barcode area!!!");
        // Built with signed differences exactly as in innerLinearRects, because the search
        // compares rectangles for equality; the absolute sizes used for the glare test could miss
        // a match.
        const cv::Rect exact(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (!skip.empty() && std::find(skip.begin(), skip.end(), exact) != skip.end()) continue;
        // An empty filter lets every type through.
        if (!filter.empty() && std::find(filter.begin(), filter.end(), field.bcType_DECODE) == filter.end()) continue;
        // Only fields with result code 0 are taken from the readers, so a failed reading can still
        // be replaced by an input field or a placeholder below.
        if (field.bcCodeResult != 0) continue;
        copyDocBarCodeField(field, d.appendField());
        logLine(lvl::Info, "Barcode with type {} copied to result", field.bcType_DECODE);
      }
    }
    // At most the first position container of each slot is passed on, and only if some field has
    // been accepted by then, from this slot or an earlier one.
    for (uint32_t i = 0; i < list.Count; ++i) {
      if (list.List[i].result_type != kBarcodePosition) continue;
      if (d.barcodeList.nFields != 0) addOwnedCopy(d.output, list.List[i]);
      break;
    }
    // Emptied once its fields are copied, so that a slot that delivers nothing on the next page
    // does not repeat this page's barcodes.
    held.clear();
  }

  if (inputBarcodeInfo_ != nullptr) {
    logLine(lvl::Info, "Barcode results found in input list");
    const TDocBarCodeInfo& input = *inputBarcodeInfo_;
    for (uint32_t f = 0; input.pArrayFields != nullptr && f < input.nFields; ++f) {
      const TDocBarCodeField& field = input.pArrayFields[f];
      logLine(lvl::Info, "Input result barcode type: {}", field.bcType_DECODE);
      bool same = false;
      // Compared by type alone, whatever the content or place. The list grows as input fields are
      // added, so of two input fields of type 14 only the first is taken over.
      for (uint32_t k = 0; k < d.barcodeList.nFields && !same; ++k)
        same = d.barcodeList.pArrayFields[k].bcType_DECODE == field.bcType_DECODE;
      if (same) {
        logLine(lvl::Info, "same type barcode found in result");
        continue;
      }
      logLine(lvl::Info, "copy barcode result from input to result");
      copyDocBarCodeField(field, d.appendField());
    }
  }

  // With three barcodes described and one found, the description is gone through for the missing
  // ones; with enough fields it is not looked at.
  if (d.barcodeList.nFields < describedBarcodeCount_) addPlaceholders(page, json);

  if (d.barcodeList.nFields != 0) addBarcodeOutput();
  return d.output.list().Count != 0;
}

void CBarcodes::addBarcodeOutput() {
  CBarcodeData& d = *data_;
  TResultContainer container{};
  container.result_type = kBarCodes;
  container.buf_length = 8;
  // The container only borrows the member list, so it is never given to the holder itself; the
  // copy made below is what d.output owns.
  container.buffer = reinterpret_cast<uint8_t*>(&d.barcodeList);
  TResultContainer copy{};
  copyResultContainer(&container, 0, &copy);
  d.output.addOwned(copy);
  d.outputText = ContainerListToJson(d.output.list());
}

// Adds a field for each described barcode whose place no present field covers, so the result shows
// where a code was expected but not read. Without a usable image size, a resolution or a
// "barcodeRects" array nothing is added.
void CBarcodes::addPlaceholders(RclHolder& page, const char* json) {
  CBarcodeData& d = *data_;
  int32_t width = 0, height = 0, resolution = 0;
  for (TResultContainer* c : page.findByType(kRawImage)) {
    const auto* image = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (image == nullptr || image->bmi == nullptr) continue;
    const BITMAPINFOHEADER& header = image->bmi->bmiHeader;
    if (header.biWidth == 0 || header.biHeight == 0) continue;
    width = header.biWidth;
    // A bitmap height is negative when its rows are stored top-down; only the size matters here.
    height = std::abs(header.biHeight);
    resolution = header.biXPelsPerMeter;
    break;
  }
  Json::Value description;
  rclhelp::getDocumentJsonOrParse(page, json, description);
  if (description.isNull() || resolution == 0 || height == 0) return;
  if (!description.isObject() || !description.isMember("document")) return;
  const Json::Value& rects = std::as_const(description)["document"].isObject()
                                 ? std::as_const(description)["document"]["barcodeRects"]
                                 : Json::Value::nullSingleton();
  if (!rects.isArray()) return;

  for (const Json::Value& entry : rects) {
    if (!entry.isObject()) continue;
    const Json::Value& number = entry["number"];
    if (!number.isIntegral() || number.asInt64() == 0) continue;
    cv::Rect rect;
    GetFieldRectFromRelRect(entry, cv::Size(width, height), resolution, rect);
    const Json::Value& layer = entry["layer"];
    rclhelp::applyBindOffsetToRect(&page.list(), rect.x, rect.y, rect.width, rect.height,
                                   layer.isIntegral() ? layer.asInt() : 0, 0.65f);
    // Mirrors the rectangle vertically. At height 1000, y 100 and 50 rows give 1000 - 100 - 50 =
    // 850. Taking the larger of height and bottom edge keeps y from going negative: y 970 with 50
    // rows gives 1020 - 970 - 50 = 0.
    rect.y = std::max(height, rect.y + rect.height) - rect.y - rect.height;

    bool covered = false;
    // Placeholders added for earlier entries are in this list too, so a later entry lying over one
    // of them can be left out as well.
    for (uint32_t k = 0; k < d.barcodeList.nFields && !covered; ++k) {
      const TRect& f = d.barcodeList.pArrayFields[k].bcROI_DETECT;
      const int64_t overlapWidth = std::max<int64_t>(
          0, std::min<int64_t>(rect.x + rect.width, f.right) - std::max<int64_t>(rect.x, f.left));
      const int64_t overlapHeight = std::max<int64_t>(
          0, std::min<int64_t>(rect.y + rect.height, f.bottom) - std::max<int64_t>(rect.y, f.top));
      // As a double: a field taken over from the input may have any corners,
      // and its area any size.
      const double area = (static_cast<double>(f.right) - f.left) * (static_cast<double>(f.bottom) - f.top);
      // The overlap is held against half the present field's area, not the described one: a field
      // of 200 x 100 covers the entry from more than 10000 shared pixels. A field of zero width or
      // height compares 0 with 0 and does not cover.
      covered = static_cast<double>(overlapWidth * overlapHeight) > area / 2;
    }
    if (covered) continue;
    fillFieldFromDescription(d.appendField(), entry, rect);
  }
}

void CBarcodes::fillFieldFromDescription(TDocBarCodeField& field, const Json::Value& entry, const cv::Rect& rect) {
  // A missing member or one that is not a whole number reads as 0, so the optional members need no
  // test of their own.
  auto intMember = [&entry](const char* name) -> int64_t {
    const Json::Value& v = entry[name];
    return v.isIntegral() ? v.asInt64() : 0;
  };
  const int32_t type = rclhelp::barcodeMaskBitToType(static_cast<uint32_t>(intMember("codeType")));
  field.bcType_DECODE = type;
  field.bcType_DETECT = (isTwoDimensional(type) || type == 19) ? 2 : 1;
  field.bcTextFieldType = static_cast<int32_t>(intMember("fieldType"));
  // Not 0, which tells a placeholder from a barcode that was read. It does not meet the result
  // code test in mergeResults because placeholders are added after it.
  field.bcCodeResult = 140;
  if (const int64_t codec = intMember("pdf417Codec"); codec != 0) field.bcTextDecoderTypes = static_cast<int32_t>(codec);
  const Json::Value& mask = entry["mask"];
  if (mask.isString() && !mask.asString().empty()) field.bcFieldMask = results::NewText(mask.asString().c_str());
  if (rect.width != 0) {
    // Widened before adding, so that a large position plus size cannot overflow 32 bits ahead of
    // the range check.
    const int64_t l = rect.x, t = rect.y, r = static_cast<int64_t>(rect.x) + rect.width,
                  b = static_cast<int64_t>(rect.y) + rect.height;
    auto inside = [](int64_t v) { return v >= 0 && v <= 100000; };
    // All four edges must fit or the field's rectangle is left alone: x 99990 with width 20 ends
    // at 100010, and not even the valid left edge is stored.
    if (inside(l) && inside(t) && inside(r) && inside(b))
      field.bcROI_DETECT = TRect{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                                 static_cast<int32_t>(b)};
  }
}

int CBarcodes::convertJson(const Json::Value& value, CBarcodeData& data) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Barcodes::convertJson");
  // Refuses (answer 2, nothing appended) a value that is not an object, Base64
  // that does not decode and a payload above the 10000 bytes the data-module
  // merge accepts, instead of storing a field the later steps would drop or
  // read as garbage.
  if (!value.isObject()) return 2;
  // Several names share a code: Code39 and Code39Mod43 both give 2, interleaved2of5 and itf14 both
  // give 4. The names are matched with exact case.
  static const std::map<std::string, int32_t> kTypes = {
      {"bct_QRCODE", 14}, {"bct_AZTEC", 15},      {"bct_DATAMATRIX", 16}, {"bct_PDF417", 5},
      {"Code128", 1},     {"Code39", 2},          {"Code39Mod43", 2},     {"Code93", 11},
      {"ean13", 13},      {"ean8", 3},            {"interleaved2of5", 4}, {"itf14", 4},
      {"upce", 12}};
  const Json::Value& typeValue = value["type"];
  // Only an absent or null type means QR code. A type that is not a string becomes an empty name,
  // which is not in the table and ends as type 0, like any unknown name.
  const std::string typeText = typeValue.isNull() ? std::string("bct_QRCODE")
                               : typeValue.isString() ? typeValue.asString()
                                                      : std::string();
  const Json::Value& dataValue = value["data"];
  std::string payload = dataValue.isString() ? dataValue.asString() : std::string();
  const Json::Value& base64 = value["base64"];
  if (base64.isBool() && base64.asBool()) {
    Base64Decoder decoder(payload);
    decoder.Decode();
    if (decoder.status() != Base64Decoder::Ok) {
      fs_.log(lvl::Error, "Barcode data is not valid Base64");
      return 2;
    }
    payload = decoder.Result();
  }
  // Checked after decoding, so the limit applies to the bytes that are stored and not to the
  // longer Base64 text.
  if (payload.size() > kMaxPayload) {
    fs_.log(lvl::Error, "Barcode data of {} bytes is longer than {}", payload.size(), kMaxPayload);
    return 2;
  }

  const auto found = kTypes.find(typeText);
  // Appended only after the last refusal, which keeps the list unchanged when the answer is 2.
  TDocBarCodeField& field = data.appendField();
  field.bcType_DECODE = found != kTypes.end() ? found->second : 0;
  fs_.log("Readed code type: {}", typeText);
  field.bcType_DETECT = 2;
  field.bcCodeResult = 0;
  field.bcTextFieldType = 50;
  field.bcCountModule = 1;
  field.bcDataModule = results::NewArray<TBarCodeModule>(1);
  TBarCodeModule& module = field.bcDataModule[0];
  module.mType = 0;
  module.mLength = static_cast<int32_t>(payload.size());
  // The extra byte, zeroed by the parentheses, ends the data with a null that mLength does not
  // count. It also makes an empty payload a valid allocation of one byte.
  module.mData = new uint8_t[payload.size() + 1]();
  std::copy(payload.begin(), payload.end(), module.mData);

  TResultContainer container{};
  container.result_type = kBarCodes;
  container.buf_length = 8;
  container.buffer = reinterpret_cast<uint8_t*>(&data.barcodeList);
  TResultContainer copy{};
  copyResultContainer(&container, 0, &copy);
  data.output.addOwned(copy);
  data.outputText = ContainerListToJson(data.output.list());
  return 0;
}
