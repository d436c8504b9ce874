// Print quality of every MRZ symbol: the symbol window is enlarged, the
// glyph templates are placed on it, and contrast, size, edge defects, voids
// and stains are judged against the norms of the print class.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorzel/formats/print_quality.h"
#include "quorzel/image_levels.h"

namespace quorzel {

namespace {

// The value TQSymbol::Place returns when its search throws. MeasureSymbol hands it on and
// EstimateSymbol reports it as -2.
constexpr int32_t kStopped = -1;

int32_t Trunc(double v) { return static_cast<int32_t>(std::trunc(v)); }
// In the default rounding mode a half goes to the even neighbour, so 2.5 gives 2, whereas Trunc(v
// + 0.5) gives 3. The two are not interchangeable.
int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
uint8_t Byte(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }

// Keeps the centres of the regions of a binary image (0 defect, 255 not);
// false as soon as a region is too large or two centres lie too close.
// With a debug name the image is saved after each region is filled.
bool JudgeRegions(GreyBitmap& img, int32_t a, int32_t b, int32_t m, const std::string& debug_name = {}) {
  int buffer_size = 0;
  // A failing library call here counts as no defect found, as it does in the callers.
  if (CallIpp(ipp::ippiFloodFillGetSize, img.size(), &buffer_size) != ippStsNoErr) return true;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(buffer_size, 1)));
  std::vector<std::pair<double, double>> centres;
  int32_t filled = 0;
  // Each fill turns at least one pixel to 255, so there cannot be more regions than pixels. The
  // bound ends the loop even if a fill changes nothing.
  for (int guard = 0; guard < img.width * img.height + 1; ++guard) {
    Ipp8u minimum = 255;
    int x = 0, y = 0;
    // The darkest pixel is the seed of the next region. Once the minimum is 255, no region is
    // left.
    if (CallIpp(ipp::ippiMinIndx_8u_C1R, static_cast<const Ipp8u*>(img.data()), img.stride, img.size(), &minimum, &x,
                &y) != ippStsNoErr ||
        minimum >= 255)
      break;
    IppiConnectedComp region{};
    // Filling with 255 erases the region, so the next search finds another one. With eight
    // neighbours, pixels that touch only at a corner belong to the same region.
    if (CallIpp(ipp::ippiFloodFill_8Con_8u_C1IR, img.data(), img.stride, img.size(), IppiPoint{x, y},
                static_cast<Ipp8u>(255), &region, buffer.data()) != ippStsNoErr)
      break;
    if (region.area <= 0) continue;
    if (!debug_name.empty())
      SaveQualityDebugImage(img, debug_name + "_Staint#_" + std::to_string(++filled) + "_ar-" +
                                     std::to_string(Round(region.area)) + ".bmp");
    const int32_t cw = region.rect.width, ch = region.rect.height;
    // A region fails when one side exceeds b and both sides are longer than one pixel. With b = 5,
    // a 6 by 2 region fails, while a 6 by 1 line does not.
    if ((cw > b || ch > b) && cw > 1 && ch > 1) return false;
    // Only regions longer than a on some side take part in the distance test. With a = 2, a 2 by 2
    // speck is ignored and a 3 by 1 line is kept.
    if (cw > a || ch > a) centres.emplace_back(region.rect.x + cw / 2, region.rect.y + ch / 2);
  }
  // Compares each pair once. A distance equal to m already fails: centres (10, 10) and (13, 14)
  // are 5 apart and fail for m = 5.
  for (size_t i = 0; i < centres.size(); ++i)
    for (size_t j = i + 1; j < centres.size(); ++j)
      if (m >= Round(std::hypot(centres[i].first - centres[j].first, centres[i].second - centres[j].second)))
        return false;
  return true;
}

// Outside the image everything reads as white, so glyph ink that hangs over the edge of the window
// counts as a void.
uint8_t PixelAt(const GreyBitmap& img, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return 255;
  return img.pixels[static_cast<size_t>(y) * static_cast<size_t>(img.stride) + static_cast<size_t>(x)];
}

}  // namespace

