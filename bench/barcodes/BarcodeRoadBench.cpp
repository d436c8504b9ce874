// The barcode readers beside ZXing-cpp on the same grey pixels, one core, the
// modules called in-process as the tests call them: the PDF417 module (2201)
// on the public PDF417 samples, on a seeded synthetic set of driving-licence
// symbols drawn with zint (clean, blur, noise, turned, skewed, perspective,
// on a card, JPEG; 1 to 4.5 px modules) and on a rotation sweep; the barcode
// front module (2281, every reader) on the public 1D and 2D photographs and
// the images without a code; and the PDF417 module alone on pages without a
// PDF417. Prints per set: items, read by each, false positives (a code on an
// image without one), wrong texts, the median time per image of each (the
// faster of two reads) and their ratio. Run it pinned to one core
// (taskset -c N).
//
//   bench_barcode_road [SAMPLES [SET [misses|results|times]]]
//
// SAMPLES is the folder of the public samples (pdf417-public and
// barcodes-public); without it (or with "-") the copies in tests/data are
// used. SET runs one set alone: public, licences, rotations or photographs
// (nopdf417: the PDF417 module alone on the photographs' pages); "misses"
// lists the items our readers miss, "results" every PDF417 module and front
// module read's codes, "times" every timed read's time.
// "image" and "pdf417image" read the files named after them (every reader, or
// the PDF417 module alone); "readers" times each reader module of the front
// module alone on the photographs.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "LicencePayload.h"
#include "TopDownGrey.h"
#include "Pdf417Drawing.h"
#include "barcodes/CBarcodes.h"
#include "barcodes/JabcodeReader.h"
#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/pdf417reader/BarcodeManager.h"
#include "barcodes/pdf417reader/CodewordDecoder.h"
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/reader1D/CReader1D.h"
#include "barcodes/reader1D/Codewords_1D.h"
#include "imaging/ImageOperations.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/thread_priority.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace fs = std::filesystem;
using namespace pdf417reader;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A grey image as a raw image container (bottom-up rows, as the library
// holds them) and the same pixels top-down for ZXing-cpp.
struct Image {
  explicit Image(const cv::Mat& topDownGrey, int32_t ppm = 11811) : grey(topDownGrey.clone()) {
    cv::Mat bottomUp;
    cv::flip(grey, bottomUp, 0);
    raw = rawImageFromMat(bottomUp, ppm, ppm);
    container.result_type = 1;
    container.light = 6;
    container.buf_length = sizeof(TRawImageContainer);
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
  }
  ~Image() { FreeRawImageBlocks(raw); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  cv::Mat grey;
  TRawImageContainer raw{};
  TResultContainer container{};
};

// A sample file decoded by the imaging library, as grey pixels.
cv::Mat LoadGrey(const fs::path& path) {
  const std::string narrow = path.string();
  const std::u16string wide(narrow.begin(), narrow.end());
  TResultContainer c{};
  if (imaging::LoadImageFile(wide, &c, false, true) != 0 || c.buffer == nullptr) return {};
  return TopDownGrey(c);
}

// With "results" after SET: every PDF417 module and front module read's codes
// are listed (to compare two builds' results item by item).
bool listResults = false;

// A read text for a list: controls and bytes above 126 as \xNN, cut at 80.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char ch : text.substr(0, 80)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", ch);
    out += ch >= 32 && ch < 127 ? std::string(1, char(ch)) : std::string(hex);
  }
  return text.size() > 80 ? out + "..." : out;
}

// One symbol read: its data and, for a Structured Append member, its place.
struct Code {
  std::string data;
  std::string bytes;  // ZXing-cpp: the raw bytes beside the text
  int type = 0;
  std::string fileId;
  int index = -1;
  TRect place{};  // ours: the field's rectangle on the page
};

