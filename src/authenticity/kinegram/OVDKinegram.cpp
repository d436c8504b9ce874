/*
 * Runs an outside verification library over a page's images and reports its answer as one
 * authenticity check. process maps the command codes to init, check and release, and check refuses
 * to work until init has succeeded. init takes the path from the registry, loads the library and
 * binds its two functions. check encodes the images as BMP, calls the first function, copies the
 * answer into results_ and gives the library's memory back through the second.
 */
#include "authenticity/kinegram/OVDKinegram.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include <json/value.h>
#include <opencv2/imgproc.hpp>

#include "common/dll/library_path_resolver.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "common/threads/RequestScope.h"
#include "imaging/ImagingCommands.h"
#include "platform/registry.h"
#include "procmgr/container_helpers.h"
#include "results/container_copy.h"
#include "results/record_memory.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/authenticity_records.h"

namespace reg = platform::registry;

namespace {

constexpr char16_t kRegistryKey[] = u"SOFTWARE\\OVD Kinegram AG\\KINEGRAM OMA for Tavrin";
constexpr uint32_t kRawImageType = 1;
constexpr uint32_t kAuthenticityType = 20;

// A text value of the open key; empty when missing or not text.
std::u16string readText(const reg::Key& key, const char16_t* name) {
  uint32_t size = 0;
  uint32_t type = 0;
  if (key.GetValue(name, reg::RRF_RT_REG_SZ | reg::RRF_RT_REG_EXPAND_SZ, &type, nullptr, &size) != reg::ERROR_SUCCESS ||
      size == 0)
    return {};
  // The size is in bytes, so half of it counts the 16-bit units; the extra one leaves a zero at
  // the end even when the stored text has none. 20 bytes give room for 11 units.
  std::u16string text(size / 2 + 1, u'\0');
  if (key.GetValue(name, reg::RRF_RT_REG_SZ | reg::RRF_RT_REG_EXPAND_SZ, &type, text.data(), &size) !=
      reg::ERROR_SUCCESS)
    return {};
  // Cuts at the first zero, or the padding would become part of the path.
  if (const size_t zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
  return text;
}

// The first raw image of the holder under the first light that has one.
const TResultContainer* firstImage(common::container::RclHolder& holder, std::initializer_list<uint32_t> lights) {
  // The order of the lights is the order of preference; a container without a buffer does not stop
  // the search.
  for (uint32_t light : lights)
    for (TResultContainer* c : holder.findByTypeAndLight(kRawImageType, light))
      if (c->buffer != nullptr) return c;
  return nullptr;
}

bool hasGreyPalette(const BITMAPINFO& bmi) {
  // Reads all 256 entries, so the bitmap must carry a full palette. One entry off the grey ramp
  // sends the image through the 24-bit copy.
  for (int i = 0; i < 256; ++i) {
    const RGBQUAD& q = bmi.bmiColors[i];
    if (q.rgbBlue != i || q.rgbGreen != i || q.rgbRed != i) return false;
  }
  return true;
}

}  // namespace

namespace kinegram {

std::vector<uint8_t> encodeBmp(const TResultContainer& container) {
  if (container.buffer == nullptr) return {};
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(container.buffer);
  if (raw->bmi == nullptr || raw->bits == nullptr) return {};
  const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
  // A negative height is a valid top-down bitmap, so only 0 is refused.
  if (h.biWidth <= 0 || h.biHeight == 0 || DibImageBytes(h) == 0) return {};

  // The imaging library turns images of other depths in place; those go
  // through a 24-bit copy of our own.
  TRawImageContainer converted{};
  const bool direct = h.biBitCount == 24 || (h.biBitCount == 8 && hasGreyPalette(*raw->bmi));
  if (!direct) {
    const cv::Mat view = matFromRawImage(*raw);
    cv::Mat colour;
    if (view.empty()) return {};
    if (h.biBitCount == 32) {
      cv::cvtColor(view, colour, cv::COLOR_BGRA2BGR);
    } else if (h.biBitCount == 8) {
      colour.create(view.size(), CV_8UC3);
      for (int y = 0; y < view.rows; ++y)
        for (int x = 0; x < view.cols; ++x) {
          // The pixel value is an index here, so it is replaced by its palette colour; taken as a
          // grey level it would show another brightness.
          const RGBQUAD& q = raw->bmi->bmiColors[view.at<uint8_t>(y, x)];
          colour.at<cv::Vec3b>(y, x) = cv::Vec3b(q.rgbBlue, q.rgbGreen, q.rgbRed);
        }
    } else {
      return {};
    }
    converted = rawImageFromMat(colour, h.biXPelsPerMeter, h.biYPelsPerMeter);
  }
  // A shallow copy: the type and the buffer pointer can be changed here without touching the
  // caller's container.
  TResultContainer source = container;
  source.result_type = kRawImageType;
  if (!direct) source.buffer = reinterpret_cast<uint8_t*>(&converted);
  uint8_t* encoded = nullptr;
  uint32_t length = 0;
  imaging::ImageSaveRequest request{imaging::kFormatBmp, 100, &source, nullptr, &encoded, &length};
  imaging::ImagingParamBlock block{&request, nullptr};
  const int32_t code = imaging::ExecuteCommand(imaging::kCommandEncode, &block);
  std::vector<uint8_t> bytes;
  // The encoded buffer belongs to the imaging library: it is copied first and then given back with
  // the release command, also when an error code came with a buffer.
  if (code == 0 && encoded != nullptr && length != 0) bytes.assign(encoded, encoded + length);
  if (encoded != nullptr) {
    imaging::ImagingParamBlock release{encoded, nullptr};
    imaging::ExecuteCommand(imaging::kCommandRelease, &release);
  }
  if (!direct) FreeRawImageBlocks(converted);
  return bytes;
}

uint16_t elementTypeFromError(const std::string& text) {
  if (text.size() < 4) return 0;
  const std::string part = text.substr(0, text.find(','));
  if (part.size() < 4) return 0;
  // Takes the last four characters before the comma, or of the whole text without one: "Error
  // 0012, page" gives 12 and "12ab" also 12, while " 123" and "-012" give 0, as from_chars skips
  // no space and negatives are refused.
  const char* begin = part.data() + part.size() - 4;
  const char* end = part.data() + part.size();
  int32_t value = 0;
  const auto parsed = std::from_chars(begin, end, value);
  if (parsed.ec != std::errc() || value < 0 || value > 0xFFFF) return 0;
  return static_cast<uint16_t>(value);
}

}  // namespace kinegram

COVDKinegram::COVDKinegram() : IProcessFunction({205, 206, 13550, 13551, 13552}) {
  // 13550 and 13552 read neither pointer (the library's path comes from the
  // registry); 13551 reads the page's raw images (type 1) and the document
  // description, and answers with a list of its own.
  DeclareCallable({13550, 13551, 13552});
  // init fills these pointers by export name through bind; check refuses to run while either is
  // null.
  symbols_.add(checkKinegram_, "OVDK_CheckKinegram").add(releaseResults_, "OVDK_ReleaseCheckerResultsData");
}

COVDKinegram::~COVDKinegram() { release(); }

int COVDKinegram::process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
                          char**) {
  switch (command) {
    case 205:
    case 13550:
      return init();
    case 13551:
      return check(input, output);
    case 206:
    case 13552:
      release();
      return 0;
    default:
      return 0;
  }
}

