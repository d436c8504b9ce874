#include "barcodes/JabBitmapDecoder.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/log/logger.h"

namespace jab {
namespace {

class UnavailableDecoder final : public IBitmapDecoder {
 public:
  Data* decode(const Bitmap&, int32_t* status, DecodedSymbol*) override {
    if (!told_.exchange(true))
      common::log::get_logger()->log("JabcodeReader", common::log::level::Warning,
                                     "JAB Code decoding is not available in this build");
    if (status != nullptr) *status = 0;
    return nullptr;
  }
  void release(Data* data) override { std::free(data); }

 private:
  std::atomic<bool> told_{false};
};

}  // namespace

void BitmapDeleter::operator()(Bitmap* bitmap) const { std::free(bitmap); }

BitmapPtr newBitmap(size_t pixelBytes) {
  if (pixelBytes > SIZE_MAX - sizeof(Bitmap)) return nullptr;
  return BitmapPtr(static_cast<Bitmap*>(std::calloc(1, sizeof(Bitmap) + pixelBytes)));
}

Data* newData(const void* bytes, int32_t length) {
  if (length < 0) return nullptr;
  auto* data = static_cast<Data*>(std::malloc(sizeof(Data) + static_cast<size_t>(length)));
  if (data == nullptr) return nullptr;
  data->length = length;
  if (length > 0 && bytes != nullptr) std::memcpy(data->bytes(), bytes, static_cast<size_t>(length));
  return data;
}

IBitmapDecoder& defaultBitmapDecoder() {
  static UnavailableDecoder decoder;
  return decoder;
}

}  // namespace jab
