/*
 * Handles the module's commands and, for command 1631, runs one photo check on a page. The
 * document id picks the branch: one family has the photo's corners, size and shape measured, the
 * other has ornament bands along the photo's edges matched against templates. process() fills
 * input, photoPosition and resolution before it calls a branch; the branch fills elements and puts
 * their addresses into check, which is then wrapped into output. These objects refer to one
 * another, so reset() clears them together before a page is judged.
 */
#include "authenticity/checks/photoprotection/CPhotoProtRUS.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/config/TavrinConfig.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "common/text/StringUtils.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/RawImages.h"
#include "imaging/ImageHelper.h"
#include "procmgr/container_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/json/container_json.h"
#include "results/records/candidate_records.h"
#include "results/records/doc_info_records.h"

using common::container::RclHolder;

namespace photoprot {

namespace {

constexpr uint32_t kBlrIds[] = {457605521u, 828117039u, 2078778962u, 874815613u, 2078819235u, 3325122447u};
constexpr uint32_t kRusIds[] = {1369317533u, 1171200983u, 2162277385u, 709706995u};

const std::vector<uint32_t> kWhiteLights{6, 0x800000, 4, 2, 32, 0x400000, 67108870};
const std::vector<uint32_t> kIrLights{24, 0x1000000, 16, 8, 64, 268435456};

// Takes the first matching container that has a buffer, even if more would match. With none the
// result stays empty, and the flip is skipped, so callers test empty() rather than an error code.
cv::Mat uprightImageOf(RclHolder& holder, const std::vector<uint32_t>& lights) {
  cv::Mat image;
  for (TResultContainer* c : holder.findByTypeAndLights(1, lights)) {
    if (!c->buffer) continue;
    matCopyFromRawImage(reinterpret_cast<const TRawImageContainer*>(c->buffer), image);
    break;
  }
  if (!image.empty()) FlipMatVertically(image);
  return image;
}

// Result 2 means "not judged": the checks replace it with 0 (failed) or 1 (passed) when they reach
// a verdict.
void clearElement(TAuthenticityElement& e) {
  ClearAuthenticityElement(e);
  e.ElementResult = 2;
}

}  // namespace

// Corners are stored as triples, so k = 2 reads Quad[6], Quad[7] and Quad[8]. k has to be 0 to 3;
// it is not tested here.
Corner cornerOf(const TPhotoPosition& p, int k) { return Corner{p.Quad[3 * k], p.Quad[3 * k + 1], p.Quad[3 * k + 2]}; }

void setCorner(TPhotoPosition& p, int k, const Corner& c) {
  p.Quad[3 * k] = c.x;
  p.Quad[3 * k + 1] = c.y;
  p.Quad[3 * k + 2] = c.status;
}

CPhotoProtRUS::CPhotoProtRUS() : IProcessFunction({205, 206, 1630, 1631}) {
  // Callable with data read from a JSON text: 1630 reads nothing. 1631 is
  // not: on the corner family it writes the corners it finds back into the
  // caller's photo-position record, and it keeps the list's containers (and
  // that record's address) in the module until its next check.
  DeclareCallable({1630});
  common::log::apply_debug_view_setting();
  check.Type = 0;
  check.Result = 2;
}

CPhotoProtRUS::~CPhotoProtRUS() { reset(); }

// check.List holds addresses of entries in elements, so check is cleared before elements is
// emptied. The templates are kept on purpose: they do not depend on the page, and
// processPhotoProtion() loads them again only when the map is empty.
void CPhotoProtRUS::reset() {
  output.clear();
  blrDocument = rusDocument = false;
  check.Clear();
  check.Type = 0;
  check.Result = 2;
  for (TAuthenticityElement& e : elements) clearElement(e);
  checkList.Clear();
  elements.clear();
  resolution = 0;
  photoPosition = nullptr;
}

cv::Mat CPhotoProtRUS::whiteImage() { return uprightImageOf(input, kWhiteLights); }

cv::Mat CPhotoProtRUS::infraredImage() { return uprightImageOf(input, kIrLights); }

// The type 9 candidate is a fallback for a missing type 81 record, not for an unknown id: a type
// 81 record whose id is in neither table leaves both flags false. The flags are only ever set
// here, so reset() must have run before.
void CPhotoProtRUS::identifyDocument() {
  uint32_t id = 0;
  bool found = false;
  const auto docInfo = input.findByType(81);
  // A record container's buffer is its record whatever its length (8 for one
  // held by pointer, 0 from a host's JSON list).
  if (!docInfo.empty() && docInfo.front()->buffer) {
    id = static_cast<uint32_t>(reinterpret_cast<const TDocInfo*>(docInfo.front()->buffer)->m_DocID);
    found = true;
  } else {
    const auto candidates = input.findByType(9);
    if (!candidates.empty() && candidates.front()->buffer) {
      id = static_cast<uint32_t>(reinterpret_cast<const TOneCandidate*>(candidates.front()->buffer)->ID);
      found = true;
    }
  }
  if (!found) return;
  if (std::find(std::begin(kBlrIds), std::end(kBlrIds), id) != std::end(kBlrIds))
    blrDocument = true;
  else if (std::find(std::begin(kRusIds), std::end(kRusIds), id) != std::end(kRusIds))
    rusDocument = true;
}

int CPhotoProtRUS::process(int command, const TResultContainerList* list, const char*, TResultContainerList** out,
                           char** text) {
  common::log::function_scope fs("CPhotoProtection::process()", common::log::level::Info);
  switch (command) {
    case 205:
    case 1630:
      return 0;
    case 206:
      reset();
      fs.log("free()");
      return 0;
    case 1631:
      break;
    default:
      return 1;
  }
  // reset() comes first because photoPosition and the output still refer to the previous page's
  // data. The new containers are then added by reference, so the caller's list has to outlive the
  // work on it.
  reset();
  input.clear();
  if (list && list->Count > 0) input.addReferencesFromList(list);
  identifyDocument();
  if (!blrDocument && !rusDocument) {
    fs.log("Doc id for RUS and BLR not found, exit");
    return 0;
  }
  // The early returns here and above leave *out and *text untouched. A branch that returns 2, for
  // instance without templates, still goes on to write the output.
  const auto positions = input.findByType(kPhotoPositionType);
  if (positions.empty() || !positions.front()->buffer) {
    fs.log("Photo position not found, exit");
    return 2;
  }
  photoPosition = reinterpret_cast<TPhotoPosition*>(positions.front()->buffer);
  resolution = 0;
  // Resolution is in pixels per metre and comes from the first image with a non-zero width and
  // height. An image without a size sets it only provisionally: the next image in the list
  // overwrites the value.
  for (TResultContainer* c : input.getAll()) {
    if (c->result_type != 1 || !c->buffer) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    resolution = raw->bmi ? raw->bmi->bmiHeader.biXPelsPerMeter : 0;
    if (raw->bmi && raw->bmi->bmiHeader.biWidth != 0 && raw->bmi->bmiHeader.biHeight != 0) break;
  }
  if (resolution <= 0) {
    fs.log("Bad in images resolution, exit");
    return 2;
  }
  int32_t result = 1;
  if (blrDocument) result = processPhotoProtBLR();
  if (rusDocument) result = processPhotoProtion();
  if (out) {
    if (output.list().Count > 0) output.clear();
    checkList.Clear();
    checkList.Add(&check);
    output.addAuthenticityCheckList(&checkList);
    *out = &output.list();
    fs.log("write ContainerList to paramOut1");
  }
  // The JSON is built from output, which reset() emptied and only the block above fills, so a
  // caller who wants the text has to pass out as well. The pointer handed back belongs to
  // outputText and lasts until that string changes.
  if (text) {
    outputText = ContainerListToJson(output.list());
    *text = outputText.data();
    fs.log("writejson to paramOut2");
  }
  return result;
}

int32_t CPhotoProtRUS::init() {
  common::log::function_scope fs("CPhotoProtection::init", common::log::level::Info);
  std::string text;
  readConfigFileText(&input.list(), "auth/photoProtection.dat", text);
  if (text.empty()) readConfigFileText(&input.list(), "photoProtection.dat", text);
  if (text.empty()) {
    fs.log("ERROR: photoProtection.dat NOT FOUND");
    return 2;
  }
  fs.log("photoProtection.dat found, start parsing");
  // A stream that inflates past the cap is refused as a whole.
  const std::string bytes = ZlibDecompressStringCapped(text, kMaxTemplateFileBytes);
  // The old templates go only once a file has been read; a missing file leaves the map as it was.
  templates.clear();
  if (bytes.empty()) {
    fs.log("photoProtection.dat does not inflate within {} bytes", kMaxTemplateFileBytes);
    return 2;
  }
  return parseTemplates(bytes);
}

// A record is one key digit, four decimal digits of length, then that many bytes of an encoded
// image. With "2" and "0120" the image starts 5 bytes after the key's position and the next record
// 125 bytes after it. Templates stored before a bad record stay in the map, and
// processPhotoProtion() goes by the map, not by this return value.
int32_t CPhotoProtRUS::parseTemplates(const std::string& bytes) {
  imaging::CImageHelperLib helper;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const char keyText[2] = {bytes[pos], 0};
    const long key = std::strtol(keyText, nullptr, 10);
    if (key < 0 || key > 5) return 2;
    char lengthText[5] = {0, 0, 0, 0, 0};
    // Near the end of the data fewer than four length bytes may be left; the limit keeps memcpy
    // inside the string, and the zeroed array keeps the text terminated.
    const size_t lengthBytes = std::min<size_t>(4, bytes.size() - pos - 1);
    std::memcpy(lengthText, bytes.data() + pos + 1, lengthBytes);
    const long length = std::strtol(lengthText, nullptr, 10);
    if (length < 1 || length > 3000) return 2;
    const size_t start = pos + 1 + lengthBytes;
    // A last record shorter than its stated length is still decoded from the bytes that remain;
    // one with no bytes left is refused.
    const size_t available = std::min<size_t>(static_cast<size_t>(length), bytes.size() - std::min(start, bytes.size()));
    if (available == 0) return 2;
    TResultContainer* decoded = nullptr;
    const int32_t r = helper.DecodeMemoryInto(reinterpret_cast<const uint8_t*>(bytes.data() + start), available,
                                              &decoded, 24);
    if (r != 0 || !decoded || decoded->result_type != 1 || !decoded->buffer) return 2;
    const cv::Mat view = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(decoded->buffer));
    if (view.empty()) return 2;
    // Matched as grey strips, read as one 8-bit channel. The decoded image
    // stores its bottom row first; the strips it is matched with are upright,
    // so the template is turned upright too.
    cv::Mat image;
    if (view.channels() == 1)
      image = view.clone();
    else
      ConvertToGrayChannel(view, image, 1);
    FlipMatVertically(image);
    templates[static_cast<int32_t>(key)] = image;
    // At least one byte was available, so pos grows on each pass and the loop ends. A repeated key
    // has just replaced the earlier template.
    pos = start + available;
  }
  return 0;
}

