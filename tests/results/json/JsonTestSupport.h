// Helpers of the JSON tests: a small generator of filled result records, and
// the conversions between containers, JSON values and texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <rapidjson/document.h>

#include "dochelpers/image_json.h"
#include "dochelpers/output_image_settings.h"
#include "results/container_copy.h"
#include "results/json/container_json.h"
#include "results/json/json_text.h"
#include "results/raw_image.h"
#include "results/record_memory.h"
#include "results/records/geometry_records.h"

namespace json_test {

// Fills records with varied values of every width and sign, short texts and
// small images, reproducibly from a seed.
class RecordGenerator {
 public:
  explicit RecordGenerator(uint32_t seed) : rng_(seed) {}

  uint32_t U32() { return static_cast<uint32_t>(rng_()); }
  int32_t I32() { return static_cast<int32_t>(rng_()); }
  uint16_t U16() { return static_cast<uint16_t>(rng_()); }
  uint8_t U8() { return static_cast<uint8_t>(rng_()); }
  uint32_t Below(uint32_t limit) { return static_cast<uint32_t>(rng_() % limit); }
  int32_t NonNegative() { return static_cast<int32_t>(rng_() & 0x7FFFFFFF); }
  // Quarter steps stay exact through float and double.
  float F32() { return static_cast<float>(static_cast<int32_t>(Below(4000)) - 2000) / 4.0f; }
  // At most 15 significant digits: the JSON reader reads those exactly.
  double F64() { return static_cast<double>(I32()) / 256.0; }

  std::string Word() { return "w" + std::to_string(Below(100000)) + "-" + std::to_string(++counter_); }
  char* Text() { return results::NewText(Word()); }
  template <size_t N>
  void Fixed(char (&target)[N]) {
    std::string word = Word();
    std::memset(target, 0, N);
    std::memcpy(target, word.data(), std::min(word.size(), N - 1));
  }
  // Whole numbers as floats, for coordinates written as integers.
  float WholeF32() { return static_cast<float>(static_cast<int32_t>(Below(20000)) - 10000); }
  // A check-result code: 0 error, 1 OK, 2 not done.
  int32_t CheckResult() { return static_cast<int32_t>(Below(3)); }
  POINT Point() { return POINT{I32(), I32()}; }
  TRect Rect() { return TRect{I32(), I32(), I32(), I32()}; }
  // `count` rectangles, each with a polygon of 1 to 3 points.
  TAreaArray* Areas(int32_t count) {
    auto* areas = new TAreaArray{count, results::NewArray<TRect>(static_cast<size_t>(count)),
                                 results::NewArray<TPointArray>(static_cast<size_t>(count))};
    for (int32_t i = 0; i < count; ++i) {
      areas->List[i] = Rect();
      int32_t points = 1 + static_cast<int32_t>(Below(3));
      areas->Points[i] = TPointArray{points, results::NewArray<POINT>(static_cast<size_t>(points))};
      for (int32_t p = 0; p < points; ++p) areas->Points[i].PointsList[p] = Point();
    }
    return areas;
  }
  TRect NonZeroRect() { return TRect{I32() | 1, I32(), I32(), I32()}; }

  // A width x height image of 8-bit grey (grey palette) or 24-bit colour.
  TRawImageContainer Image(int32_t width, int32_t height, uint16_t bits) {
    TRawImageContainer image{nullptr, nullptr};
    initRawImageGray8(image);
    BITMAPINFOHEADER& header = image.bmi->bmiHeader;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = bits;
    header.biXPelsPerMeter = 11811;
    header.biYPelsPerMeter = 11811;
    header.biSizeImage = DibRowBytes(width, bits) * static_cast<uint32_t>(height < 0 ? -height : height);
    image.bits = AllocImageBits(header.biSizeImage);
    for (uint32_t i = 0; i < header.biSizeImage; ++i) image.bits[i] = U8();
    return image;
  }
  TRawImageContainer SmallImage() { return Image(3 + static_cast<int32_t>(Below(6)), 2 + static_cast<int32_t>(Below(5)), Below(2) ? 8 : 24); }

  // `length` random bytes (results::NewBytes).
  uint8_t* Bytes(uint32_t length) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(U8());
    return results::NewBytes(bytes.data(), bytes.size());
  }

 private:
  std::mt19937 rng_;
  uint32_t counter_ = 0;
};

// Compact text of a container's JSON object.
inline std::string ToText(const TResultContainer& container) {
  rapidjson::Document document;
  return JsonValueToText(ContainerToJson(container, document.GetAllocator()));
}

// Reads a container from JSON text; the answer of the reader in `read`.
inline TResultContainer FromText(const std::string& text, bool* read = nullptr,
                                 common::container::RclHolder* holder = nullptr) {
  rapidjson::Document document = ParseJsonText(text);
  TResultContainer container{};
  bool answer = JsonToContainer(document, container, holder);
  if (read != nullptr) *read = answer;
  return container;
}

// Releases a container's buffers at the end of a scope.
class ContainerGuard {
 public:
  explicit ContainerGuard(TResultContainer& container) : container_(container) {}
  ~ContainerGuard() { releaseContainerBuffer(&container_); }
  ContainerGuard(const ContainerGuard&) = delete;
  ContainerGuard& operator=(const ContainerGuard&) = delete;

 private:
  TResultContainer& container_;
};

// PNG keeps images exact through the JSON form, so that round trips compare
// equal; restores the library's setting afterwards.
class LosslessImages {
 public:
  LosslessImages() : format_(OutputImageFormat()), quality_(OutputImageQuality()) { SetOutputImageSettings(2, 90); }
  ~LosslessImages() { SetOutputImageSettings(format_, quality_); }

 private:
  int32_t format_;
  int32_t quality_;
};

// Base64 text of a PNG file of the image.
inline std::string PngBase64(const TRawImageContainer& image) {
  LosslessImages png;
  rapidjson::Document document;
  rapidjson::Value encoded = EncodeImageToJson(image, document.GetAllocator());
  return encoded.HasMember("image") ? encoded["image"].GetString() : "";
}

}  // namespace json_test
