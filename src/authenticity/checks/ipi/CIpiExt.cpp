/*
 * Answers numbered commands that read IPI element parameters, run the decoder on them and return
 * the findings as containers or JSON text. A page check has two stages: processDescription fills
 * data from the JSON text or the container list, then checkIPI passes a copy of each element to
 * the decoder and writes the outcome into elements, whose addresses check holds. Without a
 * description, data set before by command 1702 is used. Decoding a single image bypasses data and
 * elements but shares decoder, visibility and output. Lists and texts handed out live in members,
 * so later commands can invalidate them.
 */
#include "authenticity/checks/ipi/CIpiExt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/resources/ResourceStore.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/json_utils.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/json/container_json.h"
#include "results/json/container_list_json.h"
#include "results/raw_image.h"
#include "results/record_memory.h"

using common::container::RclHolder;

namespace {

constexpr int32_t kBadInput = -19201;
constexpr int32_t kNoData = -19202;
constexpr int32_t kIpiCheck = 0x80;
constexpr float kEps = 1.1920929e-07f;

const TRawImageContainer* rawOf(const TResultContainer* c) {
  return c && c->buffer ? reinterpret_cast<const TRawImageContainer*>(c->buffer) : nullptr;
}

// Appends a deep copy of the image to the element's result images.
void appendResultImage(TAuthenticityPhotoIdentElement& e, const TRawImageContainer& image) {
  const size_t count = e.ResultImages.Images ? static_cast<size_t>(e.ResultImages.Count) : 0;
  auto* images = results::NewArray<TRawImageContainer>(count + 1);
  // The bitwise copy hands the inner pointers of the existing images to the new array, so they
  // must not be freed along with the old one.
  if (count) std::memcpy(images, e.ResultImages.Images, count * sizeof *images);
  results::DeleteArray(e.ResultImages.Images);
  copyRawImage(image, images[count]);
  e.ResultImages.Images = images;
  e.ResultImages.Count = static_cast<int32_t>(count + 1);
}

// An element edge in page pixels, held within +-2^28 so that the edges'
// sums and differences stay within an int: the element comes from the
// description, whose values may lie far outside any page (0 for no number).
int pixelEdge(double v) {
  constexpr double kLimit = 1 << 28;
  // Only NaN differs from itself; std::clamp would let it through, and its conversion to int is
  // undefined.
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

// A decoded value in the element's units, held to the 32-bit range: an
// angle or step the description gave comes back as it was given, whatever
// its size (0 for no number).
int32_t elementValue(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// The buffer of the first byte-array container (64) of exactly that length.
const uint8_t* byteBlock(const TResultContainerList* list, size_t length) {
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type == 64 && c.buffer && c.buf_length == length) return c.buffer;
  }
  return nullptr;
}

}  // namespace

CIpiExt::CIpiExt() : IProcessFunction({205, 206, 1700, 1702, 1701, 1703, 1704, 1705, 13504}) {
  // Without its block in a byte-array container, the element data is read
  // from the text pointer as the bare block (1704 does so only with a text
  // that is no JSON).
  DeclareData(1702, moduleprocessgl::CommandData::List, moduleprocessgl::CommandData::List,
              moduleprocessgl::CommandData::Record);
  // Callable with data read from a JSON text: 1703 reads the white page
  // image and the description (from the list or the text as JSON); 1700,
  // 1701 and 1705 read nothing. Not 1702, which reads the text pointer as
  // its block; not 1704, which reads a text that is no JSON as its block
  // and answers with the decoder's result record, the addresses of the
  // module's own images, in a byte array; not 13504: the text is a folder.
  DeclareCallable({1700, 1701, 1703, 1705});
  // The check answers 0 also when it checked nothing: the check result in
  // the output is the work done.
  DeclareSuccessWithOutput({1703}, {0});
  check.Type = 0;
  check.Result = 2;
  for (auto& e : elements) ZeroPhotoIdentElement(e);
}

CIpiExt::~CIpiExt() {
  for (auto& e : elements) freeAuthElementBuffers(&e);
  check.Clear();
}

