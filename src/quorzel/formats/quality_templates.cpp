// Glyph templates of the print-quality test and their template file.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "quorzel/debug_log.h"
#include "quorzel/formats/print_quality.h"
#include "quorzel/image_levels.h"
#include "quorzel/module_paths.h"

namespace quorzel {

// Rows are padded to a multiple of four bytes, so a width of 21 takes 24. Negative sizes become 0.
// Former pixels are lost and all are set to 0, the value of ink.
void GreyBitmap::Resize(int32_t w, int32_t h) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  stride = (width + 3) / 4 * 4;
  pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
}

TQSymbol::TQSymbol(char NameSymb) : Symbol(NameSymb) {
  SetSizeMinGOS(FSizeMinGOS);
  SetSizeMaxGOS(FSizeMaxGOS);
  SetSizeTmp(FSizeTmp);
}

// Glyph and inverse always change size together, because Invert and Place rely on equal
// dimensions. Both are blank afterwards and have to be filled again.
void TQSymbol::SetSizeMinGOS(IppiSize size) {
  FSizeMinGOS = size;
  MinGOS.Resize(size.width, size.height);
  MinGOS_Inv.Resize(size.width, size.height);
}

void TQSymbol::SetSizeMaxGOS(IppiSize size) {
  FSizeMaxGOS = size;
  MaxGOS.Resize(size.width, size.height);
  MaxGOS_Inv.Resize(size.width, size.height);
}

void TQSymbol::SetSizeTmp(IppiSize size) {
  FSizeTmp = size;
  tmpBmp.Resize(size.width, size.height);
}

