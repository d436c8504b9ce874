// The encrypted invisible personal information check of the letter-screen
// module: the area the description marks is decoded by the library and the
// decoded text compared with the document's own field values.
#include <algorithm>
#include <cstring>
#include <utility>

#include <opencv2/core.hpp>

#include "authenticity/checks/letterscreen/CLetterScreen.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/imageops/Rectangles.h"
#include "procmgr/container_helpers.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/json_utils.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

using common::container::RclHolder;

namespace {

// Serves both as the bit that must be set in the description's dAuthenticity mask and as the type
// of the check that is reported.
constexpr int32_t kEncryptedIpiCheck = 0x1000000;

const TRawImageContainer* rawOf(const TResultContainer* c) {
  return c && c->buffer ? reinterpret_cast<const TRawImageContainer*>(c->buffer) : nullptr;
}

// Cuts the text to 255 bytes and ends it with a NUL, so 300 bytes keep their first 255. The cut
// counts bytes and may fall inside a multi-byte character.
void copyText(char (&target)[256], const std::string& text) {
  const size_t n = std::min<size_t>(text.size(), 255);
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

// Tests for an object first, because looking up a key in a JSON value of another kind is an error.
// A missing key or a value that is not text gives an empty string.
std::string textOf(const Json::Value& v, const char* key) {
  return v.isObject() && v[key].isString() ? v[key].asString() : std::string();
}

}  // namespace

namespace checkEncryptedIPI {

// Expects an element the caller has already marked as passed, and lowers it to failed at the first
// field that is missing or does not match. A mismatch still returns 0; -1 means the mask named no
// fields, and the element is then left as it came.
int32_t checkString(RclHolder& holder, const Json::Value& ipiElement, const std::u16string& decoded,
                    TAuthenticityOCRSecurityTextElement& element) {
  common::log::function_scope fs("checkEncryptedIPI::checkString");
  const std::string mask = textOf(ipiElement, "maskIPI");
  if (mask.empty()) {
    fs.log("mask is empty");
    return -1;
  }
  const std::vector<int32_t> types = letterscreen::maskFieldTypes(mask);
  if (types.empty()) {
    fs.log("mask parsing error - field types not found");
    return -1;
  }
  std::string joined;
  for (int32_t t : types) {
    uint32_t source = 17;
    // The type 17 results are asked first, and type 3 just when they hold no text for this field.
    // The source that answered is recorded in the element.
    std::string value = rclhelp::getFieldTextFromList(holder, 17, static_cast<uint32_t>(t));
    if (value.empty()) {
      value = rclhelp::getFieldTextFromList(holder, 3, static_cast<uint32_t>(t));
      source = 3;
    }
    if (value.empty()) {
      fs.log("Field not found in containers");
      element.ElementResult = 0;
      element.ElementDiagnose = 67;
      return 0;
    }
    element.EtalonResultType = source;
    // The first field's type stands for the whole comparison, while the values are gathered into
    // one text with spaces between them, so "AB" and "12" become "AB 12".
    if (joined.empty())
      element.EtalonFieldType = static_cast<uint32_t>(t);
    else
      joined += ' ';
    joined += value;
    // Stored before the comparison, so that on a mismatch the element shows the expected text up
    // to and including the value that failed.
    copyText(element.EtalonResultOCR, joined);
    // Each value may stand anywhere in the decoded text, so order and separators do not matter:
    // "AB" and "12" are both found in "12/AB".
    if (decoded.find(Utf8ToWStr(value)) == std::u16string::npos) {
      fs.log("Field value not found in decoded result");
      element.ElementResult = 0;
      element.ElementDiagnose = 67;
      return 0;
    }
  }
  return 0;
}

}  // namespace checkEncryptedIPI

// Finds the marked area and gets the decoder ready for it. The element goes to ipiElement and its
// pixel rectangle to rect, while documentId, iniPath and resolution are updated on the way. The
// caller ignores the return code and judges by ipiElement and the area of rect, so a stop before
// the loop leaves rect empty.
int32_t CLetterScreen::findDescEncrIPI(RclHolder& holder, cv::Rect& rect) {
  common::log::function_scope fs("CLetterScreen::findDescEncrIPI");
  Json::Value d;
  rclhelp::getDocumentJsonOrParse(holder, nullptr, d);
  if (!d.isObject() || !std::as_const(d)["document"].isObject()) {
    fs.log("Document description not found");
    return -1;
  }
  const Json::Value& doc = std::as_const(d)["document"];
  fs.log("Description loaded for {} - {}", textOf(doc, "country"), textOf(doc, "caption"));
  if (!doc.isMember("dAuthenticity")) return -1;
  // The mask of check types, read as the check selection reads it: an
  // unsigned value above the signed 32-bit range keeps its bits.
  const Json::Value& checks = doc["dAuthenticity"];
  const uint64_t mask = checks.isUInt64() ? checks.asUInt64()
                        : checks.isInt()  ? static_cast<uint32_t>(checks.asInt())
                                          : 0;
  if ((mask & kEncryptedIpiCheck) == 0) {
    fs.log("EncryptedIPI check disabled for document");
    return -1;
  }
  // Starts with the document's own rectangles. They are replaced when the document names a source
  // document whose description can be parsed and has rectangles of its own.
  Json::Value rects = doc["securityRects"];
  int32_t source = 0;
  if (doc.isMember("AuthSourceDocumentID")) {
    if (rclhelp::jsonToInt32(doc["AuthSourceType"], 0) != 0) {
      source = rclhelp::jsonToDocumentId(doc["AuthSourceDocumentID"]);
      std::string text;
      getDocumentDescriptionById(source, text);
      Json::Value other;
      if (!text.empty() && parseJsonBuffer(text.data(), text.size(), other) == 0 && other.isObject() &&
          std::as_const(other)["document"].isObject() && std::as_const(other)["document"].isMember("securityRects")) {
        rects = std::as_const(other)["document"]["securityRects"];
        fs.log("get security rects from {} - {}", textOf(std::as_const(other)["document"], "country"),
               textOf(std::as_const(other)["document"], "caption"));
      }
    }
  } else {
    fs.log("get security rects from {} - {}", textOf(doc, "country"), textOf(doc, "caption"));
  }
  documentId = rclhelp::jsonToDocumentId(doc["number"]);
  const char* data = nullptr;
  size_t length = 0;
  std::string text;
  // The INI follows the same borrowing: the source document's id is used when there is one,
  // otherwise the document's own. The id in documentId stays the document's own in both cases.
  getConfigFileWithUpdate(nullptr, "auth/" + std::to_string(source != 0 ? source : documentId) + ".ls", &data, &length,
                          text);
  const std::string ini = data && length ? std::string(data, length) : text;
  if (ini.empty()) {
    fs.log("Ini file for encrypted IPI not found");
    return -1;
  }
  fs.log("Ini file for encrypted IPI loaded");
  // ReadIni takes a path, so the text must be on disk before readDecoderIni is called, and iniPath
  // must already name the new file.
  const std::string path = writePrivateIni(ini);
  if (path.empty()) return -1;
  iniPath = path;
  if (readDecoderIni() != 0) return -1;
  if (!rects.isArray() || rects.empty()) {
    fs.log("Security Rects are empty");
    return -1;
  }
  cv::Size size;
  int32_t ppm = 0;
  for (TResultContainer* c : holder.findByType(1)) {
    const TRawImageContainer* raw = rawOf(c);
    if (raw && raw->bmi && raw->bmi->bmiHeader.biWidth != 0 && raw->bmi->bmiHeader.biHeight != 0) {
      // A bitmap height is negative when its rows run from the top down, hence the absolute value.
      // The first image with non-zero sides sets the page size and resolution.
      size = cv::Size(raw->bmi->bmiHeader.biWidth, std::abs(raw->bmi->bmiHeader.biHeight));
      ppm = raw->bmi->bmiHeader.biXPelsPerMeter;
      break;
    }
  }
  // The product is taken in 64 bits, as two large 32-bit sides could overflow.
  if (static_cast<int64_t>(size.width) * size.height < 1 || ppm < 1) return -1;
  resolution = ppm;
  for (const Json::Value& e : rects) {
    if (!e.isObject() || !e.isMember("relRect") || !e.isMember("number")) continue;
    const int32_t elementClass = rclhelp::jsonToInt32(e["elementClass"], -1);
    const int32_t elementType = rclhelp::jsonToInt32(e["elementType"], -1);
    // Elements of type 0 and class 5 are the ones wanted. The loop does not stop at a match, so
    // with several of them the last one decides ipiElement and rect.
    if (elementType != 0 || elementClass != 5) continue;
    ipiElement = e;
    cv::Rect r;
    // A rectangle that cannot be computed becomes an empty one, and checkDigitalIPI refuses an
    // area of zero.
    if (GetFieldRectFromRelRect(e, size, ppm, r) != 0) r = cv::Rect();
    int32_t x = r.x, y = r.y, w = r.width, h = r.height;
    rclhelp::applyBindOffsetToRect(&holder.list(), x, y, w, h, rclhelp::jsonToInt32(e["layer"], 0), 0.65f);
    rect = cv::Rect(x, y, w, h);
  }
  return 0;
}

// Works in two ways. With several containers the description selects the area and the INI, and the
// decoded text is compared with the document's fields. With a single container the whole image is
// decoded. A decoder failure is still reported as a failed element with return code 0; -1 means
// that the check could not be run.
int32_t CLetterScreen::checkDigitalIPI(RclHolder& holder) {
  common::log::function_scope fs("CLetterScreen::checkDigitalIPI");
  const auto raws = holder.findByType(1);
  if (raws.empty() || !rawOf(raws.front()) || !rawOf(raws.front())->bits) return -1;
  TAuthenticityOCRSecurityTextElement element{};
  cv::Mat decodeImage;
  int32_t ppm = 0;
  if (holder.list().Count > 1) {
    cv::Rect rect;
    findDescEncrIPI(holder, rect);
    if (ipiElement.isNull() || rect.area() == 0) {
      fs.log("Invalid description. Exit");
      return -1;
    }
    // An image with light 0x400000 is preferred, and light 6 is the fallback.
    auto sources = holder.findByTypeAndLight(1, 0x400000);
    if (sources.empty()) sources = holder.findByTypeAndLight(1, 6);
    const TRawImageContainer* raw = sources.empty() ? nullptr : rawOf(sources.front());
    const cv::Mat stored = raw ? matFromRawImage(*raw) : cv::Mat();
    if (stored.empty()) {
      fs.log("White image not found. Exit");
      return -1;
    }
    ppm = raw->bmi->bmiHeader.biXPelsPerMeter;
    const cv::Rect clipped = rect & cv::Rect(0, 0, stored.cols, stored.rows);
    // When the rectangle lies wholly outside the image, decodeImage stays empty, the buffer below
    // is empty too, and the check ends with -1.
    if (clipped.area() > 0) decodeImage = stored(clipped).clone();
    const int H = stored.rows;
    // The area is reported with y mirrored against the stored rows. With 1000 rows, y 100 and
    // height 50, top is 850 and bottom is 900. The unclipped rectangle is used here.
    element.FieldRect = TRect{rect.x, H - (rect.y + rect.height), rect.x + rect.width, H - rect.y};
  } else {
    const TRawImageContainer* raw = rawOf(raws.front());
    decodeImage = matFromRawImage(*raw);
    ppm = raw->bmi ? raw->bmi->bmiHeader.biXPelsPerMeter : 0;
    element.FieldRect = TRect{1, 1, decodeImage.cols - 1, decodeImage.rows - 1};
  }
  element.EtalonFieldRect = TRect{1, 1, decodeImage.cols - 1, decodeImage.rows - 1};
  element.LightType = 6;
  element.EtalonLightType = 6;
  const std::string buffer = letterscreen::imageToDecoderBuffer(decodeImage, ppm);
  if (buffer.empty()) {
    fs.log("area loading error. Exit");
    return -1;
  }
  // Without an element from the description no document INI was loaded, so a fixed one is read,
  // unless command 1823 has set a path. The flag is tested here but not cleared.
  if (ipiElement.isNull() && !iniPathSet) {
    const std::string name = "Read eIPI.ini";
    // The part after the last slash is passed. Without a slash rfind gives npos, adding 1 wraps it
    // to 0, and the whole name is used.
    if (!ReadIni || ReadIni(name.substr(name.rfind('/') + 1).c_str()) != 0) {
      fs.log("ini error");
      return -1;
    }
  }
  std::vector<char> out(4096, '\0');
  // Tells the decoder how many bytes it may write and receives the number written. The buffer is
  // larger than the 1024 announced.
  int32_t length = 1024;
  float score = 0.0f;
  // A library without this entry point counts as error -1 and ends in the failed element below.
  const int32_t code = ReadDIPIP ? ReadDIPIP(reinterpret_cast<const uint8_t*>(buffer.data()), out.data(), &length, &score)
                                 : -1;
  if (code != 0 || length <= 0) {
    fs.log("check error: {}", JptError ? std::string(JptError(code) ? JptError(code) : "") : std::string());
    element.ElementResult = 0;
    element.ElementDiagnose = 66;
  } else {
    element.ElementResult = 1;
    element.ElementDiagnose = 1;
    // The reported length is capped at 1024, the size that was announced, before that many bytes
    // are copied.
    const std::string decoded(out.data(), static_cast<size_t>(std::min(length, 1024)));
    copyText(element.SecurityTextResultOCR, decoded);
    // The bytes are read as UTF-8 when there is no element, or when the element's unicodeConvert
    // is the boolean true. A missing flag, or one of another type, selects the other decoding.
    const bool utf8 = ipiElement.isNull() || (std::as_const(ipiElement)["unicodeConvert"].isBool() &&
                                              std::as_const(ipiElement)["unicodeConvert"].asBool());
    // The decoder's bytes (cut at 1024, perhaps inside a sequence) and the
    // result fields are other libraries' texts: an invalid sequence reads as
    // U+FFFD, so the comparison goes on instead of the check failing.
    const std::u16string wide = utf8 ? Utf8ToWStr(decoded) : StringUtils::DecodeAndValidateForLcid(decoded, 0);
    // Without a mask there is nothing to compare, and a successful decoding is enough to pass. The
    // return value is not used, since the outcome is written into the element.
    if (!ipiElement.isNull() && ipiElement.isMember("maskIPI"))
      checkEncryptedIPI::checkString(holder, ipiElement, wide, element);
  }
  TAuthenticityCheckResult check{};
  check.Type = kEncryptedIpiCheck;
  check.Reserve(1);
  // The list borrows the element from the stack, so the slot is emptied and the count reset before
  // Clear, which would otherwise treat the element as its own.
  check.List[0] = &element;
  check.Count = 1;
  check.Result = element.ElementResult;
  check.UpdateResult();
  rclhelp::setSingleAuthenticityCheck(&check, output);
  check.List[0] = nullptr;
  check.Count = 0;
  check.Clear();
  return 0;
}