void CIpiExt::reset() {
  for (auto& e : elements) {
    freeAuthElementBuffers(&e);
    ZeroPhotoIdentElement(e);
  }
  data = IpiCheckData{};
  decoder.releaseMaps();
  fromDescription = false;
}

void CIpiExt::freeAll() {
  reset();
  decoder.clear();
  visibility = false;
  check.Clear();
  check.Type = 0;
  check.Result = 2;
  output.clear();
  text1703.clear();
  text1704.clear();
}

void CIpiExt::readIpiElement(const Json::Value& e, IpiElementParams& p) {
  if (!e.isObject()) return;
  if (e.isMember("relRect") && e["relRect"].isString()) {
    const auto r = parseFloatRectText(e["relRect"].asString());
    // A right edge above 1 marks whole units rather than fractions, and all four edges are
    // divided: 30000000 becomes 30.
    if (r[2] != 0 && r[3] != 0 && r[2] > 1) {
      p.left = r[0] / 1000000;
      p.top = r[1] / 1000000;
      p.right = r[2] / 1000000;
      p.bottom = r[3] / 1000000;
    } else if (std::fabs(r[0]) > kEps && std::fabs(r[2] - 1) > kEps) {
      p.left = r[0];
      p.top = r[1];
      p.right = r[2];
      p.bottom = r[3];
    } else {
      p.left = 0;
      p.top = 0;
      p.right = 1;
      p.bottom = 1;
    }
  } else {
    p.left = 0;
    p.top = 0;
    p.right = 1;
    p.bottom = 1;
  }
  // The angle arrives in tenths of a degree, so 450 gives 45.0, and the step below in hundredths,
  // so 350 gives 3.5. A missing one becomes -1; FindAngleAndStep searches for a negative value.
  p.angle = e.isMember("angle") ? rclhelp::jsonToInt32(e["angle"], 0) / 10.0f : -1.0f;
  if (e.isMember("autoSlope")) p.autoSlope = e["autoSlope"].asBool() ? 1 : 0;
  if (e.isMember("blockSize")) p.blockSize = rclhelp::jsonToInt32(e["blockSize"], 0);
  if (e.isMember("lightType")) p.lightType = rclhelp::jsonToInt32(e["lightType"], 0);
  if (e.isMember("normalize")) p.normalize = e["normalize"].asBool() ? 1 : 0;
  p.step = e.isMember("step") ? rclhelp::jsonToInt32(e["step"], 0) / 100.0f : -1.0f;
  // The flag belongs to the object and not to the element, so the last entry read sets it for all
  // of them; a missing or non-boolean value gives false.
  visibility = e["visibilityFlag"].isBool() && e["visibilityFlag"].asBool();
  p.workStep = -1;
  p.refine = 0;
}

int32_t CIpiExt::readSecurityRects(const Json::Value& description) {
  if (!description.isObject() || !description["document"].isObject()) return kNoData;
  const Json::Value& rects = description["document"]["securityRects"];
  if (rects.isNull() || rects.empty()) return kNoData;
  int32_t count = 0;
  // Entries are gathered in a local block, and data is replaced only after at least one was found,
  // so a failed read leaves the earlier data in place.
  IpiCheckData read{};
  for (const Json::Value& entry : rects) {
    if (!entry.isObject() || rclhelp::jsonToInt32(entry["elementClass"], 0) != 3) continue;
    IpiElementParams p{};
    readIpiElement(entry, p);
    // Only four entries fit, yet count goes on rising: a fifth marked rectangle gives 5, which
    // checkIPI then refuses with kBadInput.
    if (count < 4) read.elements[count] = p;
    ++count;
  }
  if (count == 0) return kNoData;
  read.count = count;
  data = read;
  return 0;
}