// Stores the address, not a copy. This relies on elements being a deque: adding at its end does
// not move the existing entries, whereas a vector could leave check.List dangling.
void CPhotoProtRUS::appendToCheck(TAuthenticityElement& e) {
  const int32_t n = check.Count;
  check.Reserve(n + 1);
  check.List[n] = &e;
  check.Count = n + 1;
}

int32_t CPhotoProtRUS::processPhotoProtBLR() {
  common::log::function_scope fs("processPhotoProtBLR()", common::log::level::Info);
  TPhotoPosition& p = *photoPosition;
  check.Type = kPhotoAreaCheck;
  elements.assign(3, TAuthenticityElement{});
  const int32_t a = analyzePhotoCorners(p, 1.7, 0.3, elements[0]);
  fs.log("analyzePhotoCorners() finish");
  // If the corners gave no verdict, s is 0 and the size check reuses slot 0, so check gets two
  // elements (slots 0 and 1). Otherwise s is 1 and it gets three.
  const bool cornersKept = a == 0 && (elements[0].ElementResult == 0 || elements[0].ElementResult == 1);
  const size_t s = cornersKept ? 1 : 0;
  analyzePhotoSize(p, resolution, 35.0, 45.0, 2.0, elements[s]);
  fs.log("analyzePhotoSize() finish");
  analyzePhotoShape(p, elements[s + 1]);
  fs.log("analyzePhotoShape() finish");
  for (size_t i = 0; i <= s + 1; ++i) appendToCheck(elements[i]);
  check.UpdateResult();
  return 0;
}