struct Readers {
  Readers() {
    componentSorter() = std::make_unique<ConnectedComponentsSorter>();
    componentSorter()->loadFromBytes(ReadFile(fs::path(TAVRIN_DATA_DIR) / "PDF417CC.dat"));
    modelDetector().loadFromBytes(ReadFile(fs::path(TAVRIN_DATA_DIR) / "PDF417SP.dat"));
    orchestrator.Register(codes2D, 6, "CCodes2D", {});
    orchestrator.Register(pdf417, 7, "CBarcodeManager", {});
    orchestrator.Register(std::make_shared<JabcodeReader>(), 8, "JabcodeReader", {});
    orchestrator.Register(reader1D, 21, "CReader1D", {});
    front = std::make_unique<CBarcodes>(orchestrator);
    front->setMultithreaded(false);
  }
  static std::vector<Code> CodesOf(const TResultContainerList* out) {
    std::vector<Code> codes;
    for (uint32_t i = 0; out && i < out->Count; ++i) {
      if (out->List[i].result_type != 5 || !out->List[i].buffer) continue;
      const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(out->List[i].buffer);
      for (uint32_t f = 0; info->pArrayFields && f < info->nFields; ++f) {
        const TDocBarCodeField& field = info->pArrayFields[f];
        if (field.bcCodeResult != 0 || !field.bcDataModule || field.bcCountModule < 1) continue;
        Code code;
        code.type = field.bcType_DECODE;
        code.place = field.bcROI_DETECT;
        const TBarCodeModule& m = field.bcDataModule[0];
        if (m.mData && m.mLength > 0) code.data.assign(reinterpret_cast<const char*>(m.mData), size_t(m.mLength));
        for (int32_t k = 1; k < field.bcCountModule; ++k) {
          const TBarCodeModule& macro = field.bcDataModule[k];
          if (macro.mType != kSegmentMacro) continue;
          code.index = macro.mReserved1;
          if (macro.mData) code.fileId.assign(reinterpret_cast<const char*>(macro.mData), size_t(macro.mLength));
        }
        codes.push_back(code);
      }
    }
    return codes;
  }
  // One command of a reader module on the page, its codes.
  template <typename Module>
  static std::vector<Code> Read(Module& module, int command, Image& image) {
    TResultContainerList input{1, &image.container};
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    module.process(command, &input, nullptr, &out, &text);
    return CodesOf(out);
  }
  std::vector<Code> Pdf417(Image& image) {
    std::vector<Code> codes = Read(*pdf417, 2201, image);
    if (listResults) {
      std::printf("pdf417 codes: %zu\n", codes.size());
      for (const Code& c : codes)
        std::printf("  type %d at (%d, %d)-(%d, %d) segment %d \"%s\" %zu bytes %016zx \"%s\"\n", c.type, c.place.left,
                    c.place.top, c.place.right, c.place.bottom, c.index, c.fileId.c_str(), c.data.size(),
                    std::hash<std::string>{}(c.data), Printable(c.data).c_str());
    }
    return codes;
  }
  std::vector<Code> Front(Image& image) {
    std::vector<Code> codes = Read(*front, 2281, image);
    if (listResults) {
      std::printf("front codes: %zu\n", codes.size());
      for (const Code& c : codes)
        std::printf("  type %d at (%d, %d)-(%d, %d) %zu bytes %016zx \"%s\"\n", c.type, c.place.left, c.place.top,
                    c.place.right, c.place.bottom, c.data.size(), std::hash<std::string>{}(c.data),
                    Printable(c.data).c_str());
    }
    return codes;
  }
  common::modularity::ModuleOrchestrator orchestrator;
  std::shared_ptr<CBarcodeManager> pdf417 = std::make_shared<CBarcodeManager>();
  std::shared_ptr<CCodes2D> codes2D = std::make_shared<CCodes2D>();
  std::shared_ptr<reader1D::CReader1D> reader1D = std::make_shared<reader1D::CReader1D>();
  std::unique_ptr<CBarcodes> front;
};