int32_t CIpiExt::processDescription(const TResultContainerList* input, const char* json) {
  common::log::function_scope fs("CIpiExt::processDescription");
  fromDescription = false;
  int32_t code = -1;
  auto logRoi = [&] {
    const IpiElementParams& e = data.elements[0];
    fs.log("m_fullData.roi: {},{},{},{}", e.left, e.top, e.right, e.bottom);
  };
  if (json) {
    reset();
    Json::Value value;
    if (parseJsonBuffer(json, std::strlen(json), value) == 0) {
      code = readSecurityRects(value);
      if (code == 0) {
        if (data.count != 0) {
          fromDescription = true;
          logRoi();
        }
        return 0;
      }
    } else {
      code = kNoData;
    }
  }
  RclHolder holder(input);
  Json::Value description;
  rclhelp::getDocumentJson(holder, description);
  if (!description.isNull() && !description.empty()) {
    code = readSecurityRects(description);
    if (code == 0 && data.count != 0) fromDescription = true;
  }
  if (data.count != 0) logRoi();
  if (code != 0) {
    fs.log("res != 0");
    // Without a usable description the call still succeeds when data already holds elements, for
    // example from command 1702. fromDescription is then false, so checkIPI does not rescale their
    // edges.
    return data.count == 0 ? kNoData : 0;
  }
  return 0;
}

