#include "barcodes/JabcodeReader.h"

#include <array>
#include <cstring>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "common/config/TavrinConfig.h"
#include "common/log/function_scope.h"
#include "dochelpers/records/record_helpers.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/record_memory.h"

namespace lvl = common::log::level;

namespace {
constexpr uint32_t kRawImage = 1;
constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kWhiteFull = 6;
constexpr uint32_t kWhiteFront = 0x800000;
}  // namespace

JabcodeReader::JabcodeReader() : JabcodeReader(jab::defaultBitmapDecoder()) {}

JabcodeReader::JabcodeReader(jab::IBitmapDecoder& decoder)
    : IProcessFunction({205, 206, 14700, 14701, 14702}), decoder_(decoder) {
  // Callable with a request's data: 14700 and 14701 read nothing; 14702
  // reads the white page images (1) and leaves a list of its own. The text
  // is not read.
  DeclareCallable({14700, 14701, 14702});
  // The read answers 0 also when it found no code: the codes in the output
  // are the work done.
  DeclareSuccessWithOutput({14702}, {0});
}

JabcodeReader::~JabcodeReader() { output_.clear(); }

int JabcodeReader::process(int command, const TResultContainerList* input, const char*,
                           TResultContainerList** output, char**) {
  TAVRIN_FUNCTION_SCOPE_NAMED("JabcodeReader");
  try {
    switch (command) {
      case 205:
      case 14700:
        fs_.log("ePC_JabcodeReader_Init start:");
        common::log::apply_debug_view_setting();
        fs_.log("ePC_JabcodeReader_Init finish:");
        return 0;
      case 206:
      case 14701:
        output_.clear();
        return 0;
      case 14702: {
        fs_.log("ePC_JabcodeReader_Process start:");
        const int result = runJabcodeReader(input);
        if (output_.list().Count != 0 && output != nullptr) {
          *output = &output_.list();
          fs_.log("add result to out Rcl");
        }
        fs_.log("ePC_JabcodeReader_Process finish:");
        return result;
      }
      default:
        return 1;
    }
  } catch (const std::exception& e) {
    fs_.log(lvl::Error, "Command {} failed: {}", command, e.what());
    output_.clear();
    return 2;
  }
}

int JabcodeReader::runJabcodeReader(const TResultContainerList* input) {
  TAVRIN_FUNCTION_SCOPE_NAMED("JabcodeReader::runJabcodeReader");
  output_.clear();
  common::container::RclHolder holder;
  if (input != nullptr) holder.addReferencesFromList(input);
  const auto images = holder.findByTypeAndLights(kRawImage, {kWhiteFull, kWhiteFront});
  if (images.empty()) {
    fs_.log(lvl::Error, "white image not found");
    return 2;
  }
  for (const TResultContainer* image : images) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(image->buffer);
    if (raw == nullptr) continue;
    if (raw->bmi == nullptr || raw->bits == nullptr) {
      fs_.log(lvl::Warning, "invalid raw image");
      continue;
    }
    jab::BitmapPtr bitmap = convertToJabBitmap(*image);
    if (!bitmap) {
      fs_.log(lvl::Warning, "bitmap convertion error");
      continue;
    }
    fs_.log("bitmap loaded");
    jab::Data* data = readFromBitmap(std::move(bitmap));
    if (data == nullptr) {
      fs_.log(lvl::Warning, "readFromBitmap error");
      continue;
    }
    if (data->length <= 0) {
      fs_.log(lvl::Warning, "invalid reading result");
      decoder_.release(data);
      continue;
    }

    TDocBarCodeInfo list{};
    BarcodeInfoList_Reserve(list, 1);
    TDocBarCodeField& field = list.pArrayFields[list.nFields++];
    field.bcCodeResult = 0;
    field.bcType_DETECT = 2;
    field.bcType_DECODE = 19;
    field.bcCountModule = 1;
    field.bcTextFieldType = 50;
    field.bcDataModule = results::NewArray<TBarCodeModule>(1);
    field.bcDataModule[0].mLength = data->length;
    field.bcDataModule[0].mData = results::NewBytes(data->bytes(), static_cast<size_t>(data->length));

    TResultContainer container{};
    container.result_type = kBarCodes;
    container.buf_length = 8;
    container.buffer = reinterpret_cast<uint8_t*>(&list);
    TResultContainer copy{};
    try {
      copyResultContainer(&container, 0, &copy);
    } catch (...) {
      BarcodeInfoList_Clear(list);
      decoder_.release(data);
      throw;
    }
    output_.addOwned(copy);
    BarcodeInfoList_Clear(list);
    decoder_.release(data);
    break;
  }
  return 0;
}

jab::BitmapPtr JabcodeReader::convertToJabBitmap(const TResultContainer& container) {
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(container.buffer);
  if (raw == nullptr || raw->bmi == nullptr) return nullptr;
  const cv::Mat view = matFromRawImage(*raw);
  if (view.empty() || view.type() != CV_8UC3) return nullptr;
  cv::Mat rgb;
  cv::cvtColor(view, rgb, cv::COLOR_BGR2RGB);
  const size_t bytes = rgb.step[0] * static_cast<size_t>(rgb.rows);
  jab::BitmapPtr bitmap = jab::newBitmap(bytes);
  if (!bitmap) return nullptr;
  const int32_t bitCount = raw->bmi->bmiHeader.biBitCount;
  bitmap->width = raw->bmi->bmiHeader.biWidth;
  bitmap->height = raw->bmi->bmiHeader.biHeight;
  bitmap->bitsPerPixel = (bitCount / 8) * (bitCount / (bitCount / 8));
  bitmap->bitsPerChannel = 8;
  bitmap->channelCount = bitCount / 8;
  if (rgb.isContinuous()) {
    std::memcpy(bitmap->pixels(), rgb.data, bytes);
  } else {
    for (int r = 0; r < rgb.rows; ++r) std::memcpy(bitmap->pixels() + r * rgb.step[0], rgb.ptr(r), rgb.step[0]);
  }
  return bitmap;
}

jab::Data* JabcodeReader::readFromBitmap(jab::BitmapPtr bitmap) {
  if (!bitmap) return nullptr;
  std::array<jab::DecodedSymbol, jab::kMaxSymbols> symbols{};
  int32_t status = 0;
  jab::Data* data = decoder_.decode(*bitmap, &status, symbols.data());
  bitmap.reset();
  return data;
}
