// Feeds arbitrary input to the image-quality module, the country-code
// tables and the request values of the face service and the watch list:
//   byte 0      the quality command, byte 1 the network set (the designed
//               networks, ones whose outputs are shorter than read, ones
//               with negative outputs), bytes 2-4 the page's width, height
//               and channels, byte 5 its light;
//   the rest    pieces split at NUL bytes: the request JSON of the quality
//               command, the text of "CountriesUtils.json", a code or text
//               to look up, the page's pixels (repeated to fill the page).
// No command may throw, read past an output or answer success with a
// broken check list; no identifier may leave its path segment; every filter
// term keeps its value out of the SQL text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>

#include "common/files/FilePathCallback.h"
#include "face/CountriesUtils.h"
#include "face/CountriesUtilsModule.h"
#include "face/DbBlacklist.h"
#include "face/FaceApi.h"
#include "face/ImageQuality.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/image_quality_records.h"

namespace {

const char* const kVariants[] = {"designed", "short", "negative"};
constexpr int kCommands[] = {107, 108, 109, 110, 112, 113, 114, 115, 116, 206, 111};

std::string& folder() {
  static std::string path;
  return path;
}
const char*& variant() {
  static const char* name = kVariants[0];
  return name;
}

// Network archives from the chosen test set, the country tables from the
// scratch folder.
void answerPath(const char* name, char* answer) {
  const std::string asked(name);
  const bool archive = asked.size() > 4 && asked.compare(asked.size() - 4, 4, ".dat") == 0;
  const std::string path = archive ? std::string(TAVRIN_SOURCE_DIR) + "/tests/data/nn/quality/" + variant() + "/" + asked
                                   : folder() + "/" + asked;
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  path.copy(answer, n);
  answer[n] = '\0';
}

std::vector<std::string> pieces(const uint8_t* data, size_t size) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && out.size() < 4)
      out.emplace_back();
    else
      out.back().push_back(static_cast<char>(data[i]));
  }
  out.resize(4);
  return out;
}

void checkList(const TResultContainerList* out) {
  for (uint32_t i = 0; out != nullptr && i < out->Count; ++i) {
    const TResultContainer& c = out->List[i];
    if (c.result_type != 30) continue;
    const auto* list = reinterpret_cast<const TImageQualityCheckList*>(c.buffer);
    if (list == nullptr || list->Count > 1 || (list->Count == 1 && list->List == nullptr)) std::abort();
    for (uint32_t k = 0; k < list->Count; ++k) {
      const TImageQualityCheck* check = list->List[k];
      if (check == nullptr || check->result < 0 || check->result > 2) std::abort();
      if (check->areas != nullptr)
        for (int32_t a = 0; a < check->areas->Count; ++a) {
          const TRect& r = check->areas->List[a];
          if (r.right < r.left || r.bottom < r.top) std::abort();
        }
    }
  }
}

void runQuality(const uint8_t* head, const std::string& request, const std::string& pixels) {
  static ImageQuality modules[3];
  const size_t set = head[1] % 3;
  variant() = kVariants[set];
  ImageQuality& module = modules[set];
  static bool loaded[3] = {false, false, false};
  if (!loaded[set]) {
    module.process(205, nullptr, nullptr, nullptr, nullptr);
    loaded[set] = true;
  }
  const int width = head[2] % 48, height = head[3] % 48;
  const int channels = head[4] % 3 == 0 ? 1 : head[4] % 3 == 1 ? 3 : 4;
  cv::Mat page(height, width, CV_8UC(channels));
  if (!page.empty()) {
    const std::string fill = pixels.empty() ? std::string(1, '\x80') : pixels;
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = page.ptr<uint8_t>(y);
      for (int x = 0; x < width * channels; ++x) row[x] = static_cast<uint8_t>(fill[at++ % fill.size()]);
    }
  }
  TRawImageContainer raw = rawImageFromMat(page, 11811, 11811);
  TResultContainer c{};
  c.result_type = head[5] & 0x80 ? 16 : 1;
  c.light = head[5] & 0x7F;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(&raw);
  TResultContainerList input{1, &c};
  const int command = kCommands[head[0] % (sizeof kCommands / sizeof kCommands[0])];
  TResultContainerList* out = nullptr;
  const int rc = module.process(command, &input, request.c_str(), &out, nullptr);
  if (rc != 0 && rc != 2 && rc != 4) std::abort();
  if (rc == 0) checkList(out);
  if (command == 206) module.process(205, nullptr, nullptr, nullptr, nullptr);
  FreeRawImageBlocks(raw);
}