void COVDKinegram::release() {
  if (!initialised_) return;
  library_.unload();
  results_.clear();
  initialised_ = false;
}

int32_t COVDKinegram::init() {
  common::log::function_scope fs("Kinegram::Init");
  // A repeated init does not read the registry again; a changed path takes effect only after
  // release.
  if (initialised_) return 0;
  reg::Key key;
  if (reg::Key::Open(reg::Hive::LocalMachine, kRegistryKey, key) != reg::ERROR_SUCCESS) {
    fs.log(common::log::level::Error, "Kinegram registry info not found or unaccessible!");
    return -1;
  }
  const std::u16string folder = readText(key, u"Path");
  const std::u16string file = readText(key, u"Filename");
  key.Close();
  // Joining drops the folder when the file is itself absolute, so Filename alone can name the
  // library.
  std::filesystem::path joined = std::filesystem::path(folder) / std::filesystem::path(file);
  if (folder.empty() && file.empty()) joined.clear();
  const std::u16string path = joined.lexically_normal().u16string();
  if (path.empty() || file.empty()) {
    fs.log(common::log::level::Error, "Kinegram library path error");
    return -1;
  }
  const std::string pathText = UncheckedWStrToUtf8(path);
  fs.log("Kinegram library path: {}", pathText);
  // The registry names the file: it must be an absolute path in a folder the
  // loader trusts, so that no other copy is taken in its place.
  const std::filesystem::path normal = joined.lexically_normal();
  // The folder is judged after normalisation: /opt/a/../b/lib.so counts as lying in /opt/b, and
  // the test after loading compares with this same form.
  const std::string parent = normal.parent_path().string();
  if (!normal.is_absolute() || !dll_helper::library_path_resolver::is_trusted_folder(parent)) {
    fs.log(common::log::level::Error, "Kinegram library path refused (not absolute or untrusted folder): {}", pathText);
    return -1;
  }
  if (library_.file_name() != path) {
    library_.unload();
    library_.set_file_name(path);
  }
  const dll_helper::result_code loaded = library_.load();
  if (!loaded.good()) {
    fs.log(common::log::level::Error, "Failed to load Kinegram library: {} by path {}", dll_helper::to_string(loaded),
           pathText);
    return -1;
  }
  // Compares where the file was really loaded from; another folder than the approved one undoes
  // the load. The file name is not compared.
  const std::filesystem::path from = std::filesystem::path(library_.loaded_path()).lexically_normal();
  if (from.parent_path() != normal.parent_path()) {
    library_.unload();
    fs.log(common::log::level::Error, "Failed to load Kinegram library: {} by path {}",
           dll_helper::to_string(dll_helper::result_code(dll_helper::result_code_value::file_open_error)), pathText);
    return -1;
  }
  const dll_helper::result_code bound = symbols_.bind(library_);
  if (!bound.good()) {
    fs.log(common::log::level::Error, "Failed to resolve Kinegram library symbols: {} by path {}",
           dll_helper::to_string(bound), pathText);
    library_.unload();
    return -1;
  }
  results_.clear();
  fs.log("Kinegram initialized successful");
  // Set last: each failure above leaves it false, so check refuses and init can be tried again.
  initialised_ = true;
  return 0;
}