std::vector<Code> Zxing(const cv::Mat& grey, bool pdf417Only) {
  ZXing::DecodeHints hints;
  if (pdf417Only) hints.setFormats(ZXing::BarcodeFormat::PDF417);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  const ZXing::ImageView view(grey.data, grey.cols, grey.rows, ZXing::ImageFormat::Lum, int(grey.step));
  std::vector<Code> codes;
  // One symbol per image (the images hold one code each; the library's
  // many-symbol search asserts on some photographs).
  for (const ZXing::Result& r : {ZXing::ReadBarcode(view, hints)}) {
    if (!r.isValid()) continue;
    Code code;
    code.data = r.text();
    code.bytes.assign(r.bytes().begin(), r.bytes().end());
    if (r.format() == ZXing::BarcodeFormat::Codabar) code.type = 9;
    if (r.format() == ZXing::BarcodeFormat::UPCA) code.type = 10;
    if (r.format() == ZXing::BarcodeFormat::UPCE) code.type = 12;
    code.index = r.sequenceIndex();
    code.fileId = r.sequenceId();
    codes.push_back(code);
  }
  return codes;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// With "times" after SET: every timed read's time is listed, ours and
// ZXing-cpp's in turn (to find the images that set a median).
bool listTimes = false;

// The fastest of two reads (the steadiest measure on a shared machine).
template <class F>
std::vector<Code> Timed(F&& read, std::vector<double>& times) {
  std::vector<Code> codes;
  double best = 0;
  for (int run = 0; run < 2; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    codes = read();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    best = run == 0 ? ms : std::min(best, ms);
  }
  times.push_back(best);
  if (listTimes) std::printf("time %.3f ms\n", best);
  return codes;
}

// With "misses" after SET: the items our readers miss (and the codes they
// report on images without one) are listed.
bool listMisses = false;
void Missed(const std::string& item) {
  if (listMisses) std::printf("missed: %s\n", item.c_str());
}

struct Tally {
  // falsePositives: a code reported on an image without one; wrong: only
  // other texts than the expected one on an image with a code.
  int read = 0, falsePositives = 0, wrong = 0;
  std::vector<double> ms;
};

struct Row {
  explicit Row(std::string setName = {}) : name(std::move(setName)) {}
  std::string name;
  int items = 0, empty = 0;
  Tally ours, zxing;
  std::string note;
};

void Print(const std::vector<Row>& rows) {
  std::printf("\n| set | items | ours | ZXing-cpp | false positives ours / ZXing | wrong texts ours / ZXing | median ms ours / ZXing | ratio |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    const int n = r.items - r.empty;
    const double mo = Median(r.ours.ms), mz = Median(r.zxing.ms);
    std::printf("| %s | %d%s | %d (%.1f %%) | %d (%.1f %%) | %d / %d | %d / %d | %.2f / %.2f | %.2fx |%s\n", r.name.c_str(),
                n, r.empty ? (" + " + std::to_string(r.empty) + " without a code").c_str() : "", r.ours.read,
                n ? 100.0 * r.ours.read / n : 0.0, r.zxing.read, n ? 100.0 * r.zxing.read / n : 0.0,
                r.ours.falsePositives, r.zxing.falsePositives, r.ours.wrong, r.zxing.wrong, mo, mz, mz > 0 ? mo / mz : 0.0,
                r.note.empty() ? "" : ("  " + r.note).c_str());
  }
}

std::vector<fs::path> ImagesIn(const fs::path& folder) {
  std::vector<fs::path> images;
  if (!fs::is_directory(folder)) return images;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".png" || ext == ".webp" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif")
      images.push_back(entry.path());
  }
  std::sort(images.begin(), images.end());
  return images;
}