// Voids where the minimal glyph has ink. A debug name ("" for none) names
// the image of the voids.
int32_t CheckDefectsInsideMinGOS(const TQSymbol& t, const GreyBitmap& img, int32_t a, int32_t b, int32_t m,
                                 const std::string& debug_name) {
  // The copy of the glyph becomes the defect image: a pixel stays 0 only where the glyph has ink
  // and the thresholded symbol is white. Regions above a take part in the distance test, b is the
  // largest side allowed and m the least distance.
  GreyBitmap copy = t.MinGOS;
  int32_t counted = 0;
  for (int32_t y = 0; y < copy.height; ++y)
    for (int32_t x = 0; x < copy.width; ++x) {
      uint8_t& c = copy.pixels[static_cast<size_t>(y) * static_cast<size_t>(copy.stride) + static_cast<size_t>(x)];
      if (c != 0) continue;
      if (PixelAt(img, t.PosMinGOS.x + x, t.PosMinGOS.y + y) == 255)
        ++counted;
      else
        c = 255;
    }
  // One or two missing pixels pass without a look at their regions.
  if (counted < 3) return 1;
  if (!debug_name.empty()) SaveQualityDebugImage(copy, debug_name + ".bmp");
  // JudgeRegions seeds on whatever is darker than 255, so the values left below 255 are first
  // brought to 0.
  CallIpp(ipp::ippiThreshold_LTVal_8u_C1IR, copy.data(), copy.stride, copy.size(), static_cast<Ipp8u>(255),
          static_cast<Ipp8u>(0));
  return JudgeRegions(copy, a, b, m) ? 1 : 0;
}

// Ink outside the maximal glyph. A debug name ("" for none) names the image
// of the ink left and of each of its regions.
int32_t CheckDefectsOutsideMaxGOS(const TQSymbol& t, const GreyBitmap& img, int32_t a, int32_t b, int32_t m,
                                  const std::string& debug_name) {
  // Starts from the whole symbol and whitens what lies under the maximal glyph. Ink still left is
  // outside the allowed shape.
  GreyBitmap copy = img;
  for (int32_t y = 0; y < t.MaxGOS.height; ++y)
    for (int32_t x = 0; x < t.MaxGOS.width; ++x) {
      if (t.MaxGOS.pixels[static_cast<size_t>(y) * static_cast<size_t>(t.MaxGOS.stride) + static_cast<size_t>(x)] != 0)
        continue;
      // The glyph may reach past the window, so each target pixel is checked before it is written.
      const int32_t ix = t.PosMaxGOS.x + x, iy = t.PosMaxGOS.y + y;
      if (ix < copy.width && iy < copy.height && ix >= 0 && iy >= 0)
        copy.pixels[static_cast<size_t>(iy) * static_cast<size_t>(copy.stride) + static_cast<size_t>(ix)] = 255;
    }
  // Here b, otherwise a side length, serves as a pixel count: with b = 5, five stray pixels pass
  // at once and six go on to JudgeRegions.
  int count = 0;
  if (CallIpp(ipp::ippiCountInRange_8u_C1R, static_cast<const Ipp8u*>(copy.data()), copy.stride, copy.size(), &count,
              static_cast<Ipp8u>(0), static_cast<Ipp8u>(254)) != ippStsNoErr ||
      count <= b)
    return 1;
  if (!debug_name.empty()) SaveQualityDebugImage(copy, debug_name + "_MinusMaxGOS.bmp");
  // Copied only to get an image of the same size and stride; the threshold then overwrites its
  // pixels.
  GreyBitmap binary = copy;
  if (CallIpp(ipp::ippiThreshold_LTVal_8u_C1R, static_cast<const Ipp8u*>(copy.data()), copy.stride, binary.data(),
              binary.stride, copy.size(), static_cast<Ipp8u>(255), static_cast<Ipp8u>(0)) != ippStsNoErr)
    return 1;
  return JudgeRegions(binary, a, b, m, debug_name) ? 1 : 0;
}

