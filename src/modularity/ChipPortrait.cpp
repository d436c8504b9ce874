#include "modularity/ChipPortrait.h"
#include "procmgr/field_names.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "common/dll/library_path_resolver.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/ImagingCommands.h"
#include "imaging/RawImage.h"
#include "results/codecs/base64.h"
#include "results/raw_image.h"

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

// Reads an image file with the library's imaging command function (command
// 1, a file into a new raw-image container) into a copy of its picture;
// false when it cannot be read.
bool LoadImageCopy(const std::filesystem::path& file, TRawImageContainer& image) {
  const std::u16string path = Utf8ToWStr(file.string());
  TResultContainer* loaded = nullptr;
  imaging::ImagingParamBlock request{const_cast<char16_t*>(path.c_str()), &loaded};
  const int32_t rc = imaging::ExecuteCommand(imaging::kCommandLoadFile, &request);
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

// The portrait's name as the graphic field names of "TextFieldName.json" give it.
std::string PortraitFieldName() { return getGraphicFieldName(kGraphicFieldPortrait); }

int readImageData(const std::string& base64Text, TDocGraphicField& field) {
  TAVRIN_FUNCTION_SCOPE_NAMED("common::chipparser::readImageData()");
  const std::string photo = Base64Decoder(base64Text).Result();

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
  TRawImageContainer picture{nullptr, nullptr};
  if (!LoadImageCopy(bmpPath, picture)) {
    fs_.log("bmp image load failed!");
    return 1;
  }
  TRawImageContainer old = field.image;
  FreeRawImageBlocks(old);
  field.image = picture;
  field.FieldType = kGraphicFieldPortrait;
  const std::string name = PortraitFieldName();
  const size_t n = std::min(name.size(), sizeof(field.FieldName) - 1);
  std::memcpy(field.FieldName, name.data(), n);
  field.FieldName[n] = '\0';
  return 0;
}

}  // namespace common::chipparser