std::string Expected(const fs::path& image) {
  fs::path txt = image, bin = image;
  txt.replace_extension(".txt");
  bin.replace_extension(".bin");
  return fs::exists(txt) ? ReadFile(txt) : fs::exists(bin) ? ReadFile(bin) : std::string();
}

// Structured Append parts merged in segment order, per file id.
std::vector<std::string> MergedGroups(const std::vector<Code>& codes) {
  std::map<std::string, std::map<int, std::string>> groups;
  for (const Code& c : codes) groups[c.fileId][c.index] = c.data;
  std::vector<std::string> out;
  for (const auto& [id, parts] : groups) {
    std::string text;
    for (const auto& [index, data] : parts) text += data;
    out.push_back(text);
  }
  return out;
}

bool AnyEquals(const std::vector<Code>& codes, const std::string& want) {
  for (const Code& c : codes)
    if (c.data == want || (!c.bytes.empty() && c.bytes == want)) return true;
  return false;
}

// Bytes read as ISO 8859-1 (the default character set of the 2D symbologies
// and of Code 128's extended characters), written as UTF-8.
std::string Latin1ToUtf8(const std::string& bytes) {
  std::string out;
  for (unsigned char ch : bytes) {
    if (ch < 0x80) {
      out += char(ch);
    } else {
      out += char(0xC0 | (ch >> 6));
      out += char(0x80 | (ch & 0x3F));
    }
  }
  return out;
}

// A UPC-E number (number system digit, six digits, check digit) written out
// as its UPC-A number; empty when the text is no UPC-E number.
std::string ExpandUpcE(const std::string& e) {
  if (e.size() != 8 || e.find_first_not_of("0123456789") != std::string::npos) return {};
  return reader1D::expandUpcE(e) + e.substr(7, 1);
}

// The photographs' expected texts are written in their corpus's forms: Codabar
// with its start and stop characters, UPC-A and UPC-E as thirteen-digit EAN
// numbers, text in UTF-8. A code whose content is the same number or text in
// the symbology's own form (Codabar without start/stop characters, twelve-digit
// UPC-A, eight-character UPC-E, ISO 8859-1 bytes) counts as read; both
// readers' results are judged alike.
bool SameContent(const Code& c, const std::string& want) {
  if (c.data == want || (!c.bytes.empty() && c.bytes == want)) return true;
  if (Latin1ToUtf8(c.data) == want) return true;
  const auto startStop = [](char ch) { return std::string("ABCDabcdTN*Ee").find(ch) != std::string::npos; };
  if (c.type == 9 && want.size() > 2 && startStop(want.front()) && startStop(want.back()) &&
      c.data == want.substr(1, want.size() - 2))
    return true;
  if (c.type == 10 && want.size() == 13 && want[0] == '0' && c.data == want.substr(1)) return true;
  if (c.type == 12 && want.size() == 13 && want[0] == '0' && !ExpandUpcE(c.data).empty() &&
      ExpandUpcE(c.data) == want.substr(1))
    return true;
  return false;
}

bool AnySameContent(const std::vector<Code>& codes, const std::string& want) {
  for (const Code& c : codes)
    if (SameContent(c, want)) return true;
  return false;
}

// The 2D module hands out a symbol's content bytes as they stand (a character
// set named in the symbol or Shift JIS is not applied); they count as read
// when ZXing-cpp's text is the expected one and its content bytes are ours.
bool SameBytesAsRightRead(const std::vector<Code>& ours, const std::vector<Code>& theirs, const std::string& want) {
  for (const Code& t : theirs) {
    if (t.data != want || t.bytes.empty()) continue;
    for (const Code& c : ours)
      if (c.data == t.bytes) return true;
  }
  return false;
}