// The height of the ink of a thresholded symbol against the bounds of its
// character; 1 passed, 0 failed with the error.
int32_t CheckSymbolSize(const GreyBitmap& img, double& error) {
  // Bounds depend on q.current, which EstimateSymbolsParams sets before each symbol. Digits and
  // the filler have their own, and other characters use those of letters.
  PrintQualityState& q = TestQuality();
  double lo = q.letter_min, hi = q.letter_max;
  if (q.current >= '0' && q.current <= '9') {
    lo = q.digit_min;
    hi = q.digit_max;
  } else if (q.current == '<') {
    lo = q.filler_min;
    hi = q.filler_max;
  }
  IppiRect box{};
  // When no box is delivered, the size counts as passed and error keeps its value.
  if (InkBoundingBox(img.data(), img.stride, IppiRect{0, 0, img.width, img.height}, 254, 1, &box,
                     Trunc(q.expected_width + 0.5), Trunc(hi + 0.5)) != 0)
    return 1;
  const double h = box.height;
  if (h >= lo && h <= hi) return 1;
  // The sign tells the direction: with bounds 20 to 25, a height of 27 gives 2 and a height of 18
  // gives -2. MeasureSymbol picks its second threshold by this sign.
  error = h > hi ? h - hi : h - lo;
  return 0;
}

