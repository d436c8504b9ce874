#include "modularity/ChipPortrait.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <openssl/evp.h>

#include "common/dll/library_path_resolver.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/ImageOperations.h"
#include "imaging/RawImage.h"

namespace common::chipparser {

namespace {

using GetBmpFunction = int (*)(const char* wltPath, int mode);

// The decoder library and its entry, looked up once per process: a library
// that is missing is not looked for again.
struct Decoder {
  void* library = nullptr;
  GetBmpFunction getBmp = nullptr;
};

const Decoder& WltDecoder() {
  static const Decoder decoder = [] {
    Decoder d;
    const std::string file = WStrToUtf8(dll_helper::library_path_resolver::platform_file_name(u"WltRS"));
    d.library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (d.library) d.getBmp = reinterpret_cast<GetBmpFunction>(::dlsym(d.library, "GetBmp"));
    return d;
  }();
  return decoder;
}

std::string DecodeBase64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  if (!ctx) return {};
  int length = 0, tail = 0;
  EVP_DecodeInit(ctx);
  const bool good =
      EVP_DecodeUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                       reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) >= 0 &&
      EVP_DecodeFinal(ctx, reinterpret_cast<unsigned char*>(out.data()) + length, &tail) == 1;
  EVP_ENCODE_CTX_free(ctx);
  if (!good) return {};
  out.resize(static_cast<size_t>(length + tail));
  return out;
}

// A folder of our own in the user's temporary folder, removed with
// everything in it when the call ends: no other process can see or replace
// the photo, and overlapping calls do not share files.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::string pattern = (base / "tavrin-wlt-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads an image file through the imaging library into a copy of its
// picture; false when it cannot be read.
bool LoadImageCopy(const std::filesystem::path& file, TRawImageContainer& image) {
  TResultContainer* loaded = nullptr;
  const int32_t rc = imaging::LoadImageFileToNewContainer(Utf8ToWStr(file.string()), &loaded, true);
  const TRawImageContainer* picture = rc == 0 ? imaging::RawImageOf(loaded) : nullptr;
  const bool good = picture && picture->bmi && picture->bits;
  if (good) copyRawImage(*picture, image);
  if (loaded) {
    imaging::ReleaseRawImage(loaded);
    imaging::ReleaseAllocation(loaded);
  }
  return good;
}

}  // namespace

std::string PortraitFieldName() { return "<unknown>"; }

int decodeWltPortrait(const std::string& base64Text, TRawImageContainer& image) {
  TAVRIN_FUNCTION_SCOPE_NAMED("common::chipparser::readImageData()");
  const std::string photo = DecodeBase64(base64Text);

  PrivateFolder folder;
  if (folder.path().empty()) {
    fs_.log(".wlt image save failed!");
    return 1;
  }
  const std::filesystem::path wltPath = folder.path() / "picture.wlt";
  {
    std::ofstream out(wltPath, std::ios::binary);
    if (!out) {
      fs_.log(".wlt image save failed!");
      return 1;
    }
    out.write(photo.data(), static_cast<std::streamsize>(std::min(photo.size(), kWltPhotoSize)));
    if (!out) {
      fs_.log(".wlt image save failed!");
      return 1;
    }
  }

  const Decoder& decoder = WltDecoder();
  if (!decoder.library) {
    fs_.log("WltRS.dll not found!");
    return 1;
  }
  if (!decoder.getBmp) {
    fs_.log("GetBmp not found in WltRS.dll!");
    return 1;
  }
  if (decoder.getBmp(wltPath.string().c_str(), 1) != 1) {
    fs_.log("wlt to bmp conversion failed!");
    return 1;
  }

  std::filesystem::path bmpPath = wltPath;
  bmpPath.replace_extension(".bmp");
  if (!LoadImageCopy(bmpPath, image)) {
    fs_.log("bmp image load failed!");
    return 1;
  }
  return 0;
}

}  // namespace common::chipparser