Row PublicPdf417(Readers& readers, const fs::path& root) {
  Row row{"PDF417, public samples"};
  for (const char* set : {"pdf417-1", "pdf417-2", "pdf417-3"}) {
    for (const fs::path& path : ImagesIn(root / set)) {
      const std::string want = Expected(path);
      if (want.empty()) continue;
      const cv::Mat grey = LoadGrey(path);
      if (grey.empty()) continue;
      Image image(grey);
      ++row.items;
      if (AnyEquals(Timed([&] { return readers.Pdf417(image); }, row.ours.ms), want)) ++row.ours.read;
      else Missed(path.string());
      if (AnyEquals(Timed([&] { return Zxing(image.grey, true); }, row.zxing.ms), want)) ++row.zxing.read;
    }
  }
  // Structured Append groups: the images with one number prefix.
  std::map<std::string, std::vector<fs::path>> groups;
  for (const fs::path& path : ImagesIn(root / "pdf417-4")) groups[path.stem().string().substr(0, 2)].push_back(path);
  for (const auto& [prefix, paths] : groups) {
    const std::string want = Expected(root / "pdf417-4" / (prefix + ".png"));
    if (want.empty()) continue;
    ++row.items;
    std::vector<Code> ours, theirs;
    for (const fs::path& path : paths) {
      Image image(LoadGrey(path));
      for (const Code& c : Timed([&] { return readers.Pdf417(image); }, row.ours.ms)) ours.push_back(c);
      for (const Code& c : Timed([&] { return Zxing(image.grey, true); }, row.zxing.ms)) theirs.push_back(c);
    }
    const auto has = [&](const std::vector<std::string>& texts) {
      return std::find(texts.begin(), texts.end(), want) != texts.end();
    };
    if (has(MergedGroups(ours))) ++row.ours.read;
    else Missed("pdf417-4 group " + prefix);
    if (has(MergedGroups(theirs))) ++row.zxing.read;
  }
  return row;
}

// The seeded synthetic licence set: 5 module sizes x 9 conditions x 6 seeds.
struct Drawn {
  cv::Mat image;
  std::string payload;
  double px;
};

std::vector<Drawn> LicenceSet() {
  std::vector<Drawn> set;
  std::mt19937 rng(66);
  const double sizes[] = {1.0, 1.5, 2.0, 3.0, 4.5};
  const char* conditions[] = {"clean", "blur", "noise", "turned", "upside down", "skew", "perspective", "card", "jpeg"};
  for (double px : sizes) {
    for (const char* condition : conditions) {
      for (int k = 0; k < 6; ++k) {
        const std::string payload = drawing::licencePayload(rng);
        const drawing::ModuleRows rows = drawing::zintPdf417(TAVRIN_ZINT, payload, 3 + int(rng() % 3), 8 + int(rng() % 6));
        if (rows.rows.empty()) continue;
        drawing::DrawOptions o;
        o.pxPerModule = px;
        o.rowHeightModules = 3;
        o.seed = unsigned(rng());
        o.clutter = false;
        const std::string c = condition;
        if (c == "blur") o.blurSigma = 0.35 * px + 0.2;
        if (c == "noise") o.noiseSigma = 12;
        if (c == "turned") o.angleDegrees = 90;
        if (c == "upside down") o.angleDegrees = 180;
        if (c == "skew") o.angleDegrees = (k % 2 ? -1 : 1) * (10.0 + 5.0 * k);
        if (c == "perspective") o.perspective = 0.08;
        if (c == "card") o.clutter = true, o.unevenLight = 0.3, o.angleDegrees = 3.0 - k;
        if (c == "jpeg") o.jpegQuality = 60;
        const double w = rows.width() * px + 80, h = double(rows.rows.size()) * 3 * px + 80;
        const bool across = c == "turned";
        o.page = c == "card" ? cv::Size(int(w * 1.6), int(w * 1.0)) : across ? cv::Size(int(h * 1.5), int(w * 1.3))
                                                                           : cv::Size(int(w * 1.3), int(h * 1.6 + w * 0.5));
        const drawing::DrawnSymbol d = drawing::drawSymbol(rows, o);
        if (!d.fits) continue;
        set.push_back({d.image, payload, px});
      }
    }
  }
  return set;
}