int32_t COVDKinegram::check(const TResultContainerList* input, TResultContainerList** output) {
  common::log::function_scope fs("Kinegram::Check");
  if (!initialised_ || checkKinegram_ == nullptr || releaseResults_ == nullptr) {
    fs.log(common::log::level::Error, "Kinegram not initialized");
    return -1;
  }
  common::container::RclHolder holder(input);
  Json::Value description;
  rclhelp::getDocumentJson(holder, description);
  std::string modelType;
  if (description.isObject()) {
    // The const view matters: operator[] on a non-const Json::Value would add a missing member as
    // null.
    const Json::Value& document = std::as_const(description)["document"];
    if (document.isObject()) {
      const Json::Value& authenticity = document["authenticity"];
      if (authenticity.isObject() && authenticity["kinegramModelType"].isString())
        modelType = authenticity["kinegramModelType"].asString();
    }
  }
  // The verification library takes the model by this name: within a host's
  // custom request, whose containers the host may have passed on unread, a
  // name with a folder part is not handed on. It stays out also inside the
  // folders the host allows (common/files/RequestFolders.h): the library
  // resolves the name by rules of its own, against folders of its own, so
  // no check here can tell where such a name lands.
  if (common::threads::RequestScope::Active() &&
      (modelType.find_first_of("/\\:") != std::string::npos || modelType.find("..") != std::string::npos)) {
    fs.log(common::log::level::Warning, "kinegram model type \"{}\" of a custom request is not a model name", modelType);
    modelType.clear();
  }

  // The input record holds bare pointers into these vectors, so they must live, unchanged, until
  // the library call returns.
  std::vector<uint8_t> white, ir, uv;
  if (const TResultContainer* c = firstImage(holder, {6, 0x800000})) white = kinegram::encodeBmp(*c);
  if (const TResultContainer* c = firstImage(holder, {24, 0x1000000})) ir = kinegram::encodeBmp(*c);
  if (const TResultContainer* c = firstImage(holder, {128})) uv = kinegram::encodeBmp(*c);
  kinegram::CheckerInput in{};
  const auto slot = [](const std::vector<uint8_t>& bytes, const uint8_t*& data, int32_t& size) {
    data = bytes.empty() ? nullptr : bytes.data();
    size = static_cast<int32_t>(bytes.size());
  };
  slot(white, in.whiteData, in.whiteSize);
  slot(ir, in.irData, in.irSize);
  slot(uv, in.uvData, in.uvSize);

  kinegram::CheckerOutput out{};
  const int32_t code = checkKinegram_(modelType.c_str(), &in, &out);
  if (code != 0) {
    fs.log(common::log::level::Error, "Kinegram input error {}", code);
    // The answer of an earlier page must not pass for this one's.
    results_.clear();
    // The answer is given back on this path too, and output is left unwritten, so the caller gets
    // no list.
    releaseResults_(&out);
    return code;
  }

  TAuthenticityImageElement element{};
  if (out.errorCount > 0 && out.errors != nullptr && out.errors[0] != nullptr) {
    // Copied into a string of our own, because the text goes away with the release below. Only the
    // first error is used.
    const std::string first(out.errors[0]);
    fs.log("Kinegram check failed with error '{}'", first);
    element.ElementType = kinegram::elementTypeFromError(first);
  }
  // Inverts the status: 0 becomes 1, any other value becomes 0.
  element.ElementResult = out.status == 0 ? 1 : 0;
  const float percent = out.percent;
  // The range is tested as a float, since casting NaN or a huge value to int is undefined. 87.9
  // gives 87, -0.5 gives 0 and 100.7 gives 100; anything outside leaves the zero.
  if (std::isfinite(percent) && percent > -1.0f && percent < 101.0f) {
    const int32_t whole = static_cast<int32_t>(percent);
    if (whole >= 0 && whole <= 100) element.PercentValue = static_cast<uint32_t>(whole);
  }
  // The copy reads the arrays by the counts they were made with.
  TAuthenticityCheckResult result{kKinegramCheckType, element.ElementResult, 0, nullptr};
  result.Reserve(1);
  // The element and the list live on the stack, so what results_ keeps must be the copy made
  // below.
  result.List[0] = &element;
  result.Count = 1;
  TAuthenticityCheckList list{0, nullptr};
  list.Add(&result);
  TResultContainer source{};
  source.result_type = kAuthenticityType;
  source.light = 0;
  source.buf_length = sizeof(TAuthenticityCheckList);
  source.buffer = reinterpret_cast<uint8_t*>(&list);
  results_.clear();
  TResultContainer copy{};
  try {
    copyResultContainer(&source, 0, &copy);
  } catch (...) {
    // A throw would skip the cleanup at the end, so it is repeated here before the exception goes
    // on.
    results::DeleteArray(list.List);
    result.Clear();
    releaseResults_(&out);
    throw;
  }
  results::DeleteArray(list.List);
  result.Clear();
  results_.addOwned(copy);
  // Lent, not given: the list stays in results_ and lasts until the next check or release clears
  // it.
  if (results_.list().Count != 0 && output != nullptr) *output = &results_.list();
  releaseResults_(&out);
  return 0;
}
