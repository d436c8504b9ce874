// Reading a host's JSON request into a container holder.
#include "results/json/container_list_json.h"

#include <cmath>
#include <set>

#include <opencv2/imgproc.hpp>

#include "common/log/logger.h"
#include "dochelpers/image_json.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/json/container_json.h"
#include "results/json/json_bytes.h"
#include "results/json/json_depth.h"
#include "results/json/json_fields.h"
#include "results/json/json_text.h"
#include "results/raw_image.h"
#include "results/record_memory.h"
#include "results/records/graphic_records.h"

using common::container::RclHolder;
using namespace results::json;

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kLivePortrait = 32;
constexpr uint32_t kExtPortrait = 35;
constexpr uint32_t kDtc = 109;
constexpr uint32_t kWhiteLight = 6;
constexpr uint32_t kUltravioletLight = 128;
constexpr float kEpsilon = 1.1920929e-7f;

uint32_t UnsignedOr(const Value& object, const char* name, uint32_t fallback) {
  const Value& member = Member(object, name);
  return member.IsUint() ? member.GetUint() : fallback;
}

bool ProcessParamFlag(const Value& request, const char* name) {
  const Value& flag = Member(Member(request, "processParam"), name);
  return flag.IsBool() && flag.GetBool();
}

TResultContainer NewContainer(uint32_t type, uint32_t light, uint32_t length, void* buffer, uint32_t page) {
  TResultContainer container{};
  container.result_type = type;
  container.light = light;
  container.buf_length = length;
  container.buffer = static_cast<uint8_t*>(buffer);
  container.page_idx = page;
  return container;
}

void ReadPortrait(const Value& member, uint32_t type, RclHolder& holder) {
  TDocGraphicField* field = results::NewArray<TDocGraphicField>(1);
  field->FieldType = kGraphicFieldPortrait;
  if (!decodeImageMember(member, field->image, nullptr)) {
    results::DeleteArray(field);
    return;
  }
  auto* info = new TDocGraphicsInfo{1, field};
  holder.removeByType(type);
  holder.addOwned(NewContainer(type, 0, 8, info, 0));
}

const TRawImageContainer* ImageWithPixels(const TResultContainer& container) {
  if (container.result_type != kRawImage || container.buffer == nullptr) return nullptr;
  const auto* image = reinterpret_cast<const TRawImageContainer*>(container.buffer);
  return image->bmi != nullptr && image->bits != nullptr ? image : nullptr;
}

// Resizes the image's rows to width x height by nearest neighbour, keeping
// its pixel format (the new rows are sized for that format). False when the
// format has no matrix view.
bool ResizeImage(TRawImageContainer& image, int32_t width, int32_t height) {
  cv::Mat source = matFromRawImage(image);
  const int32_t rows = height < 0 ? -height : height;
  if (source.empty() || width <= 0 || rows == 0) return false;
  BITMAPINFOHEADER& header = image.bmi->bmiHeader;
  const uint32_t stride = DibRowBytes(width, header.biBitCount);
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(rows);
  uint8_t* bits = AllocImageBits(size);
  cv::Mat target(rows, width, source.type(), bits, stride);
  cv::resize(source, target, target.size(), 0, 0, cv::INTER_NEAREST);
  header.biWidth = width;
  header.biHeight = height;
  header.biSizeImage = static_cast<uint32_t>(size);
  FreeImageBits(image.bits);
  image.bits = bits;
  return true;
}

void FitPage(RclHolder& page, RclHolder& holder) {
  if (page.haveEqualImageSizes()) return;
  std::vector<TResultContainer*> references =
      page.findByTypeAndLights(kRawImage, {6, 0x800000, 4, 2, 32, 0x400000, 0x4000006});
  if (references.empty()) return;
  const TRawImageContainer* reference = ImageWithPixels(*references.front());
  if (reference == nullptr) return;
  const int32_t W = reference->bmi->bmiHeader.biWidth;
  const int32_t H = reference->bmi->bmiHeader.biHeight;
  const TResultContainerList& list = page.list();
  for (uint32_t i = 0; i < list.Count; ++i) {
    const TResultContainer& container = list.List[i];
    const TRawImageContainer* image = ImageWithPixels(container);
    if (image == nullptr) continue;
    const int32_t w = image->bmi->bmiHeader.biWidth;
    const int32_t h = image->bmi->bmiHeader.biHeight;
    if (w == W && h == H) continue;
    bool resize = false;
    if (w != 0 && h != 0 && holder.isOwned(container) && container.light == kUltravioletLight) {
      const float rW = static_cast<float>(W) / static_cast<float>(w);
      const float rH = static_cast<float>(H) / static_cast<float>(h);
      resize = std::fabs(rW - rH) < kEpsilon && std::fabs(rW - std::round(rW)) < kEpsilon;
    }
    if (resize) {
      common::log::get_logger()->log("JsonToContainerList", common::log::level::Info,
                                     "update UV image: resize to {}x{}", W, H);
      if (ResizeImage(*reinterpret_cast<TRawImageContainer*>(container.buffer), W, H)) continue;
    }
    holder.remove(container);
  }
}

}  // namespace