Row SyntheticLicences(Readers& readers, int& onePxItems, int& onePxOurs, int& onePxZxing) {
  Row row{"PDF417, synthetic licences"};
  for (const Drawn& d : LicenceSet()) {
    Image image(d.image);
    ++row.items;
    const bool ours = AnyEquals(Timed([&] { return readers.Pdf417(image); }, row.ours.ms), d.payload);
    const bool theirs = AnyEquals(Timed([&] { return Zxing(image.grey, true); }, row.zxing.ms), d.payload);
    row.ours.read += ours;
    if (!ours) Missed("licence " + std::to_string(row.items) + " (" + std::to_string(d.px) + " px)");
    row.zxing.read += theirs;
    if (d.px == 1.0) ++onePxItems, onePxOurs += ours, onePxZxing += theirs;
  }
  return row;
}

Row RotationSweep(Readers& readers) {
  Row row{"PDF417, rotation sweep 0-270 degrees"};
  std::mt19937 rng(270);
  for (int angle = 0; angle <= 270; angle += 10) {
    for (int k = 0; k < 6; ++k) {
      const std::string text = drawing::randomText(rng, 60 + int(rng() % 80));
      const drawing::ModuleRows rows = drawing::zintPdf417(TAVRIN_ZINT, text, 3, 5 + int(rng() % 5));
      if (rows.rows.empty()) continue;
      drawing::DrawOptions o;
      o.pxPerModule = 2.0 + 0.5 * (k % 3);
      o.angleDegrees = angle;
      o.blurSigma = 0.5;
      o.noiseSigma = 4;
      o.clutter = false;
      o.seed = unsigned(rng());
      const double w = rows.width() * o.pxPerModule, h = double(rows.rows.size()) * 3 * o.pxPerModule;
      const int side = int(std::sqrt(w * w + h * h)) + 80;
      o.page = cv::Size(side, side);
      const drawing::DrawnSymbol d = drawing::drawSymbol(rows, o);
      if (!d.fits) continue;
      Image image(d.image);
      ++row.items;
      const bool ours = AnyEquals(Timed([&] { return readers.Pdf417(image); }, row.ours.ms), text);
      row.ours.read += ours;
      if (!ours) Missed("rotation " + std::to_string(angle) + " degrees, item " + std::to_string(row.items));
      row.zxing.read += AnyEquals(Timed([&] { return Zxing(image.grey, true); }, row.zxing.ms), text);
    }
  }
  return row;
}