void runCountries(const std::string& tables, const std::string& text) {
  {
    std::ofstream(folder() + "/CountriesUtils.json", std::ios::binary | std::ios::trunc) << tables;
  }
  countriesUtils_lib::CountriesUtils module;
  module.process(13700, nullptr, nullptr, nullptr, nullptr);
  using namespace countriesUtils_lib;
  (void)CheckCountryCode(text, true);
  (void)CheckMrzCountryCode(text);
  (void)GetCountryName(text);
  (void)FindCountryName(text);
  (void)ConvertCountryCode2to3(text);
  (void)GetStateName(text, text.substr(text.size() / 2));
  (void)IsRusVisaCode(text);
  (void)ConvertRusVisaCode(text);
  (void)convertRussianVisaPrefix(text);
  (void)latinToCyrillic(text);
  (void)TransliterateLatinToRus(text);
  (void)TrimFillers(text);
  (void)chineseCodesToText(text);
  (void)ChineseUnicodeToUtf8(text);
  (void)getDocumentTypeOfMrzFormat(text);
  (void)GetDocumentTypeName(static_cast<int32_t>(text.size()));
  if (LettersToHexDigits(text).size() != text.size()) std::abort();
  try {
    (void)HexToBytes(text);
  } catch (const std::invalid_argument&) {
  }
  const std::map<std::string, char16_t> codes{{"0022", u'\u4e2d'}, {"0948", u'\u56fd'}};
  (void)ChineseCodesToUnicode(text, codes);
  releaseCountriesUtils();
}

void runRequestValues(const std::string& text, const std::string& other) {
  // The identifier is one segment of unreserved characters and %XX escapes.
  const std::string path = faceapi::personImagesPath(text);
  if (!path.empty()) {
    const std::string head = "/api/persons/", tail = "/images/sdk";
    if (path.size() <= head.size() + tail.size() || path.compare(0, head.size(), head) != 0 ||
        path.compare(path.size() - tail.size(), tail.size(), tail) != 0)
      std::abort();
    const std::string id = path.substr(head.size(), path.size() - head.size() - tail.size());
    if (id.find("..") != std::string::npos) std::abort();
    for (size_t i = 0; i < id.size(); ++i) {
      const unsigned char ch = static_cast<unsigned char>(id[i]);
      if (ch == '%' && i + 2 < id.size() && std::isxdigit(static_cast<unsigned char>(id[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(id[i + 2]))) {
        i += 2;
        continue;
      }
      if (!std::isalnum(ch) && ch != '-' && ch != '_' && ch != '.' && ch != '~') std::abort();
    }
  }
  std::string filter;
  std::vector<std::string> values;
  if (dbblacklist::appendFilterTerm(filter, values, "name", text, other, (text.size() & 1) != 0)) {
    // The SQL text holds the column, the operator and one placeholder only.
    size_t marks = 0;
    for (char ch : filter) marks += ch == '?';
    if (values.size() != 1 || marks != 1 || filter.find_first_of("';%") != std::string::npos) std::abort();
  } else if (!values.empty() || !filter.empty()) {
    std::abort();
  }
  (void)dbblacklist::convertDate(other, text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The pages are a few pixels: OpenCV's worker threads would only spin
  // beside the one input at a time, on cores the other targets use.
  cv::setNumThreads(0);
  char pattern[] = "/tmp/quality-country-fuzz-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) std::abort();
  folder() = made;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
  });
  SetFilePathFunction(&answerPath);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const std::vector<std::string> p = pieces(data + 6, size - 6);
  runQuality(data, p[0], p[3]);
  runCountries(p[1], p[2]);
  runRequestValues(p[2], p[0]);
  return 0;
}