int32_t CPhotoProtRUS::processPhotoProtion() {
  common::log::function_scope fs("processPhotoProtion()", common::log::level::Info);
  if (templates.empty()) init();
  if (templates.empty()) return 2;
  photo = *photoPosition;
  TPhotoPosition& P = photo;
  const int32_t R = resolution;
  // The matches and strips are members and outlive a page. They are cleared here because
  // PhotoReplaceCheck() reads them even when no strip could be extracted.
  topLower = topUpper = leftLower = leftUpper = TOrnamentMatch{};
  topStrip = OrnamentStrip{};
  leftStrip = OrnamentStrip{};
  check.Type = kPhotoAreaCheck;
  cv::Mat white, infrared;
  getImagesForAnalyze(input, white, infrared);
  const cv::Size page = white.size();
  cv::Rect rect;
  double angle = 0;
  bool side = false;
  if (topStripRect(P, R, page, rect, angle, side) == 0)
    extractOrnamentStrip(R, rect, angle, side, white, infrared, topStrip);
  if (leftStripRect(P, R, page, rect, angle, side) == 0)
    extractOrnamentStrip(R, rect, angle, side, white, infrared, leftStrip);
  fs.log("getImagesForAnalyze finish");
  const bool topKnown = cornerOf(P, 0).status >= 1 && cornerOf(P, 1).status >= 1;
  if (!topKnown) fs.log("Top side coordinates not found");
  const bool leftKnown = cornerOf(P, 0).status >= 1 && cornerOf(P, 3).status >= 1;
  if (!leftKnown) fs.log("Left side coordinates not found");
  int32_t vTop = -1, vLeft = -1, v = -1;
  if (topStrip.ready && matchOrnamentBands(templates, topStrip.grey, topLower, topUpper) == 0) {
    checkOrnamentSide(topStrip, topLower, topUpper, topKnown, true, vTop);
    v = vTop;
    fs.log("top ornament checked finish");
  }
  if (leftStrip.ready && matchOrnamentBands(templates, leftStrip.grey, leftLower, leftUpper) == 0) {
    checkOrnamentSide(leftStrip, leftLower, leftUpper, leftKnown, false, vLeft);
    // v is the measured distance between the bands, -1 if neither side gave one. Distances 60 and
    // 70 give 65; -1 and 70 give 70.
    if (vLeft != -1) v = v == -1 ? vLeft : (v + vLeft) / 2;
    fs.log("left ornament checked finish");
  }
  // Has to run before collectElements(), which may drop the alignment element that this call
  // rewrites. Mind the argument order: lower before upper for the top, upper before lower for the
  // left.
  PhotoReplaceCheck(topLower, topUpper, leftUpper, leftLower, v);
  fs.log("PhotoReplaceCheck() finish");
  // The edge found from the corners replaces the recorded one only now, so the ornament checks
  // above used the original top. The merged elements and the size element below carry the new
  // rectangle.
  if (topKnown) P.FieldRect.top = (cornerOf(P, 0).y + cornerOf(P, 1).y) / 2;
  collectElements(!topStrip.infrared.empty());
  elements.emplace_back();
  TAuthenticityElement& size = elements.back();
  analyzePhotoSize(P, R, 35.0, 45.0, 10.0, size);
  size.ElementRect = P.FieldRect;
  appendToCheck(size);
  // collectElements() has already updated the result, but the size element was added after it, so
  // the result is worked out once more.
  check.UpdateResult();
  return 0;
}

}  // namespace photoprot