int32_t CIpiExt::checkIPI(const TResultContainerList* input) {
  common::log::function_scope fs("CIpiExt::checkIPI");
  if (!input) {
    fs.log("Input RCL null pointer");
    return kBadInput;
  }
  // Command 1702 copies count from raw bytes and readSecurityRects may count past four, so the
  // range is tested before it indexes the two arrays of four.
  if (data.count < 0 || data.count > 4) {
    fs.log("Invalid data");
    return kBadInput;
  }
  check.Clear();
  check.Type = kIpiCheck;
  check.Result = 2;
  RclHolder holder(input);
  const std::vector<uint32_t> lights = {0x400000, 0x800000, 6};
  const TRawImageContainer* source = nullptr;
  const auto eos = holder.findByTypeAndLights(23, lights);
  if (!eos.empty() && eos.front()->buffer) source = rawOf(eos.front());
  if (!source) {
    const auto images = holder.findByTypeAndLights(1, lights);
    if (!images.empty()) source = rawOf(images.front());
  }
  const BITMAPINFOHEADER* h = source && source->bmi ? &source->bmi->bmiHeader : nullptr;
  if (h) fs.log("Image size: {} x {}. Resolution: {} dpi", h->biWidth, h->biHeight, h->biXPelsPerMeter * 25.4 / 1000);
  // 15010 pixels per metre times 0.0254 is about 381 dpi. The test also makes sure that Z, a
  // divisor below, is positive.
  if (!h || !source->bits || h->biXPelsPerMeter < 15010) {
    fs.log("Invalid image or image resolution. Min resolution is 380 dpi");
    return kNoData;
  }
  fs.log("Input image size: {} x {}", h->biWidth, h->biHeight);
  const int32_t Z = h->biXPelsPerMeter;
  // 15010 is exactly 5 percent below 15800, so after the test above only resolutions over 16590
  // count as far, such as 23622 (600 dpi).
  const bool far = std::fabs(Z - 15800.0) / 15800.0 > 0.05;
  const cv::Mat stored = matFromRawImage(*source);
  const int W = stored.cols, H = stored.rows;
  for (int32_t i = 0; i < data.count; ++i) {
    // Scaling and the decoder work on a copy, so data stays unchanged and a repeated check starts
    // from the same values.
    IpiElementParams p = data.elements[i];
    if (fromDescription && std::fabs(p.right - 1) > kEps) {
      // 15800 pixels per metre are 15.8 per thousandth of a metre, so on a far image an edge of 30
      // becomes 474. A right edge of 1, the whole image, is left alone.
      const float D = far ? 15.8f : Z / 1000.0f;
      p.left *= D;
      p.top *= D;
      p.right *= D;
      p.bottom *= D;
      if (p.left == 0 && p.top == 0 && p.right == 0 && p.bottom == 0) p.right = p.bottom = 1;
    }
    IpiDecodeResult* decoded = nullptr;
    int32_t presence = 2;
    // A return of 0 is taken to mean that decoded points to a result. Any other code ends the
    // whole check, and process then does not pass on the elements already finished.
    const int32_t code = decoder.CalculateOrCheckParamsIPI(input, &p, visibility, &decoded, &presence);
    if (code != 0) {
      fs.log("CalculateOrCheckParamsIPI result: {}", code);
      return code;
    }
    TAuthenticityPhotoIdentElement& e = elements[i];
    freeAuthElementBuffers(&e);
    ZeroPhotoIdentElement(e);
    e.ElementResult = static_cast<uint16_t>(presence);
    e.ElementDiagnose = presence == 1 ? 1 : 65;
    e.LightIndex = p.lightType;
    // Reverses the scaling of readIpiElement: a step of 3.5 gives 350 and an angle of 45 gives
    // 450.
    e.Step = elementValue(decoded->step * 100.0);
    e.Angle = elementValue(decoded->angle * 10.0);
    if (decoded->phase && decoded->phase->bmi && decoded->phase->bits) appendResultImage(e, *decoded->phase);
    // Columns x, x2 and rows y, y2 refer to the stored image, whose rows count from the bottom of
    // the page. The width is then cut to a multiple of 4, so 103 columns become 100.
    int x, y, x2, y2;
    if (p.left >= 0 && p.left <= 1) {
      x = pixelEdge(W * static_cast<double>(p.left));
      // With H 1000, top 0.1 and bottom 0.4, y is 600 and y2 is 900; the area below turns this
      // back into rows 100 to 400 from the top.
      y = H - pixelEdge(H * static_cast<double>(p.bottom));
      y2 = y + std::abs(pixelEdge(H * static_cast<double>(p.bottom)) - pixelEdge(H * static_cast<double>(p.top)));
      x2 = pixelEdge(W * static_cast<double>(p.right));
    } else {
      // Pixel edges are taken as given for 15800 pixels per metre and go back to the image's own
      // grid: at 23622 an edge of 474 becomes 708.
      const double f = 15800.0 / Z;
      x = pixelEdge(p.left / f);
      x2 = pixelEdge(p.right / f);
      y = pixelEdge(std::min(p.top, p.bottom) / f);
      y2 = pixelEdge(std::max(p.top, p.bottom) / f);
    }
    while (x2 > x && std::abs(x2 - x) % 4 != 0) --x2;
    const TRect area{x, H - y2, x2, H - y};
    if (area.top >= 0 && area.top < area.bottom && area.left >= 0 && area.left < area.right) e.Area = area;
    // The intersection keeps the cut inside the image, since stored(crop) fails on a rectangle
    // that reaches beyond it; when nothing is left, SourceImage stays empty.
    const cv::Rect crop = cv::Rect(x, y, std::abs(x2 - x), std::abs(y2 - y)) & cv::Rect(0, 0, W, H);
    if (crop.area() > 0) {
      TRawImageContainer made = rawImageFromMat(stored(crop).clone(), h->biXPelsPerMeter, h->biYPelsPerMeter);
      copyRawImage(made, e.SourceImage);
      FreeRawImageBlocks(made);
    }
    for (int32_t k = 0; k < e.ResultImages.Count; ++k) {
      TRawImageContainer& r = e.ResultImages.Images[k];
      if (!r.bmi) continue;
      // On a far image the decoder's picture is labelled with 15800, the grid to which the edges
      // were scaled; SourceImage keeps the resolution of the page it was cut from.
      r.bmi->bmiHeader.biXPelsPerMeter = far ? 15800 : h->biXPelsPerMeter;
      r.bmi->bmiHeader.biYPelsPerMeter = far ? 15800 : h->biYPelsPerMeter;
    }
    check.Reserve(check.Count + 1);
    // check refers to the member element and does not own it, so the entry is good only until the
    // next check or reset frees the element's buffers.
    check.List[check.Count] = &e;
    ++check.Count;
  }
  if (check.Count > 0) check.UpdateResult();
  return 0;
}