namespace {

// Pixels brighter than level become 255 and the rest keep their grey value, so a higher level
// leaves more ink. dst is resized to fit, which lets the work images be reused for windows of
// different sizes.
int32_t Threshold(const GreyBitmap& src, GreyBitmap& dst, int32_t level) {
  dst.Resize(src.width, src.height);
  return CallIpp(ipp::ippiThreshold_GTVal_8u_C1R, src.data(), src.stride, dst.data(), dst.stride, src.size(),
                 Byte(level), static_cast<Ipp8u>(255));
}

// The measurement of one symbol into the module-wide per-symbol values;
// with a prefix the steps' images are saved under names that start with it.
int32_t MeasureSymbol(const uint8_t* bits, int32_t row_bytes, IppiSize size, IppiRect window, TQSymbol& t,
                      const std::string& prefix) {
  // Enlarges the window, places both glyphs, derives contrasts and three grey levels, then runs
  // the size, edge, void and stain checks. The results stay in the shared state. A nonzero return
  // means a step failed, and checks not yet reached keep the value 2.
  PrintQualityState& q = TestQuality();
  const bool debug = !prefix.empty();
  auto save = [&](const GreyBitmap& image, const std::string& suffix) {
    if (debug) SaveQualityDebugImage(image, prefix + suffix);
  };
  // The name of a defect check's debug images ("" without debugging).
  auto name = [&](const char* suffix) { return debug ? prefix + suffix : std::string(); };
  // 2 means not tested. Setting it first keeps an early return from showing the results of the
  // previous symbol.
  q.size_result = q.edge_result = q.emptiness_result = q.stain_result = 2;
  q.size_error = 0;
  GreyBitmap& big = q.work[0];
  big.Resize(2 * window.width, 2 * window.height);
  IppStatus st = CallIpp(ipp::ippiResize_8u_C1R, bits, size, row_bytes, window, big.data(), big.stride, big.size(),
                         2.0, 2.0, static_cast<int>(IPPI_INTER_CUBIC));
  // Reverses the order of the rows. Glyph positions and all later checks refer to this enlarged,
  // flipped image, not to the source.
  if (st == ippStsNoErr) st = CallIpp(ipp::ippiMirror_8u_C1IR, big.data(), big.stride, big.size(), ippAxsHorizontal);
  if (st != ippStsNoErr) return st;
  save(big, "_SYMBOL.bmp");

  q.Cd = q.Cl = q.PCS80 = q.Cm = 0;
  q.d = q.l = q.D = 0;
  q.mean = 0;
  q.L1 = q.L2 = q.L3 = 0;
  int32_t range = 0, dark = 0, bright = 0;
  if (const int32_t r = RectLevelRange(big.data(), big.stride, IppiRect{0, 0, big.width, big.height}, 5, &range, &dark,
                                       &bright);
      r != 0)
    return r;
  q.bg = bright;

  // The placements must precede the histogram and the defect checks, which address the image
  // through PosMinGOS and PosMaxGOS. The two glyphs are placed independently.
  if (const int32_t r = t.GetSymbolPosMinGOS_2(big.data(), big.stride, big.size()); r != 0) return r;
  if (const int32_t r = t.GetSymbolPosMaxGOS_2(big.data(), big.stride, big.size()); r != 0) return r;
  save(t.MinGOS, "_Min_GOS_" + std::to_string(t.PosMinGOS.x) + "_" + std::to_string(t.PosMinGOS.y) + ".bmp");
  save(t.MaxGOS, "_Max_GOS_" + std::to_string(t.PosMaxGOS.x) + "_" + std::to_string(t.PosMaxGOS.y) + ".bmp");

  // Counts the grey levels of image pixels under the ink of the minimal glyph, where print is
  // expected. Pixels beyond the window are left out of N as well.
  int32_t hist[256] = {};
  int32_t N = 0;
  for (int32_t y = 0; y < t.MinGOS.height; ++y)
    for (int32_t x = 0; x < t.MinGOS.width; ++x) {
      if (t.MinGOS.pixels[static_cast<size_t>(y) * static_cast<size_t>(t.MinGOS.stride) + static_cast<size_t>(x)] == 255)
        continue;
      const int32_t ix = t.PosMinGOS.x + x, iy = t.PosMinGOS.y + y;
      if (ix < 0 || iy < 0 || ix >= big.width || iy >= big.height) continue;
      ++hist[PixelAt(big, ix, iy)];
      ++N;
    }
  // Four percent of the pixels, so a few extreme ones do not decide the darkest and lightest ink
  // level: 500 pixels give 20. Below 25 pixels the quota is 0, and the scans stop at once at 0 and
  // 255.
  const int32_t quota = N / 25;
  int32_t run = 0;
  for (int32_t level = 0; level < 256; ++level) {
    run += hist[level];
    if (run >= quota) {
      q.d = level > 0 && level > quota ? level - 1 : level;
      break;
    }
  }
  run = 0;
  q.l = 255;
  for (int32_t level = 255; level >= 0; --level) {
    run += hist[level];
    if (run >= quota) {
      q.l = level < 255 && level > quota ? level + 1 : level;
      break;
    }
  }
  const double bg = q.bg;
  // Contrast relative to the background: with bg 200, a level of 50 gives 0.75. A background of 0
  // gives 0 rather than a division by zero.
  auto contrast = [&](double v) { return bg > 0 ? (bg - v) / bg : 0.0; };
  q.Cd = contrast(q.d);
  q.Cl = contrast(q.l);

  // The darkest 80 percent: 400 of 500 pixels. D ends one level below the one that reaches this
  // count, so reaching it at 90 gives 89, while the mean includes that level.
  const int32_t p = 4 * N / 5;
  int64_t count = 0, weighted = 0;
  q.D = 0;
  for (int32_t level = 0; level < 256; ++level) {
    count += hist[level];
    weighted += static_cast<int64_t>(level + 1) * hist[level];
    if (count >= p) break;
    q.D = level;
  }
  // The weights used level + 1, hence the subtraction. An empty histogram gives 0.
  q.mean = count > 0 ? static_cast<double>(weighted) / static_cast<double>(count) - 1.0 : 0.0;
  q.PCS80 = contrast(q.D);
  q.Cm = contrast(q.mean);

  // Example for class "Y" with bg 200, Cd 0.8, PCS80 0.6, Cl 0.4 and Cm 0.7: e is 0.4, kmid 0.35
  // and kst 0.28. That makes L1 130, L2 144 and L3 130.
  const double e = std::max(2 * q.PCS80 - q.Cd, q.Cl);
  const double kmid = std::max(q.Cm * q.KoefMiddle, q.KSPMiddleMin);
  const double kst = std::min(kmid, q.KoefStain * e);
  // Never below the mean ink level, so average ink still counts as ink in the edge test.
  q.L1 = std::max(Trunc(bg - kmid * bg + 0.5), Trunc(q.mean + 0.5));
  q.L2 = Trunc(bg - kst * bg + 0.5);
  q.L3 = Trunc(bg - q.KSPemptiness * bg + 0.5);
  // Only "CUSTOM" gets a second try with a shifted threshold after a failed check; the table
  // classes keep the first result.
  const bool custom = q.klass == "CUSTOM";

  // Size.
  GreyBitmap& sized = q.work[1];
  if ((st = Threshold(big, sized, q.L2)) != ippStsNoErr) return st;
  save(sized, "_SymbolSize.bmp");
  q.size_result = CheckSymbolSize(sized, q.size_error);
  if (custom && q.size_result == 0) {
    // A symbol that is too low gets a higher level, which adds ink, and one that is too high a
    // lower level. From L2 = 144 the step is 14, giving 158 or 130.
    const int32_t step = Round(0.1 * q.L2);
    const int32_t level = Byte(q.size_error < 0 ? q.L2 + step : q.L2 - step);
    if ((st = Threshold(big, sized, level)) != ippStsNoErr) return st;
    save(sized, q.size_error < 0 ? "_SymbolSize_Hi.bmp" : "_SymbolSize_Low.bmp");
    q.size_result = CheckSymbolSize(sized, q.size_error);
  }

  // Edge.
  if ((st = Threshold(big, sized, q.L1)) != ippStsNoErr) return st;
  save(sized, "_SymbolEdge.bmp");
  int32_t inside = CheckDefectsInsideMinGOS(t, sized, 2, q.max_edge, q.min_distance, name("_SymbolEdge_MinGOS_Err"));
  int32_t outside = CheckDefectsOutsideMaxGOS(t, sized, 2, q.max_edge, q.min_distance, name("_SymbolEdge_MaxGOS_Err"));
  if (custom && inside == 0) {
    // A quarter more, but not above L2: from 130 this would be 162 and is capped at 144.
    const int32_t level = std::min(q.L1 + Round(0.25 * q.L1), q.L2);
    // The void test below starts from L3, so it inherits the raised level. This is why the edge
    // test has to run before it.
    q.L3 = std::max(q.L3, level);
    if ((st = Threshold(big, sized, level)) != ippStsNoErr) return st;
    save(sized, "_SymbolEdge_HiPorog.bmp");
    inside = CheckDefectsInsideMinGOS(t, sized, 2, q.max_edge, q.min_distance, name("_SymbolEdge_HiPorog_MinGOS_Err"));
  }
  if (custom && outside == 0) {
    const int32_t level = std::min(q.L1 - Round(0.25 * q.L1), q.l);
    // Lowers the starting level of the stain test in the same way. The size test has already used
    // the old L2.
    q.L2 = std::min(q.L2, level);
    if ((st = Threshold(big, sized, level)) != ippStsNoErr) return st;
    save(sized, "_SymbolEdge_LowPorog.bmp");
    outside =
        CheckDefectsOutsideMaxGOS(t, sized, 2, q.max_edge, q.min_distance, name("_SymbolEdge_LowPorog_MaxGOS_Err"));
  }
  q.edge_result = inside == 1 && outside == 1 ? 1 : 0;

  // Voids.
  GreyBitmap& voids = q.work[2];
  if ((st = Threshold(big, voids, q.L3)) != ippStsNoErr) return st;
  save(voids, "_SymbolEmptines.bmp");
  // Same check as for the edge, but at L3 and with the limits for voids; regions count for the
  // distance test from half the largest size.
  q.emptiness_result =
      CheckDefectsInsideMinGOS(t, voids, q.max_void / 2, q.max_void, q.min_distance, name("_SymbolEmptiness_MinGOS_Err"));
  if (custom && q.emptiness_result == 0 && q.L3 < q.l) {
    // Raises the level by a quarter, but not past the lightest ink level q.l; without room below
    // q.l there is no second try.
    const int32_t level = std::min(q.l, q.L3 + Round(0.25 * q.L3));
    if ((st = Threshold(big, voids, level)) != ippStsNoErr) return st;
    save(voids, "_SymbolEmptiness_HiPorog.bmp");
    // A size that failed before gets another chance on this image, which was cut at the new level.
    if (q.size_result == 0) q.size_result = CheckSymbolSize(voids, q.size_error);
    q.emptiness_result = CheckDefectsInsideMinGOS(t, voids, q.max_void / 2, q.max_void, q.min_distance,
                                                  name("_SymbolEmptiness_HiPorog_MinGOS_Err"));
  }

  // Stains.
  GreyBitmap& stains = q.work[3];
  if ((st = Threshold(big, stains, q.L2)) != ippStsNoErr) return st;
  save(stains, "_SymbolStain.bmp");
  q.stain_result =
      CheckDefectsOutsideMaxGOS(t, stains, q.max_void / 2, q.max_void, q.min_distance, name("_SymbolStain_MaxGOS_Err"));
  if (custom && q.stain_result == 0 && q.d < q.L2) {
    // Lowers the level by a quarter, but not below the darkest ink level q.d: 144 becomes 108 when
    // q.d is 40.
    const int32_t level = std::max(q.L2 - Round(0.25 * q.L2), q.d);
    if ((st = Threshold(big, stains, level)) != ippStsNoErr) return st;
    save(stains, "_SymbolStain_LowPorog.bmp");
    q.stain_result = CheckDefectsOutsideMaxGOS(t, stains, q.max_void / 2, q.max_void, q.min_distance,
                                               name("_SymbolStain_LowPorog_MaxGOS_Err"));
  }
  return 0;
}

}  // namespace

