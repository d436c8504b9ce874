#include "imseg/SampleExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>

#include "common/files/FileUtils.h"
#include "common/files/FilesystemUtils.h"
#include "common/files/PrivateFolders.h"
#include "common/log/logger.h"
#include "imseg/FieldProcessing.h"
#include "results/result_container.h"

namespace imseg {
namespace {

namespace fs = std::filesystem;
namespace files = common::files;
namespace lg = common::log;
constexpr const char* kTag = "imseg::exportFieldSample";
constexpr uint32_t kSamplePathType = 71;

std::string compact(const Json::Value& v) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, v);
}

bool writeText(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

std::string samplePath(const TResultContainerList* list) {
  const TResultContainer* c = TResultContainerList::Find(list, kSamplePathType);
  if (c == nullptr || c->buffer == nullptr || c->buf_length == 0) return {};
  const char* text = reinterpret_cast<const char*>(c->buffer);
  size_t n = 0;
  while (n < c->buf_length && text[n] != '\0') ++n;
  return std::string(text, n);
}

// The text of `path` when it is a regular file reached without a link;
// false when there is none such.
bool readOwnFile(const fs::path& path, std::string& text) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[4096];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

std::string lastComponent(const fs::path& p) { return p.filename().string(); }

// The document's number as the database writes it: unsigned (the
// description keeps the bits of numbers above the signed range).
Json::UInt documentNumber(const TDocInfo& document) { return static_cast<uint32_t>(document.m_DocID); }

}  // namespace

int32_t exportFieldSample(const TResultContainerList* list, const cv::Mat& image, const TDocInfo& document,
                          const TDocFieldDesc& description, int32_t height) {
  std::string name = samplePath(list);
  if (name.empty()) return kNoSamplePath;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // The sample holds a document's fields: it goes into a private folder
  // below the private root, which the request names relatively.
  const fs::path root = files::privateDebugRoot();
  std::string error;
  if (!files::makePrivateRoot(root, error)) {
    lg::get_logger()->log(kTag, lg::level::Error, "No field sample, nothing is written: {}", error);
    return kSampleWriteError;
  }
  const fs::path fields = files::makeNamedPrivateFolder(root, name + "/fields", error);
  const fs::path folder = fields.empty() ? fields : files::makeNamedPrivateFolder(root, name, error);
  if (folder.empty()) {
    lg::get_logger()->log(kTag, lg::level::Error, "Sample path \"{}\" refused, nothing is written: {}", name, error);
    return kSampleRefused;
  }
  // The reference's "info" comes from the last parts of the name.
  fs::path relative;
  for (const fs::path& part : files::folderBelow(root, name).lexically_relative(root.lexically_normal()))
    if (!part.empty() && part != ".") relative /= part;
  const std::string imageName =
      std::to_string(description.wFieldType) + "-" + std::to_string(description.wLCID) + ".jpg";
  int32_t result = kSampleWritten;
  std::vector<uint8_t> jpeg;
  try {
    if (image.empty() || !cv::imencode(".jpg", image, jpeg)) jpeg.clear();
  } catch (const cv::Exception&) {
    jpeg.clear();
  }
  if (jpeg.empty()) error = "the image does not encode";
  if (jpeg.empty() ||
      !files::writePrivateFile(fields, imageName,
                               std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()),
                               files::PrivateWrite::Replace, error)) {
    lg::get_logger()->log(kTag, lg::level::Error, "Cannot write the field sample fields/{}: {}", imageName, error);
    result = kSampleWriteError;
  }
  Json::Value reference(Json::objectValue);
  std::string text;
  if (readOwnFile(folder / "reference.json", text)) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    if (!text.empty() && reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr) &&
        parsed.isObject()) {
      reference = parsed;
    } else if (!text.empty()) {
      // Kept aside rather than lost.
      if (::rename((folder / "reference.json").c_str(), (folder / "reference.json.bad").c_str()) == 0)
        lg::get_logger()->log(kTag, lg::level::Warning, "Unreadable reference.json kept as reference.json.bad");
    }
  }
  if (!reference.isMember("data") || !std::as_const(reference)["data"].isArray())
    reference["data"] = Json::Value(Json::arrayValue);
  if (!reference.isMember("info")) {
    Json::Value info;
    info["country"] = lastComponent(relative.parent_path().parent_path());
    info["document"] = lastComponent(relative.parent_path());
    info["docID"] = documentNumber(document);
    info["sample"] = lastComponent(relative);
    reference["info"] = info;
  }
  Json::Value entry;
  entry["ftype"] = description.wFieldType;
  entry["lcid"] = description.wLCID;
  entry["fname"] = std::string(description.m_pName, strnlen(description.m_pName, sizeof(description.m_pName)));
  entry["mask"] = std::string(description.m_Mask, strnlen(description.m_Mask, sizeof(description.m_Mask)));
  entry["height"] = height;
  entry["fileName"] = "fields/" + imageName;
  Json::Value& data = reference["data"];
  bool replaced = false;
  for (Json::Value& e : data) {
    // Entries written by hand or by other tools may be of any shape: only an
    // object whose "ftype" and "lcid" are unsigned numbers can match.
    if (!e.isObject()) continue;
    const Json::Value& ftype = std::as_const(e)["ftype"];
    const Json::Value& lcid = std::as_const(e)["lcid"];
    if (!ftype.isUInt() || !lcid.isUInt()) continue;
    if (ftype.asUInt() == description.wFieldType && lcid.asUInt() == description.wLCID) {
      e = entry;
      replaced = true;
      break;
    }
  }
  if (!replaced) data.append(entry);
  if (!files::writePrivateFile(folder, "reference.json", compact(reference), files::PrivateWrite::Replace, error)) {
    lg::get_logger()->log(kTag, lg::level::Error, "Cannot write reference.json: {}", error);
    result = kSampleWriteError;
  }
  return result;
}

