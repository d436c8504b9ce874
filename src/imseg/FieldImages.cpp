// The images of a field cut from the page, and the perforated-number fields
// read by the perforation reader.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "common/images/image_content_checks.h"
#include "common/threads/RequestScope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/masks/field_mask.h"
#include "imseg/FieldModel.h"
#include "imseg/ImSegStatic.h"
#include "imseg/LineGeometry.h"
#include "imseg/MaskLanguage.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/RequestPages.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/light_helpers.h"
#include "results/field_type_names.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"

namespace imseg {

namespace {

constexpr uint32_t kWhite = 6;
constexpr int32_t kPerforationReader = 13201;

// The raw image top-down; empty when it holds no image.
cv::Mat topDown(const TRawImageContainer* raw, int32_t* resolution) {
  if (raw == nullptr || raw->bmi == nullptr) return {};
  // matFromRawImage hands back the rows in stored order, so the orientation is settled below; both
  // branches produce pixels of their own and leave the container untouched.
  const cv::Mat stored = matFromRawImage(*raw);
  if (stored.empty()) return {};
  cv::Mat image;
  // Stored rows are bottom-up unless the header says otherwise.
  if (raw->bmi->bmiHeader.biHeight > 0)
    cv::flip(stored, image, 0);
  else
    image = stored.clone();
  // Written only on success, so the caller's initial value stays when no image is found. The
  // header field counts pixels per metre, not dots per inch.
  if (resolution != nullptr) *resolution = raw->bmi->bmiHeader.biXPelsPerMeter;
  return image;
}

// The page image of the light, top-down; empty when the page has none.
cv::Mat pageImage(common::container::RclHolder& page, uint32_t light, int32_t* resolution) {
  // The light is compared for equality, not as a bit mask. A matching container that yields no
  // pixels is passed over, and a later one of the same light can still be taken.
  for (TResultContainer* c : page.findByType(1)) {
    if (c == nullptr || c->buffer == nullptr || c->light != light) continue;
    cv::Mat image = topDown(reinterpret_cast<const TRawImageContainer*>(c->buffer), resolution);
    if (!image.empty()) return image;
  }
  return {};
}

}  // namespace

cv::Mat rotateByQuarterTurns(const cv::Mat& image, int32_t turns) {
  // The remainder keeps the sign in C++, so 4 is added before the second one: -1 gives (-1 + 4) %
  // 4 = 3, a counterclockwise quarter, and 5 gives 1.
  const int32_t k = ((turns % 4) + 4) % 4;
  // Without a turn the result shares its pixels with the argument; a caller that means to draw
  // into it has to clone it first.
  if (k == 0 || image.empty()) return image;
  cv::Mat out;
  cv::rotate(image, out, k == 1 ? cv::ROTATE_90_CLOCKWISE : k == 2 ? cv::ROTATE_180 : cv::ROTATE_90_COUNTERCLOCKWISE);
  return out;
}

// Compares the mean grey with a threshold halfway between the darkest level present and a robust
// brightest level. Expects one channel of 8 bits, since rows are read as bytes and index the 256
// bins.
bool isDarkFieldImage(const cv::Mat& grey) {
  int32_t histogram[256] = {};
  double sum = 0;
  for (int r = 0; r < grey.rows; ++r) {
    const uint8_t* row = grey.ptr<uint8_t>(r);
    for (int x = 0; x < grey.cols; ++x) ++histogram[row[x]], sum += row[x];
  }
  const double total = static_cast<double>(grey.total());
  if (total == 0) return false;
  const double mean = sum / total;
  int32_t b = 255;
  for (int32_t level = 0; level <= 254; ++level)
    if (histogram[level] != 0) {
      b = level;
      break;
    }
  // The bright end is the level at which 256 pixels are at least that bright, so a few specks of
  // glare do not set it. An image with fewer than 256 pixels leaves t at 0, which ends in a
  // threshold of 0 and the answer false.
  int32_t t = 0;
  for (int32_t level = 255, count = 0; level >= 0; --level)
    if ((count += histogram[level]) >= 256) {
      t = level;
      break;
    }
  int32_t c = 0;
  if (t == b && b != 0) {
    c = 1;
  } else {
    c = t - b;
    if (c <= 0) b = 0, c = 0;
  }
  // The terms add up to b + c / 2. With b = 20 and t = 220, c is 200 and the threshold 4 + 20 + 96
  // = 120, so a mean of 90 counts as dark and one of 150 does not.
  return 0.02 * c + b + 0.96 * c / 2.0 > mean;
}

// Returns true when the field can't be loaded and false on success. It also changes the
// description: the region is clipped to the page and Positive may be rewritten, and
// readPerforatedFields relies on the clipped region afterwards.
bool loadFieldImages(TDocFieldDesc& description, FieldInfoBlock& info, float scale, int32_t* resolutionOut,
                     bool noColourOption, common::container::RclHolder& page) {
  const Json::Value& settings = ImSegStatic::settingsDocument();
  // Each level is tested with isObject before it is indexed, because jsoncpp rejects a member
  // look-up on a value that is neither an object nor null.
  const bool onlyWhite = settings.isObject() && settings["Main"].isObject() &&
                         settings["Main"]["useOnlyWhiteImage"].isNumeric() && settings["Main"]["useOnlyWhiteImage"].asInt() != 0;
  const uint32_t light = onlyWhite ? kWhite : description.m_lightType;
  int32_t resolution = 0;
  cv::Mat source = pageImage(page, light, &resolution);
  if (source.empty()) {
    static const uint32_t kInfrared[] = {24, 16777216, 16, 8, 64, 268435456};
    // Only the lights listed above may fall back to white; a missing image of another light ends
    // the load here.
    if (std::find(std::begin(kInfrared), std::end(kInfrared), light) == std::end(kInfrared)) return true;
    // The white image stands in; a field read in grey takes the page's grey
    // white image first when there is no full white one.
    source = topDown(rclhelp::findRawImageByLight(&page.list(), kWhite, false,
                                                  description.m_ProcParams.TypeResultColor < 2, false, false),
                     &resolution);
    if (source.empty()) return true;
  }
  TRect& region = description.m_Region;
  const cv::Rect wanted(region.left, region.top, region.right - region.left, region.bottom - region.top);
  const cv::Rect clipped = wanted & cv::Rect(0, 0, source.cols, source.rows);
  // The description follows the clipping: on a page 1000 wide, a region from 950 to 1050 becomes
  // 950 to 1000.
  if (clipped != wanted) region = {clipped.x, clipped.y, clipped.x + clipped.width, clipped.y + clipped.height};
  if (clipped.empty()) return true;
  info.pageRect = clipped;
  const cv::Size target(static_cast<int32_t>(clipped.width * scale), static_cast<int32_t>(clipped.height * scale));
  // The casts truncate, so a strip 3 pixels high at scale 0.3 gets height 0, which cv::resize
  // would refuse with an exception.
  if (target.width <= 0 || target.height <= 0) return true;
  cv::Mat cut = source(clipped);
  cv::Mat grey;
  if (cut.channels() > 1) {
    // The mask is a fixed-size array that may be filled without a terminator; strnlen keeps the
    // read inside it.
    std::string mask(description.m_Mask, strnlen(description.m_Mask, sizeof description.m_Mask));
    std::map<int32_t, std::string> options;
    ParseMaskFunctionList(mask, options);
    if (options.count(kOptionColorBackgroundRemove) != 0 && !noColourOption) {
      ConvertToGrayRemovingColor(cut, grey);
    } else {
      // The description's colour type picks the plane (or the weighted pair of
      // planes) the field is read on. A page with an alpha plane loses it
      // first, so that the default grey conversion still takes such a page.
      cv::Mat colour = cut;
      if (cut.channels() == 4) cv::cvtColor(cut, colour, cv::COLOR_BGRA2BGR);
      common::images::ConvertMatByKind(colour, grey, static_cast<int32_t>(description.m_ProcParams.TypeResultColor));
    }
    if (grey.empty()) return true;
  } else {
    grey = cut.clone();
  }
  cv::Mat resized;
  cv::resize(grey, resized, target, 0, 0, cv::INTER_AREA);
  const uint32_t polarity = description.m_ProcParams.Positive;
  // Polarity 0 inverts unconditionally, 3 only when the resized crop tests dark. After an
  // inversion Positive reads 1 for later users of the description; a light field with 3 keeps its
  // 3.
  if (polarity == 0 || (polarity == 3 && isDarkFieldImage(resized))) {
    resized = 255 - resized;
    description.m_ProcParams.Positive = 1;
  }
  info.scaledRect = cv::Rect(static_cast<int32_t>(clipped.x * scale), static_cast<int32_t>(clipped.y * scale),
                             static_cast<int32_t>(clipped.width * scale), static_cast<int32_t>(clipped.height * scale));
  // The extra degree absorbs rounding before the cast truncates: 89.9 gives 90.9 / 90, one turn,
  // where the plain division would give none. 180 gives 2 and 270 gives 3.
  const int32_t turns = static_cast<int32_t>((description.m_ProcParams.Orientation + 1.0f) / 90.0f);
  const cv::Mat rotated = rotateByQuarterTurns(resized, turns);
  cv::Mat filtered = rotated;
  const uint16_t linesFilter = description.m_ProcParams.RemoveLines;
  if (linesFilter != 0) {
    cv::Mat out;
    const int32_t symbolHeight = static_cast<int32_t>(description.m_Font.m_HeightAbs * scale);
    // A failed or empty result leaves `filtered` as the rotated image, so line removal can't lose
    // the field.
    if (suppressLines(rotated, linesFilter, symbolHeight, out) == 0 && !out.empty()) filtered = out;
  }
  info.images.resize(3);
  // Modes 1 to 3 put the line-free image in slot 0. With other non-zero modes slot 0 keeps its
  // lines, and only the blurred, contrast-stretched slot 1 is built from the filtered image.
  info.images[0] = (linesFilter >= 1 && linesFilter <= 3) ? filtered : rotated;
  cv::Mat blurred;
  cv::blur(filtered, blurred, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT);
  cv::normalize(blurred, info.images[1], 0, 255, cv::NORM_MINMAX);
  if (resolutionOut != nullptr) *resolutionOut = resolution;
  info.images[2] = cv::Mat();
  const cv::Mat white = pageImage(page, kWhite, nullptr);
  // The white page may differ in size from the source, so the rectangle is clipped again. Without
  // a white page it is empty and slot 2 stays empty, which is not a failure. This crop gets the
  // same scale and turn but no inversion or line removal.
  const cv::Rect whiteRect = clipped & cv::Rect(0, 0, white.cols, white.rows);
  if (!whiteRect.empty()) {
    cv::Mat whiteCut = white(whiteRect).clone(), whiteResized;
    if (info.scaledRect.width > 0 && info.scaledRect.height > 0) {
      cv::resize(whiteCut, whiteResized, info.scaledRect.size(), 0, 0, cv::INTER_AREA);
      info.images[2] = rotateByQuarterTurns(whiteResized, turns);
    }
  }
  return false;
}

// Each field is handled on its own: one that can't be loaded, read or trusted enough is skipped,
// and the return value is 0 regardless. Success shows only in the fields added to `results`.
int32_t readPerforatedFields(std::vector<TDocFieldDesc*>& queue, common::container::RclHolder& page,
                             TDocVisualExtendedInfo& results) {
  if (queue.empty()) return 0;
  common::container::RclHolder containers;
  containers.addReferencesFrom(page);
  const Json::Value params = rclhelp::getProcessParams(containers, nullptr);
  int32_t probMin = 0;
  if (params.isObject() && params["processParam"].isObject() && params["processParam"]["perforationFieldProbMin"].isInt())
    probMin = params["processParam"]["perforationFieldProbMin"].asInt();
  for (TDocFieldDesc* description : queue) {
    if (description == nullptr) continue;
    FieldInfoBlock info;
    info.images.resize(3);
    int32_t resolution = 0;
    // Scale 1 keeps page pixels, and `true` switches off the colour-removal option of the mask.
    if (loadFieldImages(*description, info, 1.0f, &resolution, true, containers)) continue;
    cv::Mat image = info.images[0].clone();
    // Flip code 0 swaps top and bottom, 1 swaps left and right. The clone above keeps the flips
    // off the loader's images.
    if (description->m_ProcParams.Mirror_flip == 10) cv::flip(image, image, 0);
    if (description->m_ProcParams.Mirror_flip == 11) cv::flip(image, image, 1);
    cv::Mat stored;
    cv::flip(image, stored, 0);  // raw images keep their rows bottom-up
    TResultContainer raw{};
    raw.result_type = 1;
    raw.light = kWhite;
    raw.buf_length = sizeof(TRawImageContainer);
    // Allocated here and handed over through addOwned below; nothing in this function deletes it.
    raw.buffer = reinterpret_cast<uint8_t*>(new TRawImageContainer(rawImageFromMat(stored, resolution, resolution)));
    common::container::RclHolder input;
    input.addOwned(raw);
    for (TResultContainer* c : containers.findByType(9))
      if (c != nullptr) input.add(*c);
    const std::string mask(description->m_Mask, strnlen(description->m_Mask, sizeof description->m_Mask));
    TResultContainerList* output = nullptr;
    // The crop is the reader's own, the candidates may be a host request's
    // (the processing road hands its pages on): the perforation reader may
    // take them.
    const common::threads::RequestScope::Declare word(common::modularity::TakesRequestPages);
    const int result = common::modularity::ModuleOrchestrator::Instance().Call(kPerforationReader, &input.list(),
                                                                               mask.c_str(), &output, nullptr);
    if (result != 0 || output == nullptr) continue;
    const TDocVisualExtendedInfo* read = nullptr;
    for (uint32_t i = 0; i < output->Count && read == nullptr; ++i)
      if (output->List[i].result_type == 17 && output->List[i].buffer != nullptr)
        read = reinterpret_cast<const TDocVisualExtendedInfo*>(output->List[i].buffer);
    if (read == nullptr || read->nFields == 0 || read->pArrayFields == nullptr) continue;
    const TDocVisualExtendedField& field = read->pArrayFields[0];
    const std::string value = field.GetValue();
    // The first character is tested too, because a std::string can have a length and still begin
    // with a terminator. With a minimum of 60, a statistic of 59.5 is dropped and 60 is kept;
    // without the setting the minimum is 0.
    if (field.SymbolStatistic() < static_cast<float>(probMin) || value.empty() || value[0] == '\0') continue;
    // The number always goes to a field of its own: copying it over the
    // page's first result as well (a description of field type 0 with no
    // reserved result) would overwrite another field's text.
    TDocVisualExtendedField* added = results.AddField();
    if (added == nullptr) continue;
    // The copy has to come first, since the lines below replace the reader's type, rectangle and
    // identifiers. The reader saw only the crop, so the place on the page must come from the
    // description.
    added->CopyFrom(&field);
    setFieldTypeAndName(*added, description->wFieldType, "");
    added->FieldRect = description->m_Region;
    added->InComparison = description->InComparison;
    added->Reserved2 = static_cast<uint32_t>(description->docID);
  }
  return 0;
}

}  // namespace imseg
