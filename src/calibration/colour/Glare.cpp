// Glare compensation: two frames under opposite side lights, each
// compensated with its own calibration, joined by keeping the darker pixel.
#include <opencv2/core.hpp>

#include "calibration/colour/CalibrateMaps.h"
#include "calibration/colour/RawImageHelpers.h"
#include "common/images/image_lists.h"
#include "common/log/function_scope.h"
#include "results/raw_image.h"

namespace colorcompensation {
namespace {

bool HasImage(const TRawImageContainer* image) { return image && image->bmi && image->bits; }

TRawImageContainer* ImageOf(const TResultContainer* c) {
  return c ? reinterpret_cast<TRawImageContainer*>(c->buffer) : nullptr;
}

// The pair of the family the light selects, the infrared family tested
// first: a light with the bits of two families takes the infrared pair.
void LightPair(uint32_t light, uint32_t& first, uint32_t& second) {
  if ((light & 24) == 24 || (light & kIrFront)) {
    first = kIrSide, second = kIrTop;
    return;
  }
  switch (SelectedFamily(light)) {
    case LightFamily::White: first = kWhiteSide, second = kWhiteTop; break;
    case LightFamily::Axial: first = kAxialFirst, second = kAxialSecond; break;
    default: first = second = 0; break;
  }
}

}  // namespace

// Finds the two side-light frames and their calibrations, picks the mosaic or the colour path, and
// hands the joined image to addResultImage under the requested light. Without a device record the
// request defaults to kWhiteFull on page 0. That default only leads to a result on the colour
// path, because GlareCompensationRAW refuses a null record.
int TCalibrateMaps::ccGlareCompensation(const TResultContainerList* list, TResultContainerList** out) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCalibrateMaps::ccGlareCompensation()");
  if (list == nullptr || list->Count == 0 || list->List == nullptr) return kBadInput;
  uint32_t light = kWhiteFull, page = 0;
  const TResultContainer* rc = findContainer(list, kDeviceType, -1);
  const TDeviceTypeInfo* record = nullptr;
  if (rc && rc->buffer) {
    record = reinterpret_cast<const TDeviceTypeInfo*>(rc->buffer);
    light = RequestLight(*record);
    page = PageIndex(*record);
    if (light == 0) return kBadInput;
  }
  uint32_t firstLight = 0, secondLight = 0;
  LightPair(light, firstLight, secondLight);
  const TResultContainer* firstCal = findContainer(list, kColorCalibrationInfo, firstLight);
  const TResultContainer* secondCal = findContainer(list, kColorCalibrationInfo, secondLight);
  TRawImageContainer* firstMosaic = ImageOf(findContainer(list, kBayer, firstLight));
  TRawImageContainer* secondMosaic = ImageOf(findContainer(list, kBayer, secondLight));
  // An image already in the list under the requested light is the destination and is overwritten
  // in place. Only when there is none does the member resultImage take that role.
  TRawImageContainer* destination = ImageOf(findContainer(list, kRawImage, light));
  int result;
  // The mosaic path needs both halves. If just one mosaic is present, it is ignored and the colour
  // images of the pair are looked up instead.
  if (firstMosaic && secondMosaic) {
    rgbMode = false;
    fs_.log("is RAW");
    // The first mosaic is checked here because its header sizes a new destination just below; the
    // second is checked inside GlareCompensationRAW.
    if (!HasImage(firstMosaic)) return kBadInput;
    if (destination == nullptr) {
      fs_.log("creating RIC...");
      const BITMAPINFOHEADER& h = firstMosaic->bmi->bmiHeader;
      // The channel count follows the light and not the mosaic's own bit count, since the
      // destination holds the image after demosaicing. allocRawImage frees what resultImage held
      // before, so an earlier result kept there is gone after this call.
      if (int r = allocRawImage(h.biHeight, h.biWidth, IsInfrared(light) ? 1 : 3, &resultImage); r != kOk) return r;
      destination = &resultImage;
    }
    result = GlareCompensationRAW(firstMosaic, secondMosaic, firstCal, secondCal, record, destination);
  } else {
    rgbMode = true;
    fs_.log("is JPEG");
    TRawImageContainer* first = ImageOf(findContainer(list, kRawImage, firstLight));
    TRawImageContainer* second = ImageOf(findContainer(list, kRawImage, secondLight));
    if (first == nullptr || second == nullptr || first->bmi == nullptr || second->bmi == nullptr) return kBadInput;
    if (destination == nullptr) {
      fs_.log("creating RIC...");
      const BITMAPINFOHEADER& h = first->bmi->bmiHeader;
      // The depth is taken from the first colour image because matIntoRawImage later refuses a
      // joined matrix whose channel count differs from the destination's: 24 bits give 24 / 8 = 3
      // channels.
      if (int r = allocRawImage(h.biHeight, h.biWidth, h.biBitCount / 8, &resultImage); r != kOk) return r;
      destination = &resultImage;
    }
    result = GlareCompensationRGB(first, second, firstCal, secondCal, record, destination);
  }
  if (result != kOk) return result;
  if (out) fs_.log("add result");
  return addResultImage(*destination, light, page, out);
}