void ReadImageEntries(const Value& entries, RclHolder& holder) {
  if (!entries.IsArray()) return;
  for (const Value& entry : entries.GetArray()) {
    const uint32_t light = UnsignedOr(entry, "light", kWhiteLight);
    const uint32_t page = UnsignedOr(entry, "pageIdx", 0);
    const Value& data = Member(entry, "data");
    if (!data.IsString()) continue;
    TRawImageContainer image{nullptr, nullptr};
    if (!DecodeInputFileToImages(std::string_view(data.GetString(), data.GetStringLength()), image, &holder))
      continue;
    if (image.bmi == nullptr) continue;
    holder.addOwned(NewContainer(kRawImage, light, 8, new TRawImageContainer(image), page));
  }
}

void ReadContainerArray(const Value& object, RclHolder& holder) {
  if (!IsFilledObject(object)) return;
  const Value& list = Member(object, "List");
  if (!list.IsArray()) return;
  for (const Value& element : list.GetArray()) {
    TResultContainer container{};
    JsonToContainer(element, container, &holder);
    if (container.result_type != 0) {
      holder.addOwned(container);
    } else {
      releaseContainerBuffer(&container);
    }
  }
}

void MakeWhitePageIndicesUnique(RclHolder& holder) {
  std::vector<TResultContainer*> whites =
      common::container::dropXmlLengthOnlyContainers(holder.findByTypeAndLight(kRawImage, kWhiteLight));
  std::set<uint32_t> seen;
  std::vector<TResultContainer*> queued;
  for (TResultContainer* white : whites) {
    if (!seen.insert(white->page_idx).second) queued.push_back(white);
  }
  uint32_t candidate = 0;
  for (TResultContainer* white : queued) {
    while (seen.count(candidate) != 0) ++candidate;
    white->page_idx = candidate++;
  }
}

void FitUltravioletImagesToPage(RclHolder& holder) {
  std::vector<uint32_t> pages = common::container::getPageIndicesOfList(holder.list());
  for (const auto& page : common::container::splitRclByPages(holder, pages)) FitPage(*page, holder);
}

bool ReadContainerRequest(const Value& request, RclHolder& holder) {
  if (!request.IsObject()) return false;
  ReadImageEntries(Member(request, "imagesList"), holder);
  ReadImageEntries(Member(request, "images"), holder);
  if (!Member(request, "List").IsNull()) ReadContainerArray(request, holder);
  ReadContainerArray(Member(request, "ContainerList"), holder);
  if (ProcessParamFlag(request, "useFaceApi")) {
    for (auto [key, type] : {std::pair{"livePortrait", kLivePortrait}, std::pair{"extPortrait", kExtPortrait}}) {
      const Value& portrait = Member(request, key);
      if (!portrait.IsNull()) ReadPortrait(portrait, type, holder);
    }
  }
  uint8_t* dtc = nullptr;
  uint32_t length = 0;
  if (JsonBase64ToBytes(Member(request, "dtc"), dtc, length) && dtc != nullptr && length != 0)
    holder.addOwned(NewContainer(kDtc, 0, length, dtc, 0));
  MakeWhitePageIndicesUnique(holder);
  if (!ProcessParamFlag(request, "uvTorchPresent")) FitUltravioletImagesToPage(holder);
  return true;
}

bool JsonToContainerList(std::string_view text, RclHolder& holder) {
  // The parser recurses once per level: a text nested too deeply is refused
  // before it can exhaust the stack.
  if (text.empty() || !JsonTextNestingWithin(text)) return false;
  rapidjson::Document document = ParseJsonText(text);
  if (document.HasParseError()) return false;
  return ReadContainerRequest(document, holder);
}