// Tries each position of the glyph inside the image. The inverse is 255 where the glyph has ink,
// so the AND keeps only image pixels under ink, and the smallest sum marks the darkest fit: greys
// 30 and 40 give 70, two paper pixels of 200 give 400.
int32_t TQSymbol::Place(const GreyBitmap& inverse, IppiSize glyph, const uint8_t* pSrc, int32_t srcStep,
                        IppiSize srcSize, IppiPoint& pos) {
  if (srcSize.width < glyph.width || srcSize.height < glyph.height) return 0;
  try {
    SetSizeTmp(glyph);
    double best = 999999999.0;
    IppiPoint at{0, 0};
    for (int32_t i = 0; i <= srcSize.height - glyph.height; ++i)
      for (int32_t j = 0; j <= srcSize.width - glyph.width; ++j) {
        if (CallIpp(ipp::ippiAnd_8u_C1R, inverse.data(), inverse.stride, pSrc + i * srcStep + j, srcStep,
                    tmpBmp.data(), tmpBmp.stride, glyph) != ippStsNoErr)
          continue;
        double sum = 0;
        if (CallIpp(ipp::ippiSum_8u_C1R, static_cast<const Ipp8u*>(tmpBmp.data()), tmpBmp.stride, glyph, &sum) !=
            ippStsNoErr)
          continue;
        // Strictly less, so among equal sums the topmost and then leftmost position wins.
        if (sum < best) {
          best = sum;
          at = IppiPoint{j, i};
        }
      }
    pos = at;
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t TQSymbol::GetSymbolPosMinGOS_2(const uint8_t* pSrc, int32_t srcStep, IppiSize srcSize) {
  return Place(MinGOS_Inv, FSizeMinGOS, pSrc, srcStep, srcSize, PosMinGOS);
}

int32_t TQSymbol::GetSymbolPosMaxGOS_2(const uint8_t* pSrc, int32_t srcStep, IppiSize srcSize) {
  return Place(MaxGOS_Inv, FSizeMaxGOS, pSrc, srcStep, srcSize, PosMaxGOS);
}

void FreeQualityTemplates(QualityTemplateList& list) { list.clear(); }

// The list keeps ownership, so the pointer is good only until the list is cleared or loaded again.
// Null means that no template has this name.
TQSymbol* FindQualityTemplate(const QualityTemplateList& list, char c) {
  for (const auto& [name, symbol] : list)
    if (name.size() == 1 && name[0] == c) return symbol.get();
  return nullptr;
}

namespace {

// Lets File close the handle on each of the early returns in LoadQualityTemplates.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Puts the value together from the lowest byte up, whatever the byte order of the machine: bytes
// 44, 1, 0, 0 give 300. A short read leaves v unchanged.
bool ReadInt32(std::FILE* f, int32_t& v) {
  uint8_t b[4];
  if (std::fread(b, 1, 4, f) != 4) return false;
  v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return true;
}

// Size and rows of one glyph; false when the file ends inside it.
bool ReadGlyph(std::FILE* f, TQSymbol& t, bool maximal) {
  // The height comes before the width in the file. Both are checked before they size any memory.
  int32_t h = 0, w = 0;
  if (!ReadInt32(f, h) || !ReadInt32(f, w) || h < 0 || w < 0 || h > 4096 || w > 4096) return false;
  maximal ? t.SetSizeMaxGOS(IppiSize{w, h}) : t.SetSizeMinGOS(IppiSize{w, h});
  GreyBitmap& b = maximal ? t.MaxGOS : t.MinGOS;
  // Reads whole padded rows, so the file must hold them that way: a glyph 21 wide and 30 high
  // takes 24 * 30 = 720 bytes.
  return std::fread(b.data(), 1, b.pixels.size(), f) == b.pixels.size();
}

bool Invert(const GreyBitmap& src, GreyBitmap& dst) {
  // An empty glyph has nothing to invert and counts as done; IPP would report an error for a zero
  // size.
  if (src.width == 0 || src.height == 0) return true;
  return CallIpp(ipp::ippiNot_8u_C1R, src.data(), src.stride, dst.data(), dst.stride, src.size()) == ippStsNoErr;
}

}  // namespace

// Returns 0 only if all announced glyphs were loaded. A missing file leaves the old list alone,
// but later failures come after it was cleared and may leave part of the new one, so callers must
// check the result.
int32_t LoadQualityTemplates(QualityTemplateList& list, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return -1;
  FreeQualityTemplates(list);
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return -2;
  char head[5];
  if (std::fread(head, 1, 5, f.get()) != 5 || std::memcmp(head, "OCR-B", 5) != 0) return -3;
  int32_t scale = 0, count = 0;
  // The norms are scaled with the same constant, so glyphs of another scale could not be compared
  // with them.
  if (!ReadInt32(f.get(), scale) || scale != kTemplateScale) return -4;
  if (!ReadInt32(f.get(), count)) return -10;
  for (int32_t n = 0; n < count; ++n) {
    const int c = std::fgetc(f.get());
    // strchr also finds the closing zero of the alphabet, so a zero byte has to be refused
    // separately.
    if (c == EOF || c == 0 || !std::strchr(kMrzTemplateAlphabet, c)) return -5;
    auto t = std::make_unique<TQSymbol>(static_cast<char>(c));
    if (!ReadGlyph(f.get(), *t, true) || !ReadGlyph(f.get(), *t, false)) return -6;
    // A glyph that cannot be inverted is skipped, not fatal at this point, but the count below
    // then differs and the load ends with -10.
    if (!Invert(t->MaxGOS, t->MaxGOS_Inv) || !Invert(t->MinGOS, t->MinGOS_Inv)) continue;
    list.emplace_back(std::string(1, static_cast<char>(c)), std::move(t));
  }
  return static_cast<int32_t>(list.size()) == count ? 0 : -10;
}

// Tries the module's own folder and then the product path, as the options do. InitTestQuality sets
// ready only if this succeeds.
bool LoadTestOcrB() {
  std::string path = OwnFolderFile(kTemplatesFileName);
  LogDebugMessage("Load " + path);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    path = GetProductModuleFullPath(kTemplatesFileName);
    LogDebugMessage("Load " + path);
  }
  const int32_t r = LoadQualityTemplates(TestQuality().templates, path);
  LogDebugMessage((r != 0 ? "Error Load " : "Succesfull Load ") + path);
  return r == 0;
}

}  // namespace quorzel