int32_t exportOriginalFieldImage(const cv::Mat& image, const TDocInfo& document, const TDocFieldDesc& description,
                                 const Field& field) {
  const fs::path temp(GetTempFolderPath());
  if (temp.empty()) return kSampleWriteError;  // no private temporary folder
  std::error_code ec;
  fs::create_directories(temp, ec);
  const std::string base = MakeGuidPath(SlashPath(temp.string())).text() + std::to_string(description.wFieldType);
  cv::Mat flipped;
  if (!image.empty()) {
    cv::flip(image, flipped, 0);
    try {
      cv::imwrite(base + ".jpg", flipped);
    } catch (const cv::Exception&) {
    }
  }
  Json::Value v;
  v["info"]["docID"] = documentNumber(document);
  Json::Value& f = v["field"];
  f["ftype"] = description.wFieldType;
  f["lcid"] = description.wLCID;
  f["mask"] = std::string(description.m_Mask, strnlen(description.m_Mask, sizeof(description.m_Mask)));
  f["heightRel"] = static_cast<double>(description.m_Font.m_HeightRel);
  f["heightAbs"] = description.m_Font.m_HeightAbs;
  std::u16string alphabet;
  for (int32_t code : field.alphabet.codes) alphabet.push_back(static_cast<char16_t>(code));
  std::string utf8;
  for (char16_t c : alphabet) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  f["alphabet"] = utf8;
  Json::Value rects(Json::arrayValue);
  const int32_t rows = flipped.rows;
  for (const LineRecord& line : field.lines) {
    if (line.symbols.empty()) continue;
    const RecordRect& r = line.symbols.front().rect;
    Json::Value rect;
    rect["left"] = r.left;
    rect["bottom"] = rows - r.top;
    rect["right"] = r.right;
    rect["top"] = rows - r.bottom;
    rects.append(rect);
  }
  v["rects"] = rects;
  if (!writeText(base + ".json", compact(v)))
    lg::get_logger()->log("imseg::exportOriginalFieldImage", lg::level::Error, "Cannot write {}.json", base);
  return 0;
}

void appendFieldsInfo(const Layer& layer, Json::Value& object) {
  Json::Value list =
      object.isMember("fieldsInfo") ? std::as_const(object)["fieldsInfo"] : Json::Value(Json::arrayValue);
  for (const Field& field : layer.fields) {
    std::set<std::pair<uint16_t, int32_t>> keys;
    field.collectTypeLcidKeys(keys);
    for (const auto& [type, lcid] : keys) {
      Json::Value e;
      // The description's own number, the one the text results carry.
      e["number"] = field.description != nullptr ? field.description->docID : -1;
      e["type"] = type;
      e["lcid"] = lcid;
      list.append(e);
    }
  }
  object["fieldsInfo"] = list;
}

void buildFieldsInfo(const TDocInfo& document, std::string& output) {
  std::map<int32_t, std::vector<int32_t>> byKey;
  for (int32_t i = 0; i < document.m_nFields && document.m_pFields != nullptr; ++i) {
    const TDocFieldDesc& d = document.m_pFields[i];
    if (d.m_Font.m_Type != 0 || d.status == 0) continue;
    byKey[d.m_Font.m_layer != 0 ? d.m_Font.m_layer : i + 100].push_back(i);
  }
  Json::Value object(Json::objectValue);
  for (const auto& [key, indices] : byKey) {
    Layer layer;
    for (int32_t i : indices) {
      layer.fields.emplace_back();
      prepareFieldMasks(document.m_pFields[i], layer.fields.back(), true);
      layer.fields.back().description = &document.m_pFields[i];
    }
    appendFieldsInfo(layer, object);
  }
  if (!object.isMember("fieldsInfo")) object["fieldsInfo"] = Json::Value(Json::arrayValue);
  output = compact(object);
}

}  // namespace imseg