int32_t CIpiExt::decodeImage(const TResultContainerList* input, const char* json, TResultContainerList** outputList,
                             char** outputText) {
  if (!json || !outputList) return kNoData;
  RclHolder holder(input);
  const auto images = holder.findByType(1);
  if (images.empty()) return kNoData;
  const TRawImageContainer* raw = rawOf(images.front());
  if (raw && (!raw->bmi || !raw->bits)) raw = nullptr;
  IpiElementParams p{};
  Json::Value value;
  if (parseJsonBuffer(json, std::strlen(json), value) == 0) {
    readIpiElement(value, p);
  } else {
    const uint8_t* block = byteBlock(input, sizeof p);
    std::memcpy(&p, block ? block : reinterpret_cast<const uint8_t*>(json), sizeof p);
    // The flag is read only from JSON; without this line the one from an earlier request would
    // apply.
    visibility = false;
  }
  IpiDecodeResult* decoded = nullptr;
  const int32_t code = decoder.CalculateOrCheckParamsForImage(raw, &p, visibility, &decoded);
  output.clear();
  TResultContainer block{};
  block.result_type = 64;
  block.light = 6;
  block.buf_length = sizeof(IpiDecodeResult);
  IpiDecodeResult copy = code == 0 && decoded ? *decoded : IpiDecodeResult{};
  block.buffer = code == 0 ? reinterpret_cast<uint8_t*>(&copy) : nullptr;
  // On failure the record is still added, with no buffer and length 0, so the first container of
  // the output is the decoder's record in either case.
  if (code != 0) block.buf_length = 0;
  TResultContainer made{};
  // block.buffer points to a local variable, so the container must be copied before it enters
  // output.
  copyResultContainer(&block, 0, &made);
  output.addOwned(made);
  if (!decoder.imageC.empty()) {
    TRawImageContainer c = rawImageFromMat(decoder.imageC, 0, 0);
    TResultContainer image{};
    image.result_type = 1;
    image.light = 6;
    image.buf_length = 8;
    image.buffer = reinterpret_cast<uint8_t*>(&c);
    TResultContainer imageCopy{};
    copyResultContainer(&image, 0, &imageCopy);
    output.addOwned(imageCopy);
    FreeRawImageBlocks(c);
  }
  *outputList = &output.list();
  if (outputText && code == 0 && decoded) {
    Json::Value answer;
    answer["ipiParams"]["angle"] = static_cast<double>(decoded->angle) * 10;
    answer["ipiParams"]["step"] = static_cast<double>(decoded->step) * 100;
    answer["ipiParams"]["blockSize"] = 2;
    rclhelp::jsonToString(answer, text1704, false);
    *outputText = text1704.data();
  }
  return code;
}

int CIpiExt::process(int command, const TResultContainerList* input, const char* json, TResultContainerList** out,
                     char** outText) {
  common::log::function_scope fs("IPI::process");
  RclHolder fromText;
  const bool textInput = input == nullptr && json != nullptr;
  if (textInput && (command == 1703 || command == 1704)) {
    JsonToContainerList(json, fromText);
    input = &fromText.list();
  }
  switch (command) {
    case 205:
    case 1700:
      return 0;
    case 206:
      freeAll();
      return 0;
    case 1701:
      reset();
      return 0;
    case 1702: {
      data = IpiCheckData{};
      fs.log("ePC_Ipi_SetIpiData");
      // The block comes in a byte-array container of its length when the
      // caller gives one; else the text argument is taken as the bare block.
      const uint8_t* block = byteBlock(input, sizeof data);
      if (block)
        std::memcpy(&data, block, sizeof data);
      else if (json)
        std::memcpy(&data, json, sizeof data);
      else
        fs.log("paramIn2 is null");
      return 0;
    }
    case 1703: {
      fs.log("ePC_Ipi_Process");
      // A request given as text alone brings its description in the
      // container list read from that text.
      if (processDescription(input, json) != 0) {
        if (out) *out = nullptr;
        return kNoData;
      }
      // A failed check is not reported through the return value; only a successful one with
      // elements is passed on to output.
      if (checkIPI(input) == 0 && check.Count > 0) {
        rclhelp::setSingleAuthenticityCheck(&check, output);
        if (out) *out = &output.list();
      }
      if (textInput && outText) {
        text1703 = ContainerListToJson(output.list());
        fs.log("outJson: {}", text1703);
        *outText = text1703.data();
      }
      return 0;
    }
    case 1704:
      return decodeImage(input, json, out, outText);
    case 1705:
      return json ? -1 : kNoData;
    case 13504:
      if (json) common::resources::instance().setDatabaseFolder(Utf8ToWStr(json));
      return 1;
    default:
      return 1;
  }
}