int TCalibrateMaps::GlareCompensationRAW(TRawImageContainer* first, TRawImageContainer* second,
                                         const TResultContainer* firstCal, const TResultContainer* secondCal,
                                         const TDeviceTypeInfo* record, TRawImageContainer* destination) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCalibrateMaps::GlareCompensationRAW()");
  if (!HasImage(first) || !HasImage(second) || !HasImage(destination) || record == nullptr) return kBadInput;
  TRawImageContainer a{nullptr, nullptr}, b{nullptr, nullptr};
  // Each exit after this point goes through done so that both scratch records are freed. They
  // start as null pairs, which lets done run before either has been filled.
  auto done = [&](int code) {
    FreeRawImageBlocks(a);
    FreeRawImageBlocks(b);
    return code;
  };
  // Both scratch images are cloned from the destination, not from the mosaics, so they have the
  // size and depth that the final matIntoRawImage demands.
  if (int r = duplicateRawImage(destination, &a); r != kOk) return done(r);
  if (int r = duplicateRawImage(destination, &b); r != kOk) return done(r);
  if (int r = CompensateDemosaicRAW(first, firstCal, record, &a); r != kOk) return done(r);
  if (int r = CompensateDemosaicRAW(second, secondCal, record, &b); r != kOk) return done(r);
  cv::Mat ma, mb, joined;
  // ma and mb are views into a and b, not copies, so they must not be used once done has freed
  // those records.
  if (rawImageToMat(&a, ma) != kOk || rawImageToMat(&b, mb) != kOk || ma.empty() || mb.empty())
    return done(kNoImage);
  if (int r = procImages::GlueRGBImagesMin(ma, mb, joined); r != kOk) return done(r);
  joined = joined.clone();
  // The argument is evaluated before done runs, so the joined pixels are already in the
  // destination when the scratch blocks are freed.
  return done(matIntoRawImage(joined, destination));
}

int TCalibrateMaps::GlareCompensationRGB(TRawImageContainer* first, TRawImageContainer* second,
                                         const TResultContainer* firstCal, const TResultContainer* secondCal,
                                         const TDeviceTypeInfo* record, TRawImageContainer* destination) {
  if (!HasImage(first) || !HasImage(second) || !HasImage(destination)) return kBadInput;
  TAVRIN_FUNCTION_SCOPE_NAMED("TCalibrateMaps::GlareCompensationRGB()");
  TRawImageContainer a{nullptr, nullptr}, b{nullptr, nullptr};
  auto done = [&](int code) {
    FreeRawImageBlocks(a);
    FreeRawImageBlocks(b);
    return code;
  };
  cv::Mat ma, mb;
  // Compensation runs only when the record asks for colour or light compensation; a null record
  // means a plain join of the two frames.
  if (record && (record->execColorCompensation || record->execLightCompensation)) {
    fs_.log("doing compensations...");
    // The frames are duplicated first because the compensation writes into the image it is given.
    // The list's own side-light images therefore keep their pixels.
    if (int r = duplicateRawImage(first, &a); r != kOk) return done(r);
    if (int r = duplicateRawImage(second, &b); r != kOk) return done(r);
    // With colour input there is no mosaic to pass, so the null first argument leaves a to serve
    // as both source and result.
    if (int r = CompensateDemosaicRAW(nullptr, firstCal, record, &a); r != kOk) return done(r);
    if (int r = CompensateDemosaicRAW(nullptr, secondCal, record, &b); r != kOk) return done(r);
    if (rawImageToMat(&a, ma) != kOk || rawImageToMat(&b, mb) != kOk || ma.empty() || mb.empty())
      return done(kNoImage);
    fs_.log("compensations done.");
  } else {
    // No duplicate is needed here: the views are only read by the join, which builds its result in
    // a matrix of its own.
    if (int r = rawImageToMat(first, ma); r != kOk) return done(r);
    if (int r = rawImageToMat(second, mb); r != kOk) return done(r);
    fs_.log("preparation done.");
  }
  cv::Mat joined;
  if (int r = procImages::GlueRGBImagesMin(ma, mb, joined); r != kOk) return done(r);
  joined = joined.clone();
  return done(matIntoRawImage(joined, destination));
}

// Joins two or more colour images from the list without calibration or a device record. Unlike
// ccGlareCompensation, it refuses a null out.
int TCalibrateMaps::ccGlareCompensation_ListRGB(common::container::RclHolder& input, TResultContainerList** out) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TCalibrateMaps::ccGlareCompensation_ListRGB()");
  if (input.list().Count == 0 || out == nullptr) return kBadInput;
  std::vector<cv::Mat> images;
  for (TResultContainer* c : common::images::ContainersOf(&input.list(), kRawImage)) {
    // Images with light 0 take no part, and those that cannot be viewed as a matrix are skipped
    // below. The count of two is therefore tested on what remains, not on the list's size.
    if (c->light == 0) continue;
    cv::Mat m;
    if (rawImageToMat(ImageOf(c), m) == kOk && !m.empty()) images.push_back(m);
  }
  if (images.size() < 2) return kBadInput;
  cv::Mat joined;
  // The first join creates a new matrix, which matters because the loop after it writes into
  // joined in place; starting from images[0] directly would alter the input's pixels.
  if (int r = procImages::GlueRGBImagesMin(images[0], images[1], joined); r != kOk) return r;
  // Keeps a running minimum by grey value. For grey values 120, 80 and 95 at one pixel, the first
  // join keeps 80 and the third image changes nothing, since 95 is not below 80. An image of a
  // different size or channel count leaves joined as it was.
  for (size_t i = 2; i < images.size(); ++i) procImages::UppendRGBImagesMin(images[i], joined);
  TRawImageContainer built{nullptr, nullptr};
  const int r = matToRawImage(joined, &built);
  if (r == kOk) {
    fs_.log("add result");
    addResultImage(built, kWhiteFull, 0, out);
  }
  FreeRawImageBlocks(built);
  return r;
}

}  // namespace colorcompensation
