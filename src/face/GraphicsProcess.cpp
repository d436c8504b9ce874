/*
 * Cuts graphic fields such as the portrait out of page images and returns them as containers in an
 * output list. process() splits the input by page and, for a page with a raw image, first lets
 * GetGraphicFields cut the rectangles listed in the document description. If that returns nonzero,
 * GetDefaultGraphics looks for a portrait instead: by detected face, by a fixed margin, or by a
 * standard zone. Both cut from copies of the page image and hand their records to
 * addContainerCopy, so their temporaries can be freed afterwards. The finished list stays in
 * output_, owned by the object between calls.
 */
#include "face/GraphicsProcess.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include <utility>

#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "common/images/raw_image_geometry.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/text/StringUtils.h"
#include "dochelpers/fields/rel_rect.h"
#include "procmgr/container_helpers.h"
#include "procmgr/field_names.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/helpers/light_helpers.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/bind_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

using common::container::RclHolder;

namespace graphics_lib {
namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kGraphics = 6;
constexpr uint32_t kMrzExtended = 3;
constexpr uint32_t kPreOrientation = 83;
constexpr uint32_t kBindResult = 70;
constexpr uint32_t kPhotoPosition = 99;
constexpr uint32_t kProcessParams = 51;
constexpr uint32_t kFaceDetection = 97;
// A graphic field type, unlike the numbers above, which are container types.
constexpr int32_t kPortrait = 201;

// Sides in 64 bits and the area as a double: a face record of the input
// may have any corners.
int64_t rectWidth(const TRect& r) { return int64_t{r.right} - r.left; }
int64_t rectHeight(const TRect& r) { return int64_t{r.bottom} - r.top; }
// Two negative sides give a positive area, so a positive result alone does not prove that the
// corners are in order.
double area(const TRect& r) { return static_cast<double>(rectWidth(r)) * static_cast<double>(rectHeight(r)); }

// A 64-bit coordinate held to the 32-bit range.
int32_t held(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Returns null for an empty list; on equal areas the earlier face stays, because the comparison is
// strict.
const TFaceDetectionItem* largestFace(const TFaceDetectionResult* faces) {
  const TFaceDetectionItem* best = nullptr;
  for (int32_t i = 0; i < faces->Count; ++i)
    if (best == nullptr || area(faces->Res[i].FaceRect) > area(best->FaceRect)) best = &faces->Res[i];
  return best;
}

// Null can mean either that there is no such container or that its buffer is null; a caller that
// needs to tell the two apart has to ask findByType itself.
uint8_t* firstBuffer(RclHolder& page, uint32_t type) {
  const auto found = page.findByType(type);
  return found.empty() ? nullptr : found.front()->buffer;
}

const BITMAPINFOHEADER* headerOf(const TRawImageContainer* image) {
  return image != nullptr && image->bmi != nullptr ? &image->bmi->bmiHeader : nullptr;
}

// Rows are padded to a multiple of 4 bytes: 101 pixels of 24 bits are 2424 bits, (2424 + 31) / 32
// = 76 words, so 304 bytes per row instead of 303. The height must be passed as a positive number.
uint32_t imageSize(int32_t width, int32_t height, int32_t bits) {
  return static_cast<uint32_t>(((width * bits + 31) / 32) * 4 * height);
}

// Crops the image in place to the rectangle (stored rows) and fixes its header.
bool cropInPlace(TRawImageContainer& image, const TRect& r) {
  BITMAPINFOHEADER& h = image.bmi->bmiHeader;
  int32_t w = h.biWidth, ht = std::abs(h.biHeight);
  const RECT rect{r.left, r.top, r.right, r.bottom};
  // The size goes in by pointer and is read back as the new size. On failure the function leaves
  // before the header is written, so the caller can still try another rectangle with the old
  // dimensions.
  if (common::images::CropImageData(image.bits, h.biBitCount, &w, &ht, rect) != 0) return false;
  h.biWidth = w;
  h.biHeight = ht;
  h.biSizeImage = imageSize(w, ht, h.biBitCount);
  return true;
}

// Turns the image (its stored rows) and fixes its header; a quarter turn
// gives the image pixels of the turned size.
void turnImage(TRawImageContainer& image, int32_t turn) {
  // Turn counts quarter turns; 0, which turnOfOrientation gives for an upright or unknown code,
  // leaves the image as it is.
  if (turn < 1 || turn > 3) return;
  BITMAPINFOHEADER& h = image.bmi->bmiHeader;
  const int32_t stored = h.biHeight;
  // The rotation is given a positive height; the stored sign comes back only if the rotation
  // fails.
  h.biHeight = std::abs(stored);
  if (!common::images::RotateRawImage(&image, turn)) h.biHeight = stored;
}

int32_t turnOfOrientation(int32_t code) { return code == 2 ? 2 : code == 4 ? 3 : code == 8 ? 1 : 0; }

void logRect(common::log::function_scope& scope, const TRect& r) {
  scope.log("rect to crop: L{} T{} R{} B{}", r.left, r.top, r.right, r.bottom);
}

}  // namespace

// Zone edges are in millimetres; callers multiply by pixels per metre / 1000. For formats 0, 10,
// 11 and 12 the MRZ decides: without at least two fields the zone is 2..37 by 2..47, otherwise the
// first field of type 51 settles it, with exactly one string giving 2..27 by 11..46. Other cases
// return a default PortraitZone, which stands for no standard zone.
PortraitZone getStandardPortraitZone(int32_t format, const TDocVisualExtendedInfo* mrz) {
  switch (format) {
    case 0:
    case 10:
    case 11:
    case 12: {
      if (mrz == nullptr || mrz->nFields < 2 || mrz->pArrayFields == nullptr) return {2, 2, 37, 47};
      for (uint32_t i = 0; i < mrz->nFields; ++i)
        if (mrz->pArrayFields[i].wFieldType == 51)
          return mrz->pArrayFields[i].StringsCount == 1 ? PortraitZone{2, 11, 27, 46} : PortraitZone{};
      return {};
    }
    case 1:
    case 13:
      return {2, 23.2f, 37, 68.2f};
    case 2:
      return {2, 23.2f, 37, 83.2f};
    default:
      return {};
  }
}

const TFaceDetectionItem* findFaceInZone(const TFaceDetectionResult* faces, const TRect& zone) {
  if (rectWidth(zone) <= 0 || rectHeight(zone) <= 0 || faces == nullptr || faces->Count <= 0 ||
      faces->Res == nullptr)
    return nullptr;
  const TFaceDetectionItem* best = nullptr;
  for (int32_t i = 0; i < faces->Count; ++i) {
    const TRect& f = faces->Res[i].FaceRect;
    const double own = area(f);
    // Keeps the division below from meeting a zero area. Faces with both sides inverted pass this
    // test but get an overlap of 0, so they are dropped as well.
    if (own <= 0) continue;
    const int64_t w = int64_t{std::min(f.right, zone.right)} - std::max(f.left, zone.left);
    const int64_t h = int64_t{std::min(f.bottom, zone.bottom)} - std::max(f.top, zone.top);
    const double inside = (w > 0 && h > 0) ? static_cast<double>(w) * static_cast<double>(h) / own : 0.0;
    if (inside > 0.85 && (best == nullptr || own > area(best->FaceRect))) best = &faces->Res[i];
  }
  return best;
}

// Chooses between the largest face and the one lying where the format places the portrait. Only
// formats 0, 1 and 2 use the zone, and format 0 only when the largest face has orientation 1. Null
// means there is no usable face, and the caller then goes on to its other ways of cropping.
const TFaceDetectionItem* selectDocumentPortraitFace(const TFaceDetectionResult* faces,
                                                     const TDocVisualExtendedInfo* mrz,
                                                     const TRawImageContainer* image, int32_t format) {
  const BITMAPINFOHEADER* h = headerOf(image);
  if (faces == nullptr || faces->Count == 0 || faces->Res == nullptr || h == nullptr) return nullptr;
  const TFaceDetectionItem* largest = largestFace(faces);
  if ((format != 0 && format != 1 && format != 2) || (format == 0 && largest->Orientation != 1)) return largest;
  const PortraitZone z = getStandardPortraitZone(format, mrz);
  // Pixels per millimetre. At 11811 pixels per metre a zone from 2 to 37 mm becomes 23 to 437
  // pixels, fractions being cut off. A resolution of 0 collapses the zone, and findFaceInZone then
  // returns null.
  const double rx = h->biXPelsPerMeter / 1000.0, ry = h->biYPelsPerMeter / 1000.0;
  const int32_t x = static_cast<int32_t>(z.left * rx), y = static_cast<int32_t>(z.top * ry);
  const TRect zone{x, y, static_cast<int32_t>(z.right * rx), static_cast<int32_t>(z.bottom * ry)};
  const TFaceDetectionItem* inZone = findFaceInZone(faces, zone);
  // With an MRZ record present, format 2 does not fall back to the largest face: a miss in the
  // zone is returned as null.
  if (format == 2 && mrz != nullptr) return inZone;
  if (format == 1) return inZone != nullptr ? inZone : largest;
  if (inZone == nullptr) return largest;
  const int64_t w = rectWidth(inZone->FaceRect);
  const int64_t fh = rectHeight(inZone->FaceRect);
  // Reached by format 0, and by format 2 without MRZ. The face is grown by 30% on each side, the
  // margin GetDefaultGraphics also crops with, and compared with the whole image. A 100x120 face
  // grows to 160x192 = 30720 pixels; in a 1000x630 image that is 0.049, below the limit, so the
  // largest face wins. A 110x130 face grows to 176x208 and gives 0.058, so the face in the zone is
  // kept.
  const double share = static_cast<double>((fh + 2 * static_cast<int64_t>(0.3 * fh)) *
                                           (w + 2 * static_cast<int64_t>(0.3 * w))) /
                       (static_cast<double>(h->biWidth) * std::abs(h->biHeight));
  return share < 0.055 ? largest : inZone;
}

// The source container is only a temporary wrapper on the stack. The holder takes ownership of the
// copy, while the caller keeps buffer and has to release it itself.
void addContainerCopy(RclHolder& holder, uint32_t resultType, void* buffer, uint32_t pageIndex) {
  TResultContainer source{};
  source.result_type = resultType;
  source.buf_length = 8;
  source.buffer = static_cast<uint8_t*>(buffer);
  TResultContainer copy{};
  copyResultContainer(&source, pageIndex, &copy);
  holder.addOwned(copy);
}

int32_t addPortraitGraphicField(RclHolder& output, const TRawImageContainer& image, const TRect& rect,
                                uint32_t pageIndex) {
  TDocGraphicField field{};
  field.FieldType = kPortrait;
  const std::string name = getGraphicFieldName(kPortrait);
  std::strncpy(field.FieldName, name.c_str(), sizeof(field.FieldName) - 1);
  field.FieldRect = rect;
  // Copies the struct only, so the field shares its pixel pointers with the caller's image. That
  // image must stay alive until addContainerCopy has run, and it remains the caller's to free.
  field.image = image;
  // Record arrays are read by their allocation's count when copied.
  TDocGraphicField* fields = results::NewArray<TDocGraphicField>(1);
  fields[0] = field;
  TDocGraphicsInfo info{1, fields};
  addContainerCopy(output, kGraphics, &info, pageIndex);
  results::DeleteArray(fields);
  return 0;
}

// Returns 0 as soon as the description has a "document" member, even if no field could be cut, and
// 2 otherwise. process() runs the default search only on a nonzero result, so a described document
// without a usable rectangle gets no default portrait.
int32_t CGraphicsWork::GetGraphicFields(RclHolder& page, RclHolder& output, const char* json) {
  common::log::function_scope scope("GetGraphicFields()");
  common::log::function_scope_guard guard(scope);
  const std::vector<uint32_t> pages = common::container::getPageIndicesOfList(page.list());
  const uint32_t pageIndex = pages.empty() ? 0 : pages.front();
  Json::Value description;
  rclhelp::getDocumentJsonOrParse(page, nullptr, description);
  const auto* bind = reinterpret_cast<const TBindResult*>(firstBuffer(page, kBindResult));
  const auto* photo = reinterpret_cast<const TRect*>(firstBuffer(page, kPhotoPosition));
  // Must come before the member lookups below, since JsonCpp rejects them on a value such as an
  // array or a string.
  if (!description.isObject()) return 2;
  const int32_t result = description.isMember("document") ? 0 : 2;
  // The const view selects the operator[] that yields a null value for a missing member; the
  // non-const one would insert it into the description.
  const Json::Value& document = std::as_const(description)["document"];
  const int64_t number = document.isObject() && document["number"].isIntegral() ? document["number"].asInt64() : 0;
  const bool blur = number == 354584812 || number == 390236986 || number == 390247446;
  if (!document.isObject() || !document["graphicRects"].isArray()) return result;
  const Json::Value& rects = document["graphicRects"];
  scope.log("page {}: got {} graphic fields from description", pageIndex, rects.size());
  Json::Value params = rclhelp::getProcessParams(page, json);
  const bool ocrFieldsAsGraphic = params.isObject() && std::as_const(params)["processParam"].isObject() &&
                                  std::as_const(params)["processParam"]["ocrFieldsAsGraphic"].isBool() &&
                                  std::as_const(params)["processParam"]["ocrFieldsAsGraphic"].asBool();
  scope.log("ocrFieldsAsGraphic: {}", ocrFieldsAsGraphic);
  std::vector<TDocGraphicField> fields;
  // Owns the cut images. The entries of fields hold only struct copies pointing into the same
  // memory, so the pieces are freed at the end, after the output has its own copy.
  std::vector<TRawImageContainer*> made;
  for (const Json::Value& g : rects) {
    const std::string relRect = g["relRect"].isString() ? g["relRect"].asString() : "";
    if (relRect.empty()) continue;
    const int32_t type = g["fieldType"].isInt() ? g["fieldType"].asInt() : kPortrait;
    const std::string name = getGraphicFieldName(type);
    // Types without a known name are kept only when ocrFieldsAsGraphic is set; a missing or
    // non-boolean setting counts as false.
    if (!ocrFieldsAsGraphic && name == "<unknown>") continue;
    scope.log("graphic field type: {}", name);
    if (type == 209) continue;
    if (type == 210 && g["forLiveness"].isBool() && g["forLiveness"].asBool() && g["comparePortrait"].isBool() &&
        g["comparePortrait"].asBool()) {
      scope.log("graphic field with flag forLiveness ignored");
      continue;
    }
    const uint32_t light = g["lightType"].isInt() ? static_cast<uint32_t>(g["lightType"].asInt()) : 6u;
    const bool fixed = g["fixedLight"].isBool() && g["fixedLight"].asBool();
    TRawImageContainer* image = nullptr;
    // With fixedLight only an image of exactly this light is accepted, and the field is dropped if
    // there is none; otherwise the choice is left to findRawImageByLight.
    if (fixed) {
      const auto exact = page.findByTypeAndLight(kRawImage, light);
      if (!exact.empty()) image = reinterpret_cast<TRawImageContainer*>(exact.front()->buffer);
    } else {
      image = rclhelp::findRawImageByLight(&page.list(), light, false, false, false, false);
    }
    const BITMAPINFOHEADER* h = headerOf(image);
    // Without a horizontal resolution relRect cannot be turned into pixels. The test applies to
    // portraits placed by the photo position too.
    if (h == nullptr || h->biXPelsPerMeter <= 0) continue;
    const int32_t width = h->biWidth, height = std::abs(h->biHeight);
    TRect r{};
    if (type == kPortrait && photo != nullptr) {
      // The photo position counts rows from the opposite edge to the crop rectangle, so top and
      // bottom swap roles: in an image 1000 high, 200..600 becomes 400..800.
      r = {photo->left, held(int64_t{height} - photo->bottom), photo->right, held(int64_t{height} - photo->top)};
    } else {
      int32_t q[4];
      StringUtils::ParseIntQuad(relRect, q);
      // relRect values are billionths of a metre: 2000000 is 2 mm, about 23.6 pixels at 11811
      // pixels per metre before truncation. The horizontal resolution scales both axes.
      auto px = [h](int32_t v) { return TruncatedPixel(static_cast<double>(v) * h->biXPelsPerMeter / 1e9); };
      // The vertical pair is sorted, so it may come in either order; left and right are taken as
      // given.
      r = {px(q[0]), px(std::min(q[1], q[3])), px(q[2]), px(std::max(q[1], q[3]))};
      const int32_t layer = g["layer"].isInt() ? g["layer"].asInt() : 0;
      // A field of a bound layer moves by that layer's shift, with shiftY subtracted because rows
      // run the other way here. A missing layer number counts as 0, and one outside the binding
      // leaves the rectangle unshifted.
      if (bind != nullptr && layer >= 0 && layer < bind->nLayers && bind->pArrayResults != nullptr) {
        const TBindLayer& l = bind->pArrayResults[layer];
        r.left = held(int64_t{r.left} + l.shiftX);
        r.right = held(int64_t{r.right} + l.shiftX);
        r.top = held(int64_t{r.top} - l.shiftY);
        r.bottom = held(int64_t{r.bottom} - l.shiftY);
      }
    }
    // Clipping follows the shift, since a shift can push the rectangle over an edge.
    if (r.left < 1) r.left = 0;
    if (r.top < 1) r.top = 0;
    r.right = std::min(r.right, width - 1);
    r.bottom = std::min(r.bottom, height - 1);
    logRect(scope, r);
    TRawImageContainer* piece = nullptr;
    if (!common::images::CopyRawImageRegion(image, RECT{r.left, r.top, r.right, r.bottom}, &piece) ||
        piece == nullptr)
      continue;
    // Recorded right after creation, so the loop at the end frees the piece whatever happens to
    // the field afterwards.
    made.push_back(piece);
    const int32_t orientation = g["orientation"].isInt() ? g["orientation"].asInt() : 0;
    scope.log("fieldPhoto rotation angle: {}", orientation);
    const int32_t turn = orientation == 90 ? 1 : orientation == 180 ? 2 : (orientation == 270 || orientation == -90) ? 3 : 0;
    if (turn != 0) common::images::RotateRawImage(piece, turn);
    TDocGraphicField field{};
    field.FieldType = type;
    std::strncpy(field.FieldName, name.c_str(), sizeof(field.FieldName) - 1);
    // Flips the rows back for the record, so a photo position that was not clipped comes out as it
    // went in: 400..800 of 1000 gives 200..600. The rectangle describes the place in the page
    // image and does not follow the turn of the piece.
    field.FieldRect = {r.left, height - r.bottom, r.right, height - r.top};
    // Taken after the turn, so the record gets the turned image's header and pointers. The blur
    // below can still come later because it writes into the same pixels.
    field.image = *piece;
    if (type == kPortrait && blur) {
      const BITMAPINFOHEADER& ph = piece->bmi->bmiHeader;
      const int channels = ph.biBitCount / 8;
      // Only whole-byte pixels of one to four channels can be wrapped; a 1-bit image gives 0
      // channels and is left unblurred.
      if (channels >= 1 && channels <= 4) {
        const size_t step = static_cast<size_t>(((ph.biWidth * ph.biBitCount + 31) / 32) * 4);
        // The matrix borrows the piece's memory instead of allocating. Step has to be the padded
        // row length, or each row would start at the wrong byte. Source and target have the same
        // size and type, so the blur stays in this buffer.
        cv::Mat view(std::abs(ph.biHeight), ph.biWidth, CV_8UC(channels), piece->bits, step);
        cv::GaussianBlur(view, view, cv::Size(15, 15), 0, 0, cv::BORDER_REFLECT_101);
      }
    }
    fields.push_back(field);
  }
  // No container is added when nothing was cut.
  if (!fields.empty()) {
    TDocGraphicField* records = results::NewArray<TDocGraphicField>(fields.size());
    std::copy(fields.begin(), fields.end(), records);
    TDocGraphicsInfo info{static_cast<uint32_t>(fields.size()), records};
    addContainerCopy(output, kGraphics, &info, pageIndex);
    results::DeleteArray(records);
  }
  for (TRawImageContainer* piece : made) {
    FreeRawImageBlocks(*piece);
    delete piece;
  }
  return result;
}

// Tries up to three ways in turn, and stops at the first that adds a portrait: a detected face,
// the inner part of the page for format 1001, then the standard zone. All of them crop the same
// working copy in place; cropInPlace leaves the header alone on failure, so a later attempt still
// sees valid dimensions.
void CGraphicsWork::GetDefaultGraphics(RclHolder& page, RclHolder& output) {
  common::log::function_scope scope("GetDefaultGraphics()");
  common::log::function_scope_guard guard(scope);
  const std::vector<uint32_t> pages = common::container::getPageIndicesOfList(page.list());
  const uint32_t pageIndex = pages.empty() ? 0 : pages.front();
  scope.log("page {}: image list of {} containers", pageIndex, page.findByType(kRawImage).size());
  TRawImageContainer* white = rclhelp::findRawImageByLight(&page.list(), 6, true, false, true, true);
  if (white == nullptr || white->bmi == nullptr || white->bits == nullptr) {
    scope.log("no image");
    return;
  }
  const BITMAPINFOHEADER& wh = white->bmi->bmiHeader;
  const int32_t width = wh.biWidth, height0 = std::abs(wh.biHeight);
  TRawImageContainer copy{};
  copyRawImage(*white, copy);
  const auto* faces = reinterpret_cast<const TFaceDetectionResult*>(firstBuffer(page, kFaceDetection));
  const auto* mrz = reinterpret_cast<const TDocVisualExtendedInfo*>(firstBuffer(page, kMrzExtended));
  const auto pre = page.findByType(kPreOrientation);
  // This container carries its number in the pointer itself, so the buffer must not be
  // dereferenced.
  const int32_t preOrientation = pre.empty() ? 0 : static_cast<int32_t>(reinterpret_cast<uintptr_t>(pre.front()->buffer));
  const std::vector<int32_t> formats = rclhelp::guessDocFormats(&page.list());
  const int32_t format = formats.empty() ? -1 : formats.front();
  bool added = false;
  // Read the size anew on each call, because a quarter turn swaps the copy's sides while width and
  // height0 keep those of the page image.
  auto copyW = [&copy] { return copy.bmi->bmiHeader.biWidth; };
  auto copyH = [&copy] { return std::abs(copy.bmi->bmiHeader.biHeight); };
  if (faces != nullptr && faces->Count > 0 && faces->Res != nullptr) {
    // Done before the crop, because the face rectangle is applied to the copy in its turned state.
    // The turn stays in effect for the format 1001 attempt if no face is cropped.
    turnImage(copy, turnOfOrientation(preOrientation));
    const TFaceDetectionItem* face = selectDocumentPortraitFace(faces, mrz, white, format);
    if (face != nullptr) {
      scope.log("cropping detected face");
      const int32_t turn = turnOfOrientation(face->Orientation);
      const TRect& f = face->FaceRect;
      // A margin of 30% of the face on each side, then clipped to the copy: a face from 20 to 120
      // has a margin of 30, giving left max(0, -10) = 0 and right 150. The 64-bit sums cannot
      // overflow on extreme corners.
      const int64_t mx = static_cast<int64_t>(rectWidth(f) * 0.3), my = static_cast<int64_t>(rectHeight(f) * 0.3);
      TRect r{held(std::max<int64_t>(0, f.left - mx)), held(std::max<int64_t>(0, f.top - my)),
              held(std::min<int64_t>(f.right + mx, copyW())), held(std::min<int64_t>(f.bottom + my, copyH()))};
      logRect(scope, r);
      scope.log("fieldPhoto rotation angle: {}", turn);
      // The crop precedes the turn, because r is given in the coordinates of the unturned face.
      if (cropInPlace(copy, r)) {
        turnImage(copy, turn);
        // A quarter turn gets a further half turn, so 1 ends up as 3 and 3 as 1. Only for the
        // other turns is the rectangle flipped to the opposite row order.
        if (turn == 1 || turn == 3) turnImage(copy, 2);
        else r = {r.left, height0 - r.bottom, r.right, height0 - r.top};
        added = addPortraitGraphicField(output, copy, r, pageIndex) == 0;
      }
    }
  }
  if (!added && format == 1001) {
    scope.log("cropping dfPhoto");
    // Drops 3% at each edge: a width of 1000 gives 30..970. The copy's own limits apply as well,
    // since it may have been turned above.
    TRect r{static_cast<int32_t>(width * 0.03), static_cast<int32_t>(height0 * 0.03),
            std::min(static_cast<int32_t>(width * 0.97), copyW() - 1),
            std::min(static_cast<int32_t>(height0 * 0.97), copyH() - 1)};
    if (r.left < 1) r.left = 0;
    if (r.top < 1) r.top = 0;
    logRect(scope, r);
    if (cropInPlace(copy, r)) added = addPortraitGraphicField(output, copy, r, pageIndex) == 0;
  }
  // The standard zone is used only if the page has no face container at all. A container with an
  // empty result or a null buffer rules it out, hence the second lookup beside the null pointer
  // test. Both resolutions are needed to convert millimetres.
  if (!added && faces == nullptr && page.findByType(kFaceDetection).empty() && wh.biXPelsPerMeter != 0 &&
      wh.biYPelsPerMeter != 0) {
    scope.log("crop by standard...");
    const PortraitZone z = getStandardPortraitZone(format, mrz);
    // Lets only a real zone through; those in the table reach at least 27 mm to the right.
    if (z.right > 1.f) {
      scope.log("cropping by standard");
      TRect r{static_cast<int32_t>(z.left * wh.biXPelsPerMeter / 1000), static_cast<int32_t>(z.top * wh.biYPelsPerMeter / 1000),
              static_cast<int32_t>(z.right * wh.biXPelsPerMeter / 1000),
              static_cast<int32_t>(z.bottom * wh.biYPelsPerMeter / 1000)};
      if (r.left < 1) r.left = 0;
      if (r.top < 1) r.top = 0;
      r.right = std::min(r.right, copyW() - 1);
      r.bottom = std::min(r.bottom, copyH() - 1);
      logRect(scope, r);
      if (cropInPlace(copy, r)) addPortraitGraphicField(output, copy, r, pageIndex);
    }
  }
  // Every path after copyRawImage ends here; the early return above happens before the copy
  // exists.
  FreeRawImageBlocks(copy);
}

// These are the four commands process() has cases for; one added here without a case there would
// return 1.
GraphicsProcess::GraphicsProcess() : IProcessFunction({13400, 205, 13401, 206}) {
  // Callable with a request's data: 13400 reads nothing; 13401 reads the
  // page images (1), the description (68, 9), the binding (70), the photo
  // position (99), the faces (97), the MRZ (3) and the pre-orientation (83,
  // a number), cuts the fields from copies of the images and leaves a list
  // of its own.
  DeclareCallable({13400, 13401});
  // 13401 answers 0 also for a list without a page image: the fields cut
  // in the output are the work done.
  DeclareSuccessWithOutput({13401}, {0});
}
GraphicsProcess::~GraphicsProcess() = default;

// The list handed out through output belongs to this object: it is valid until the next 13401
// clears it or 206 drops it, and the caller must not free it. A null output is accepted, and the
// result is then only kept in output_.
int GraphicsProcess::process(int command, const TResultContainerList* input, const char* json,
                             TResultContainerList** output, char**) {
  if (!work_) work_ = std::make_shared<CGraphicsWork>();
  switch (command) {
    case 205:
    case 13400:
      return 0;
    case 206:
      work_.reset();
      output_.reset();
      return 0;
    case 13401: {
      common::log::function_scope scope("ePC_Graphics_Process");
      common::log::function_scope_guard guard(scope);
      if (!output_) output_ = std::make_shared<RclHolder>();
      // Starts each run from an empty list, so fields of an earlier request do not mix with the
      // new ones.
      output_->clear();
      RclHolder all(input);
      const std::vector<uint32_t> pageIndices = common::container::getPageIndicesOfList(all.list());
      const auto pages = common::container::splitRclByPages(all, pageIndices);
      scope.log("number of pages in input RCL: {}", pages.size());
      for (const auto& page : pages) {
        // A page without an image is skipped and does not fail the call; the remaining pages are
        // still processed.
        if (page->findByType(kRawImage).empty()) {
          const auto indices = common::container::getPageIndicesOfList(page->list());
          scope.log("page {}: no raw image", indices.empty() ? 0u : indices.front());
          continue;
        }
        if (work_->GetGraphicFields(*page, *output_, json) != 0) work_->GetDefaultGraphics(*page, *output_);
      }
      if (output != nullptr) *output = &output_->list();
      return 0;
    }
    default:
      return 1;
  }
}

}  // namespace graphics_lib