// Returns 0 when the symbol was judged, -1 when there is no template for its character and -2 when
// the glyph search was stopped. q.current must already hold the character.
int32_t EstimateSymbol(const uint8_t* bits, int32_t row_bytes, IppiSize size, IppiRect window, TMRZQualitySymbol& s,
                       int32_t dpi, const std::string& prefix) {
  PrintQualityState& q = TestQuality();
  // Starting mark of each result: 1 passed, or 2 not tested when the symbol test is switched off.
  // A failed check replaces it with 0.
  const int32_t mark = q.symbols_on ? 1 : 2;
  s.EMPTINESS = s.EDGE = s.STAIN = s.CONTRAST_PRINT = s.CONTRAST_SYMBOL = s.SYMBOL_SIZE = mark;
  TQSymbol* t = FindQualityTemplate(q.templates, s.CharSymbol);
  if (!t) return -1;
  const int32_t measured = MeasureSymbol(bits, row_bytes, size, window, *t, prefix);
  s.SYMBOL_SIZE = q.size_result;
  if (q.size_result == 0) s.SizeErrorSymbolHeight = static_cast<float>(q.size_error * 25.4 / dpi);
  // Only font "I" has size norms: for the others the size is not tested.
  if (q.font != "I") {
    s.SYMBOL_SIZE = 2;
    s.SizeErrorSymbolHeight = 0;
  }
  s.EDGE = q.edge_result;
  s.EMPTINESS = q.emptiness_result;
  s.STAIN = q.stain_result;
  if (measured == kStopped) return -2;
  // The tests for zero come first so that the division is reached only with a positive Cl. With Cd
  // 0.8 and Cl 0.4 the ratio is 2.0, which fails class "Y" at 1.75.
  if (q.PCS80 <= 0 || q.Cl <= 0 || q.Cd / q.Cl > q.KIK) s.CONTRAST_SYMBOL = 0;
  // A PCS80 of 0.55 passes class "Y", which asks for 0.5, and fails class "X", which asks for 0.6.
  if (q.KSP80 > q.PCS80) s.CONTRAST_PRINT = 0;
  // Only a 0 spoils the symbol; a 2 does not. SYMBOL_PARAM is never set back to 1 here.
  for (int32_t r : {s.CONTRAST_PRINT, s.CONTRAST_SYMBOL, s.EMPTINESS, s.EDGE, s.STAIN, s.SYMBOL_SIZE})
    if (r == 0) s.SYMBOL_PARAM = 0;
  return 0;
}