// The 1D and 2D photographs through the front module (every reader), and the
// PDF417 module alone on the same pages, none of which holds a PDF417.
Row Photographs(Readers& readers, const std::vector<fs::path>& folders, Row& noPdf417, bool pdf417Only) {
  Row row{"1D and 2D photographs"};
  int strictOurs = 0, strictZxing = 0;
  for (const fs::path& folder : folders) {
    const bool none = folder.filename().string().rfind("falsepositives", 0) == 0;
    for (const fs::path& path : ImagesIn(folder)) {
      const std::string want = Expected(path);
      if (!none && want.empty()) continue;
      const cv::Mat grey = LoadGrey(path);
      if (grey.empty()) continue;
      Image image(grey);
      if (listResults) std::printf("%s\n", path.string().c_str());
      ++noPdf417.items;
      noPdf417.ours.falsePositives += !Timed([&] { return readers.Pdf417(image); }, noPdf417.ours.ms).empty();
      noPdf417.zxing.falsePositives += !Timed([&] { return Zxing(image.grey, true); }, noPdf417.zxing.ms).empty();
      if (pdf417Only) continue;
      ++row.items;
      const std::vector<Code> ours = Timed([&] { return readers.Front(image); }, row.ours.ms);
      const std::vector<Code> theirs = Timed([&] { return Zxing(image.grey, false); }, row.zxing.ms);
      if (none) {
        ++row.empty;
        for (const Code& c : ours)
          Missed("false positive on " + path.string() + ": type " + std::to_string(c.type) + " \"" + Printable(c.data) + "\"");
        row.ours.falsePositives += !ours.empty();
        row.zxing.falsePositives += !theirs.empty();
        continue;
      }
      strictOurs += AnyEquals(ours, want);
      strictZxing += AnyEquals(theirs, want);
      const bool read = AnySameContent(ours, want) || SameBytesAsRightRead(ours, theirs, want);
      if (!read) {
        std::string item = path.string() + (AnySameContent(theirs, want) ? " (ZXing-cpp reads it)" : "");
        for (const Code& c : ours) item += "\n    ours: type " + std::to_string(c.type) + " \"" + Printable(c.data) + "\"";
        Missed(item);
      }
      if (read) ++row.ours.read;
      else if (!ours.empty()) ++row.ours.wrong;
      if (AnySameContent(theirs, want)) ++row.zxing.read;
      else if (!theirs.empty()) ++row.zxing.wrong;
    }
  }
  row.note = "the texts byte for byte as the corpus writes them: ours " + std::to_string(strictOurs) + ", ZXing-cpp " +
             std::to_string(strictZxing);
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  // One core: no OpenCV worker threads beside the reading thread (ZXing-cpp
  // reads on the calling thread alone).
  cv::setNumThreads(0);
  const fs::path tests = fs::path(TAVRIN_TEST_DATA_DIR);
  const fs::path samples = argc > 1 && std::string(argv[1]) != "-" ? fs::path(argv[1]) : fs::path();
  const std::string only = argc > 2 ? argv[2] : "";
  listMisses = argc > 3 && std::string(argv[3]) == "misses";
  listResults = argc > 3 && std::string(argv[3]) == "results" && only != "image";
  listTimes = argc > 3 && std::string(argv[3]) == "times";
  auto runs = [&](const char* set) { return only.empty() || only == set; };
  const fs::path pdf417Root = samples.empty() ? tests / "pdf417-public" : samples / "pdf417-public";
  std::vector<fs::path> photoFolders;
  if (samples.empty()) {
    for (const char* f : {"codabar-1", "code128-1", "code39-1", "code93-1", "ean13-1", "ean8-1", "itf-1", "upca-1",
                          "upce-1", "falsepositives-1", "falsepositives-2"})
      photoFolders.push_back(tests / "barcodes1d" / f);
    for (const char* f : {"aztec-1", "datamatrix-1", "datamatrix-5", "microqrcode-1", "qrcode-1", "qrcode-3",
                          "falsepositives-1", "falsepositives-2"})
      photoFolders.push_back(tests / "barcodes2d" / "public" / f);
  } else {
    for (const auto& entry : fs::directory_iterator(samples / "barcodes-public"))
      if (entry.is_directory()) photoFolders.push_back(entry.path());
    std::sort(photoFolders.begin(), photoFolders.end());
  }

  Readers readers;
  if (only == "image") {
    // bench_barcode_road - image FILE...: what each reader makes of one image
    // (the PDF417 module alone, the front module, ZXing-cpp).
    for (int i = 3; i < argc; ++i) {
      const cv::Mat grey = LoadGrey(argv[i]);
      if (grey.empty()) continue;
      Image image(grey);
      std::printf("%s (%d x %d)\n", argv[i], grey.cols, grey.rows);
      for (const Code& c : readers.Pdf417(image))
        std::printf("  ours, PDF417 module: \"%s\" segment %d of file \"%s\"\n", Printable(c.data).c_str(), c.index,
                    c.fileId.c_str());
      for (const Code& c : readers.Front(image))
        std::printf("  ours: type %d \"%s\" at (%d, %d)-(%d, %d)\n", c.type, Printable(c.data).c_str(), c.place.left,
                    c.place.top, c.place.right, c.place.bottom);
      for (const Code& c : Zxing(image.grey, false))
        std::printf("  ZXing-cpp: \"%s\"\n", Printable(c.data).c_str());
    }
    return 0;
  }
  if (only == "pdf417image") {
    // bench_barcode_road - pdf417image FILE...: the PDF417 module alone on
    // each image (for a profiler).
    listResults = true;
    for (int i = 3; i < argc; ++i) {
      const cv::Mat grey = LoadGrey(argv[i]);
      if (grey.empty()) continue;
      Image image(grey);
      std::printf("%s (%d x %d)\n", argv[i], grey.cols, grey.rows);
      std::vector<double> ms;
      Timed([&] { return readers.Pdf417(image); }, ms);
      std::printf("  %.2f ms\n", ms.front());
    }
    return 0;
  }
  if (only == "readers") {
    // bench_barcode_road SAMPLES readers [each|PDF417|1D|2D]: each reader
    // module of the front module alone on the photographs (and the images
    // without a code), its median and total time (the faster of two reads of
    // each image); "each" lists every image's times, a reader's name runs it
    // alone (for a profiler).
    const std::string what = argc > 3 ? argv[3] : "";
    const std::pair<const char*, int> modules[] = {{"PDF417", 2201}, {"1D", 2251}, {"2D", 2271}};
    std::vector<double> ms[3], front;
    for (const fs::path& folder : photoFolders) {
      const bool none = folder.filename().string().rfind("falsepositives", 0) == 0;
      for (const fs::path& path : ImagesIn(folder)) {
        if (!none && Expected(path).empty()) continue;
        const cv::Mat grey = LoadGrey(path);
        if (grey.empty()) continue;
        Image image(grey);
        for (int m = 0; m < 3; ++m) {
          if (!what.empty() && what != "each" && what != modules[m].first) continue;
          Timed([&] {
            return m == 0 ? Readers::Read(*readers.pdf417, modules[m].second, image)
                   : m == 1 ? Readers::Read(*readers.reader1D, modules[m].second, image)
                            : Readers::Read(*readers.codes2D, modules[m].second, image);
          }, ms[m]);
          if (what == "each") std::printf("%s %s %.2f ms\n", path.string().c_str(), modules[m].first, ms[m].back());
        }
        if (what.empty() || what == "each") Timed([&] { return readers.Front(image); }, front);
      }
    }
    std::printf("| reader | images | median ms | total ms |\n|---|---|---|---|\n");
    const auto line = [](const char* name, const std::vector<double>& v) {
      double total = 0;
      for (double t : v) total += t;
      std::printf("| %s | %zu | %.2f | %.1f |\n", name, v.size(), Median(v), total);
    };
    for (int m = 0; m < 3; ++m) line(modules[m].first, ms[m]);
    line("front module", front);
    return 0;
  }
  std::vector<Row> rows;
  if (runs("public")) rows.push_back(PublicPdf417(readers, pdf417Root));
  if (runs("licences")) {
    int onePx = 0, onePxOurs = 0, onePxZxing = 0;
    rows.push_back(SyntheticLicences(readers, onePx, onePxOurs, onePxZxing));
    rows.back().note = "1 px modules: ours " + std::to_string(onePxOurs) + ", ZXing-cpp " +
                       std::to_string(onePxZxing) + " of " + std::to_string(onePx);
  }
  if (runs("rotations")) rows.push_back(RotationSweep(readers));
  if (runs("photographs") || only == "nopdf417") {
    Row noPdf417{"PDF417 module alone on pages without a PDF417"};
    Row photographs = Photographs(readers, photoFolders, noPdf417, only == "nopdf417");
    if (only != "nopdf417") rows.push_back(photographs);
    noPdf417.note = "a code reported counts as a false positive";
    rows.push_back(noPdf417);
  }
  Print(rows);
  return 0;
}
