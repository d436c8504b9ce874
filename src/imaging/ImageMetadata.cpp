#include "imaging/ImageMetadata.h"

#include <charconv>
#include <mutex>
#include <sstream>
#include <utility>

#include <exiv2/bmpimage.hpp>
#include <exiv2/exiv2.hpp>
#include <exiv2/gifimage.hpp>
#include <exiv2/jp2image.hpp>
#include <exiv2/webpimage.hpp>
#include <json/json.h>

#include "imaging/WidePath.h"

namespace imaging {
namespace {

void PrepareExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
  });
}

// One line, no indentation, characters outside ASCII escaped.
std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = false;
  return Json::writeString(builder, value);
}

// The entry's description; its key and value text are made once by the
// caller (a value can be a long array, such as the strip offsets of a TIFF).
void MetadatumToJson(Json::Value& object, const Exiv2::Metadatum& entry, const std::string& key,
                     const std::string& value) {
  object = Json::Value(Json::objectValue);
  object["key"] = key;
  object["tag"] = Json::UInt(entry.tag());
  const char* type = entry.typeName();
  object["type"] = type != nullptr ? type : "Unknown";
  object["count"] = Json::UInt64(entry.count());
  object["value"] = value;
}

// The entry's value in the library's plain text form. Long arrays of
// unsigned integers (strip offsets and byte counts of a TIFF: one per strip)
// are written here, in the same form (decimal, separated by single spaces),
// without a formatted stream per number.
std::string ValueText(const Exiv2::Metadatum& entry) {
  const Exiv2::Value& value = entry.value();
  const Exiv2::TypeId type = value.typeId();
  const long count = value.count();
  if ((type != Exiv2::unsignedShort && type != Exiv2::unsignedLong) || count < 16) return value.toString();
  std::string text;
  text.reserve(static_cast<size_t>(count) * 8);
  char digits[24];
  for (long i = 0; i < count; ++i) {
    if (i > 0) text.push_back(' ');
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value.toLong(i));
    text.append(digits, error == std::errc() ? end : digits);
  }
  return text;
}

void AddMetadatumToJson(Json::Value& root, Json::Value& list, const Exiv2::Metadatum& entry) {
  const std::string key = entry.key();
  const std::string value = ValueText(entry);
  root["flat"][key] = value;
  Json::Value object;
  MetadatumToJson(object, entry, key, value);
  Json::Value* node = &root;
  bool any = false;
  std::istringstream parts(key);
  for (std::string part; std::getline(parts, part, '.');) {
    if (part.empty()) continue;
    if (!node->isObject()) *node = Json::Value(Json::objectValue);
    node = &(*node)[part];
    any = true;
  }
  if (any) *node = object;
  list.append(std::move(object));
}

// Metadata is read only from the picture formats this library decodes. Exiv2
// also parses video containers (QuickTime, RIFF, Matroska), whose parsers
// can spin for a long time on a few crafted bytes; a page image is never one.
bool IsPictureFormat(int type) {
  switch (type) {
    case Exiv2::ImageType::jpeg:
    case Exiv2::ImageType::tiff:
    case Exiv2::ImageType::png:
    case Exiv2::ImageType::gif:
    case Exiv2::ImageType::bmp:
    case Exiv2::ImageType::jp2:
    case Exiv2::ImageType::webp:
      return true;
    default:
      return false;
  }
}

std::string MetadataToJsonText(Exiv2::Image* image) {
  if (image == nullptr || !IsPictureFormat(image->imageType())) return {};
  image->readMetadata();
  Json::Value root(Json::objectValue);
  Json::Value list(Json::arrayValue);
  for (const auto& entry : image->exifData()) AddMetadatumToJson(root, list, entry);
  for (const auto& entry : image->iptcData()) AddMetadatumToJson(root, list, entry);
  for (const auto& entry : image->xmpData()) AddMetadatumToJson(root, list, entry);
  if (list.empty()) return {};
  root["metadata"] = list;
  if (!image->xmpPacket().empty()) root["xmpPacket"] = image->xmpPacket();
  return CompactJson(root);
}

}  // namespace

std::string ReadMetadataFromFile(std::u16string_view path) {
  if (path.empty()) return {};
  try {
    PrepareExiv2();
    std::string narrow = ToUtf8Path(path);
    if (narrow.empty()) return {};
    auto image = Exiv2::ImageFactory::open(narrow, false);
    return MetadataToJsonText(image.get());
  } catch (...) {
    return {};
  }
}

std::string ReadMetadataFromMemory(const uint8_t* bytes, uint64_t size) {
  if (bytes == nullptr || size == 0 || size > static_cast<uint64_t>(LONG_MAX)) return {};
  try {
    PrepareExiv2();
    auto image = Exiv2::ImageFactory::open(bytes, static_cast<long>(size));
    return MetadataToJsonText(image.get());
  } catch (...) {
    return {};
  }
}

}  // namespace imaging