// Builds a window around each symbol from its own box and its neighbours', measures it and passes
// failures up to the line and the document. Symbols must be ordered left to right. Missing input,
// or an empty first line, returns without touching the result.
void EstimateSymbolsParams(const uint8_t* bits, int32_t row_bytes, IppiSize size, TDocMRZTestQuality* result,
                           int32_t dpi) {
  if (!bits || !result || row_bytes < size.width || result->StrCount < 1 || result->Strings[0].SymbolsCount < 1) return;
  PrintQualityState& q = TestQuality();
  const int32_t WH = q.window_height, WW = q.window_width;
  const std::string session = MakeQualitySessionFolder();
  int32_t counted = 0;
  // Counts are cut to the capacity of the arrays before they are used as indexes.
  const int32_t lines = std::min(result->StrCount, TDocMRZTestQuality::kMaxStrings);
  for (int32_t li = 0; li < lines; ++li) {
    TMRZQualityString& line = result->Strings[li];
    const int32_t n = std::min(line.SymbolsCount, TMRZQualityString::kMaxSymbols);
    for (int32_t k = 0; k < n; ++k) {
      TMRZQualitySymbol& s = line.SymbolsEstimations[k];
      const TRect& box = s.SymbolBounds;
      IppiRect w{};
      // The norm window applies to the doubled image, so half of it is used here. A box from 100
      // to 120 with WH / 2 = 30 gives a height of 30 starting at 95, centred on the symbol.
      w.height = std::max(WH / 2, box.bottom - box.top);
      w.y = box.top - (w.height - (box.bottom - box.top)) / 2;
      // The first symbol has no left neighbour, so its window ends midway to the next one and
      // extends left. With box 50 to 64, the next at 68 and WW / 2 = 20, it starts at 46.
      if (k == 0) {
        const int32_t next_left = n > 1 ? line.SymbolsEstimations[1].SymbolBounds.left : box.right;
        w.width = WW / 2;
        w.x = (box.right + next_left) / 2 - WW / 2;
        // Such a window would cut into the symbol, so it is widened to start one pixel before the
        // box, with its right end unchanged: a start of 46 and a box at 44 give start 43 and width
        // 23.
        if (w.x >= box.left) {
          w.width = w.x + WW / 2 - box.left + 1;
          w.x = box.left - 1;
        }
      } else if (k == n - 1) {
        w.x = line.SymbolsEstimations[k - 1].SymbolBounds.right + 1;
        w.width = std::min(WW / 2, size.width - w.x);
      } else {
        // Spans the space between the neighbours: right edge 100 and left edge 130 give start 101
        // and width 28. If enough width remains, one pixel is trimmed from each side, giving 102
        // and 26.
        w.x = line.SymbolsEstimations[k - 1].SymbolBounds.right + 1;
        w.width = line.SymbolsEstimations[k + 1].SymbolBounds.left - w.x - 1;
        if (w.width - 2 >= WW / 2) {
          w.x += 1;
          w.width -= 2;
        }
      }
      // Keep the window inside the image.
      if (w.x < 0) {
        w.width += w.x;
        w.x = 0;
      }
      if (w.y < 0) {
        w.height += w.y;
        w.y = 0;
      }
      w.width = std::min(w.width, size.width - w.x);
      w.height = std::min(w.height, size.height - w.y);
      // A symbol with no usable window keeps the marks it had and is not counted.
      if (w.width <= 0 || w.height <= 0) continue;
      // Must be set before EstimateSymbol, because CheckSymbolSize chooses its bounds by it.
      q.current = s.CharSymbol;
      std::string prefix;
      if (!session.empty()) {
        // Line and symbol number from 1, the symbol two digits, a filler as "[".
        prefix = session + std::to_string(li + 1) + "_" + (k + 1 < 10 ? "0" : "") + std::to_string(k + 1) + "_" +
                 (s.CharSymbol == '<' ? '[' : s.CharSymbol);
      }
      if (EstimateSymbol(bits, row_bytes, size, w, s, dpi, prefix) != 0) continue;
      // L2 is reset to 0 before the levels are derived, so a nonzero value shows that the
      // measurement got that far.
      if (q.L2 != 0) ++counted;
      if (s.SYMBOL_PARAM == 0) line.SYMBOLS_PARAM = 0;
      if (s.CONTRAST_PRINT == 0) result->CONTRAST_PRINT = 0;
    }
    if (n > 0 && line.SYMBOLS_PARAM == 0) result->SYMBOLS_PARAM = 0;
  }
  // If not one symbol was measured, the marks would say nothing about the print, so the caller
  // gets an exception instead of a result.
  if (counted == 0) throw std::runtime_error("no MRZ symbol could be measured");
}

}  // namespace quorzel
