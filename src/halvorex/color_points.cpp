// Records, point lists, stored data, distances, nearest points and the
// tolerance table of the colour-point classifier.
#include "halvorex/color_points.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace halvorex {

namespace {

// nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5 gives
// 4. A cast after adding 0.5 would give 3 for the first.
inline int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
// Hue runs on a circle of 256 steps, so the shorter way round counts: 250 and 5 differ by 245 one
// way and 11 the other, and the answer is 11. The largest possible result is 128.
inline int HueDiff(int a, int b) {
  int d = std::abs(a - b);
  return std::min(d, 256 - d);
}

// Channel differences of two colours: plain for RGB, on the hue circle for
// the first channel of HLS.
inline void Diffs(bool hls, int a1, int a2, int a3, int b1, int b2, int b3, int d[3]) {
  d[0] = hls ? HueDiff(a1, b1) : std::abs(a1 - b1);
  d[1] = std::abs(a2 - b2);
  d[2] = std::abs(a3 - b3);
}

// The values are those of the DistanceType field: kE is the plain mean of the three channel
// differences (no squares or roots), kMax the largest, kMean2Max the mean of the two largest.
// ValidKind has to accept the same range.
enum Kind { kE = 0, kMax = 1, kMean2Max = 2 };

// The 8-bit family: weighted channel values in double precision; with
// `single` each weighted value is first rounded to a float (Mean2Max with
// coefficients).
float Combine(int kind, double w0, double w1, double w2, bool single) {
  // Rounding the three products before the sum can change the last bit of the result compared with
  // rounding once at the end, so moving these casts can shift a distance that sits right on a
  // threshold.
  if (single) {
    w0 = static_cast<float>(w0);
    w1 = static_cast<float>(w1);
    w2 = static_cast<float>(w2);
  }
  // Weighted differences of 10, 20 and 60 give 30 for kE, 60 for kMax and (90 - 10) / 2 = 40 for
  // kMean2Max. A value that is no known kind would land in the default branch, which is why the
  // searches and tables test ValidKind first.
  switch (kind) {
    case kE:
      return static_cast<float>((w0 + w1 + w2) / 3.0);
    case kMax:
      return static_cast<float>(std::max({w0, w1, w2}));
    default:
      return static_cast<float>((w0 + w1 + w2 - std::min({w0, w1, w2})) / 2.0);
  }
}

// The integer family with the divisor of the weighting (1, 100, 10000).
int32_t Combine32(int kind, int64_t w0, int64_t w1, int64_t w2, int64_t unit) {
  // The sum is divided once at the end, so the fraction is lost a single time: 10, 20 and 61 with
  // unit 1 give 91 / 3 = 30. The 64-bit operands leave room for a difference multiplied by two
  // coefficients before the division.
  switch (kind) {
    case kE:
      return static_cast<int32_t>((w0 + w1 + w2) / (3 * unit));
    case kMax:
      return static_cast<int32_t>(std::max({w0, w1, w2}) / unit);
    default:
      return static_cast<int32_t>((w0 + w1 + w2 - std::min({w0, w1, w2})) / (2 * unit));
  }
}

// The plain form gives each channel the weight 1 and looks at neither coefficients nor validity
// flags.
float Dist8(int kind, bool hls, int a1, int a2, int a3, int b1, int b2, int b3) {
  int d[3];
  Diffs(hls, a1, a2, a3, b1, b2, b3, d);
  return Combine(kind, d[0], d[1], d[2], false);
}
// The coefficients come in as doubles, so a caller with two sets can multiply them without a float
// rounding in between. The float rounding of the single products is switched on for kMean2Max
// alone.
float Dist8K(int kind, bool hls, int a1, int a2, int a3, int b1, int b2, int b3, double k0, double k1, double k2) {
  int d[3];
  Diffs(hls, a1, a2, a3, b1, b2, b3, d);
  return Combine(kind, d[0] * k0, d[1] * k1, d[2] * k2, kind == kMean2Max);
}
int32_t Dist32(int kind, bool hls, int a1, int a2, int a3, int b1, int b2, int b3) {
  int d[3];
  Diffs(hls, a1, a2, a3, b1, b2, b3, d);
  return Combine32(kind, d[0], d[1], d[2], 1);
}
// The divisor `unit` has to match the scale of the coefficients: 100 for one set in hundredths,
// 10000 for the product of two sets. A difference of 30 in one channel with both sets at 100 gives
// 300000 / 30000 = 10, the same as the unweighted form.
int32_t Dist32K(int kind, bool hls, int a1, int a2, int a3, int b1, int b2, int b3, int64_t k0, int64_t k1,
                int64_t k2, int64_t unit) {
  int d[3];
  Diffs(hls, a1, a2, a3, b1, b2, b3, d);
  return Combine32(kind, k0 * d[0], k1 * d[1], k2 * d[2], unit);
}

// The cast to an index or case happens without further tests later on, so a new kind needs this
// range, the enum and both Combine functions changed together.
inline bool ValidKind(int32_t kind) { return kind >= 0 && kind <= 2; }
// The limit is the list length kMaxPoints, not an 8-bit range; a negative count becomes 0.
inline int Clamp8(int32_t n) { return std::clamp<int32_t>(n, 0, kMaxPoints); }

// Colour of a point in the structure's space.
template <class P>
void PointColour(const P& p, bool hls, int c[3]) {
  // The HLS order is H, L, S with hue first, because Diffs applies the circular difference to the
  // first channel.
  if (hls) {
    c[0] = p.H, c[1] = p.L, c[2] = p.S;
  } else {
    c[0] = p.R, c[1] = p.G, c[2] = p.B;
  }
}
template <class P, class K>
void PointKoefs(const P& p, bool hls, K k[3]) {
  // The order has to be the same as in PointColour, since weight and difference are paired by
  // position.
  if (hls) {
    k[0] = p.kH, k[1] = p.kL, k[2] = p.kS;
  } else {
    k[0] = p.kR, k[1] = p.kG, k[2] = p.kB;
  }
}
template <class P>
bool PointValid(const P& p, bool hls) {
  // The two colour spaces have separate flags, so a point can take part in a search in one space
  // and be skipped in the other.
  return hls ? p.HLSisValidity != 0 : p.RGBisValidity != 0;
}

// Setting RGB recomputes H, L and S in the same step, so a later change of ColorSpaceType finds
// both descriptions of the colour in agreement.
void SetRGB(TPointInf& p, uint8_t r, uint8_t g, uint8_t b) {
  p.R = r, p.G = g, p.B = b;
  RGBToHLS_8u(r, g, b, p.H, p.L, p.S);
}
// The neutral weight is 1.0 in the 8-bit family and 100 in the integer family, whose distances
// divide by 100 for each set of coefficients. Mixing the two scales changes a distance a
// hundredfold.
void SetKoefsOne(TPointInf& p) { p.kR = p.kG = p.kB = p.kH = p.kL = p.kS = 1.0f; }
void SetKoefs100(TPointInf_32s& p) { p.kR = p.kG = p.kB = p.kH = p.kL = p.kS = 100; }

// memcpy is needed because the integers after the first point are not aligned to four bytes: the
// coordinates of point 0 start at 28 + 6 = 34. The bytes are stored in the order of the machine.
void PutInt(uint8_t* at, int32_t v) { std::memcpy(at, &v, 4); }
int32_t GetInt(const uint8_t* at) {
  int32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// The header is seven 4-byte integers; a point is six channel bytes and two 4-byte coordinates.
// Coefficients, bounds and validity flags are not part of the stored form, so reading leaves those
// of the slots as they were.
constexpr uint32_t kHeaderBytes = 28;
constexpr uint32_t kPointBytes = 14;
uint32_t StreamLength(int32_t n, int32_t m) {
  // Two foreground and three background points take 28 + 28 + 42 + 24 = 122 bytes, the last term
  // being one float for each pair. GetDataSize repeats this formula and has to change with it.
  return kHeaderBytes + kPointBytes * n + kPointBytes * m + 4 * n * m;
}

// This pointer owns the shared instance; ForeAndBackGroundPoints hands out the bare address, which
// is null before InitColorFilter and after FreeColorFilter.
std::unique_ptr<TForeAndBackGroundPoints> g_points;
bool g_color_filter_init = false;

}  // namespace

// ---- colour functions ----

uint32_t PackRGB(uint32_t a, uint32_t b, uint32_t c) { return (a & 255) | (b & 255) << 8 | (c & 255) << 16; }

// The lowest byte is the first argument of PackRGB, so red sits in the low byte wherever a packed
// colour is taken apart here, including the parameters called bgr.
void UnpackRGB(uint32_t colour, uint8_t& low, uint8_t& middle, uint8_t& high) {
  low = colour & 255;
  middle = (colour >> 8) & 255;
  high = (colour >> 16) & 255;
}

// The channels are separated before subtracting; a difference of the packed numbers would borrow
// from the neighbouring channel whenever one byte of c1 is below that of c2.
uint32_t AbsDiffRGB(uint32_t c1, uint32_t c2) {
  uint8_t a[3], b[3];
  UnpackRGB(c1, a[0], a[1], a[2]);
  UnpackRGB(c2, b[0], b[1], b[2]);
  return PackRGB(std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2]));
}

// L is the middle of the largest and smallest channel, and S is their plain difference, not scaled
// by the lightness. Hue uses the whole byte: pure red gives 0, pure green 85, pure blue 170.
void RGBToHLS_8u(uint8_t r, uint8_t g, uint8_t b, uint8_t& h, uint8_t& l, uint8_t& s) {
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const int d = mx - mn;
  l = static_cast<uint8_t>((mx + mn) / 2);
  s = static_cast<uint8_t>(d);
  // A grey has no hue; it gets 0, the same value as red, and the early return also avoids dividing
  // by zero.
  if (d == 0) {
    h = 0;
    return;
  }
  int t;
  // Hue is computed at double scale, with 170 and 340 as the offsets of green and blue, and halved
  // below. On a tie red is tested before green and green before blue, so yellow is worked out from
  // red: 85 * 255 / 255 = 85, halved to 42.
  if (r == mx)
    t = 85 * (g - b) / d;
  else if (g == mx)
    t = 85 * (b - r) / d + 170;
  else
    t = 85 * (r - g) / d + 340;
  int hue = t / 2;
  // Only the red branch can go negative, when blue exceeds green. For (255, 0, 128) t is -42, its
  // half -21, and the hue 235, just before red on the circle.
  if (hue < 0) hue += 256;
  h = static_cast<uint8_t>(hue);
}

// This and the two functions below are free functions; the member forms with two coefficient sets,
// generated further down, leave out exactly these three. The products are formed in double, before
// the float result is rounded.
float getRGBdistanceE_KoefKoef(uint8_t r1, uint8_t g1, uint8_t b1, uint8_t r2, uint8_t g2, uint8_t b2, float kr1,
                               float kg1, float kb1, float kr2, float kg2, float kb2) {
  return Dist8K(kE, false, r1, g1, b1, r2, g2, b2, double(kr1) * kr2, double(kg1) * kg2, double(kb1) * kb2);
}
int32_t getRGBdistanceE_KoefKoef_32s(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2,
                                     int32_t kr1, int32_t kg1, int32_t kb1, int32_t kr2, int32_t kg2, int32_t kb2) {
  // Both coefficient sets are in hundredths, so their product carries a factor of 10000 that the
  // last argument takes out again. The cast comes before the multiplication so that the product
  // itself is 64-bit.
  return Dist32K(kE, false, r1, g1, b1, r2, g2, b2, int64_t(kr1) * kr2, int64_t(kg1) * kg2, int64_t(kb1) * kb2,
                 10000);
}
int32_t getHLSdistanceE_KoefKoef_32s(int32_t h1, int32_t l1, int32_t s1, int32_t h2, int32_t l2, int32_t s2,
                                     int32_t kh1, int32_t kl1, int32_t ks1, int32_t kh2, int32_t kl2, int32_t ks2) {
  return Dist32K(kE, true, h1, l1, s1, h2, l2, s2, int64_t(kh1) * kh2, int64_t(kl1) * kl2, int64_t(ks1) * ks2,
                 10000);
}

// ---- object, counters ----

TForeAndBackGroundPoints::TForeAndBackGroundPoints() {
  // A new object counts in the integer structure until ProcessIsInteger is changed; InitFromStruct
  // switches it to the 8-bit one.
  IsInit = true;
  ProcessIsInteger = true;
  PointsInfo.dataSize = 7;
  PointsInfo32s.dataSize = 7;
}

TForeAndBackGroundPoints::~TForeAndBackGroundPoints() { IsInit = false; }

// The flag selects the counter, while each add, update and search method selects its list by its
// own name. The flag therefore has to fit the family in use: with it set, AddNewFGPoint stores
// into the 8-bit list but advances the counter of the integer structure.
int32_t& TForeAndBackGroundPoints::fgRef() { return ProcessIsInteger ? PointsInfo32s.fg_Count : PointsInfo.fg_Count; }
int32_t& TForeAndBackGroundPoints::bgRef() { return ProcessIsInteger ? PointsInfo32s.bg_Count : PointsInfo.bg_Count; }
int32_t TForeAndBackGroundPoints::fgCount() const {
  // Callers can write the counters directly through the structure, so reading clamps them to the
  // list length; the loops and index checks that use fgCount and bgCount stay within the arrays.
  return Clamp8(ProcessIsInteger ? PointsInfo32s.fg_Count : PointsInfo.fg_Count);
}
int32_t TForeAndBackGroundPoints::bgCount() const {
  return Clamp8(ProcessIsInteger ? PointsInfo32s.bg_Count : PointsInfo.bg_Count);
}
void TForeAndBackGroundPoints::set_fgCount(int32_t n) { fgRef() = Clamp8(n); }
void TForeAndBackGroundPoints::set_bgCount(int32_t n) { bgRef() = Clamp8(n); }

// ---- adding and changing points ----

namespace {
// The slot a new point goes to: the count, or the last slot of a full list.
int32_t NewSlot(int32_t& count) {
  // The count is repaired in place before use. For a full list it is lowered by one, so the new
  // point replaces the last one and the caller's ++n brings the count back to kMaxPoints. A caller
  // that takes a slot must always do that increment.
  count = Clamp8(count);
  if (count == kMaxPoints) count = kMaxPoints - 1;
  return count;
}
// The slot an update addresses; -1 for none.
int32_t UpdateSlot(int32_t count, int32_t index) {
  // An index past the end addresses the last point: with three points, index 7 changes slot 2. A
  // negative index or an empty list changes nothing.
  if (count <= 0 || index < 0) return -1;
  return std::min(index, count - 1);
}
}  // namespace

// Returns the index of the stored point, which is kMaxPoints - 1 each time once the list is full.
// The validity flags stay as the slot had them, whereas AddNewFGPointRGB sets both; the
// coefficient searches depend on them.
int32_t TForeAndBackGroundPoints::AddNewFGPoint(uint32_t bgr, const POINT& coord) {
  int32_t& n = fgRef();
  TPointInf& p = PointsInfo.fgList[NewSlot(n)];
  // The low byte goes in as red, the order PackRGB produces, whatever the parameter name suggests.
  SetRGB(p, bgr & 255, (bgr >> 8) & 255, (bgr >> 16) & 255);
  p.Coord = coord;
  SetKoefsOne(p);
  ++n;
  return n - 1;
}
int32_t TForeAndBackGroundPoints::AddNewBGPoint(uint32_t bgr, const POINT& coord) {
  int32_t& n = bgRef();
  TPointInf& p = PointsInfo.bgList[NewSlot(n)];
  SetRGB(p, bgr & 255, (bgr >> 8) & 255, (bgr >> 16) & 255);
  p.Coord = coord;
  SetKoefsOne(p);
  ++n;
  return n - 1;
}
void TForeAndBackGroundPoints::AddNewFGPointRGB(uint8_t r, uint8_t g, uint8_t b, const POINT& coord) {
  int32_t& n = fgRef();
  TPointInf& p = PointsInfo.fgList[NewSlot(n)];
  SetRGB(p, r, g, b);
  p.Coord = coord;
  SetKoefsOne(p);
  // Both flags are set because SetRGB has just filled both colour spaces; the coefficient searches
  // skip a point whose flag is 0.
  p.RGBisValidity = p.HLSisValidity = 1;
  ++n;
}
void TForeAndBackGroundPoints::AddNewBGPointRGB(uint8_t r, uint8_t g, uint8_t b, const POINT& coord) {
  int32_t& n = bgRef();
  TPointInf& p = PointsInfo.bgList[NewSlot(n)];
  SetRGB(p, r, g, b);
  p.Coord = coord;
  SetKoefsOne(p);
  p.RGBisValidity = p.HLSisValidity = 1;
  ++n;
}

namespace {
// The integer counterpart of SetRGB plus SetKoefsOne: channels widened to 32 bits, weights at 100,
// both spaces marked valid. The bounds and channel tolerances are left alone; FillPointInf_32s
// adds them.
void Fill32(TPointInf_32s& p, uint8_t r, uint8_t g, uint8_t b, const POINT& coord) {
  uint8_t h, l, s;
  RGBToHLS_8u(r, g, b, h, l, s);
  p.R = r, p.G = g, p.B = b, p.H = h, p.L = l, p.S = s;
  SetKoefs100(p);
  p.Coord = coord;
  p.RGBisValidity = p.HLSisValidity = 1;
}
}  // namespace

void TForeAndBackGroundPoints::AddNewFGPointRGB_32s(uint8_t r, uint8_t g, uint8_t b, const POINT& coord) {
  int32_t& n = fgRef();
  Fill32(PointsInfo32s.fgList[NewSlot(n)], r, g, b, coord);
  ++n;
}
void TForeAndBackGroundPoints::AddNewBGPointRGB_32s(uint8_t r, uint8_t g, uint8_t b, const POINT& coord) {
  int32_t& n = bgRef();
  Fill32(PointsInfo32s.bgList[NewSlot(n)], r, g, b, coord);
  ++n;
}

// The two bounds are packed colours. Each channel's tolerance is three quarters of the distance
// between them: a white bound of 220 and a black bound of 60 differ by 160 and give 120.
// n_GetCanalsDistance measures against these tolerances instead of the structure's common one.
void TForeAndBackGroundPoints::FillPointInf_32s(uint8_t r, uint8_t g, uint8_t b, int32_t BoundW, int32_t BoundBl,
                                                const POINT& coord, TPointInf_32s& point) {
  Fill32(point, r, g, b, coord);
  point.WhiteBound = BoundW;
  point.BlackBound = BoundBl;
  // The spread is kept packed as well, one byte a channel; the tolerances below are taken from it
  // and would need recomputing if a bound changed.
  point.CanalsDD = static_cast<int32_t>(AbsDiffRGB(BoundW, BoundBl));
  uint8_t dr, dg, db;
  UnpackRGB(point.CanalsDD, dr, dg, db);
  point.TolerR = dr * 3 / 4;
  point.TolerG = dg * 3 / 4;
  point.TolerB = db * 3 / 4;
}

void TForeAndBackGroundPoints::AddNewFGPointRGB_Ext_32s(uint8_t r, uint8_t g, uint8_t b, int32_t BoundW,
                                                        int32_t BoundBl, const POINT& coord) {
  int32_t& n = fgRef();
  FillPointInf_32s(r, g, b, BoundW, BoundBl, coord, PointsInfo32s.fgList[NewSlot(n)]);
  ++n;
}
void TForeAndBackGroundPoints::AddNewBGPointRGB_Ext_32s(uint8_t r, uint8_t g, uint8_t b, int32_t BoundW,
                                                        int32_t BoundBl, const POINT& coord) {
  int32_t& n = bgRef();
  FillPointInf_32s(r, g, b, BoundW, BoundBl, coord, PointsInfo32s.bgList[NewSlot(n)]);
  ++n;
}

void TForeAndBackGroundPoints::AssignNewFGPoint(const TPointInf* ptrPoint) {
  // The null test has to come before NewSlot, which already lowers the count of a full list;
  // leaving after it would lose the last point.
  if (!ptrPoint) return;
  int32_t& n = fgRef();
  // The whole record is copied, so coefficients, bounds and validity flags come from the caller,
  // unlike the methods that build a point from a colour and reset its weights.
  PointsInfo.fgList[NewSlot(n)] = *ptrPoint;
  ++n;
}
void TForeAndBackGroundPoints::AssignNewBGPoint(const TPointInf* ptrPoint) {
  if (!ptrPoint) return;
  int32_t& n = bgRef();
  PointsInfo.bgList[NewSlot(n)] = *ptrPoint;
  ++n;
}
void TForeAndBackGroundPoints::AssignNewFGPoint_32s(const TPointInf_32s* ptrPoint) {
  if (!ptrPoint) return;
  int32_t& n = fgRef();
  PointsInfo32s.fgList[NewSlot(n)] = *ptrPoint;
  ++n;
}
void TForeAndBackGroundPoints::AssignNewBGPoint_32s(const TPointInf_32s* ptrPoint) {
  if (!ptrPoint) return;
  int32_t& n = bgRef();
  PointsInfo32s.bgList[NewSlot(n)] = *ptrPoint;
  ++n;
}

void TForeAndBackGroundPoints::UpDateAssignFGPoint(const TPointInf* ptrPoint, int32_t Index) {
  // The index is resolved against the active counter, so an update of the 8-bit list needs
  // ProcessIsInteger to be false, as the add methods do.
  int32_t i = UpdateSlot(fgCount(), Index);
  if (i >= 0 && ptrPoint) PointsInfo.fgList[i] = *ptrPoint;
}
void TForeAndBackGroundPoints::UpDateAssignBGPoint(const TPointInf* ptrPoint, int32_t Index) {
  int32_t i = UpdateSlot(bgCount(), Index);
  if (i >= 0 && ptrPoint) PointsInfo.bgList[i] = *ptrPoint;
}
void TForeAndBackGroundPoints::UpDateFGPoint(uint32_t bgr, int32_t Index, const POINT& coord) {
  UpDateFGPointRGB(bgr & 255, (bgr >> 8) & 255, (bgr >> 16) & 255, Index, coord);
}
void TForeAndBackGroundPoints::UpDateBGPoint(uint32_t bgr, int32_t Index, const POINT& coord) {
  UpDateBGPointRGB(bgr & 255, (bgr >> 8) & 255, (bgr >> 16) & 255, Index, coord);
}
void TForeAndBackGroundPoints::UpDateFGPointRGB(uint8_t r, uint8_t g, uint8_t b, int32_t Index, const POINT& coord) {
  int32_t i = UpdateSlot(fgCount(), Index);
  if (i < 0) return;
  // Only the colour in both spaces and the position change; coefficients, bounds and validity
  // flags of the point survive the update.
  SetRGB(PointsInfo.fgList[i], r, g, b);
  PointsInfo.fgList[i].Coord = coord;
}
void TForeAndBackGroundPoints::UpDateBGPointRGB(uint8_t r, uint8_t g, uint8_t b, int32_t Index, const POINT& coord) {
  int32_t i = UpdateSlot(bgCount(), Index);
  if (i < 0) return;
  SetRGB(PointsInfo.bgList[i], r, g, b);
  PointsInfo.bgList[i].Coord = coord;
}
uint32_t TForeAndBackGroundPoints::GetFGPointAsTColor(int32_t Indx) const {
  // An index outside the list answers 0, which is also the packed value of black, so a caller that
  // must tell them apart has to check the index itself. Unlike the updates, this does not fall
  // back to the last point.
  if (Indx < 0 || Indx >= fgCount()) return 0;
  const TPointInf& p = PointsInfo.fgList[Indx];
  return PackRGB(p.R, p.G, p.B);
}
uint32_t TForeAndBackGroundPoints::GetBGPointAsTColor(int32_t Indx) const {
  if (Indx < 0 || Indx >= bgCount()) return 0;
  const TPointInf& p = PointsInfo.bgList[Indx];
  return PackRGB(p.R, p.G, p.B);
}
void TForeAndBackGroundPoints::SetAllKoefsToOne() {
  // All slots of both families are reset, not just the counted ones, so a slot filled later starts
  // with neutral weights too.
  for (int i = 0; i < kMaxPoints; ++i) {
    SetKoefsOne(PointsInfo.fgList[i]);
    SetKoefsOne(PointsInfo.bgList[i]);
    SetKoefs100(PointsInfo32s.fgList[i]);
    SetKoefs100(PointsInfo32s.bgList[i]);
  }
}

// ---- stored data ----

int32_t TForeAndBackGroundPoints::GetDataSize() {
  // The counters are read straight from the 8-bit structure, whichever family is active, because
  // that is the structure the stored form holds. The result is also kept in dataSize, which
  // becomes the first word of the stored data.
  const int32_t n = PointsInfo.fg_Count, m = PointsInfo.bg_Count;
  PointsInfo.dataSize = 28 + 14 * n + 14 * m + 4 * n * m;
  return PointsInfo.dataSize;
}

int32_t TForeAndBackGroundPoints::WriteDataToBuff(TMemBuffer* mBufer) {
  if (!mBufer) return kErrMissingArgument;
  const int32_t n = PointsInfo.fg_Count, m = PointsInfo.bg_Count;
  // Counts that a caller set beyond the lists through the structure's
  // address cannot be written.
  if (n < 0 || n > kMaxPoints || m < 0 || m > kMaxPoints) return kErrSizeOrRange;
  const uint32_t length = StreamLength(n, m);
  // Every check is made before the first byte is written, so a failing call leaves the memory and
  // the buffer's counters untouched.
  if (mBufer->Capacity < length) return kErrSizeOrRange;
  if (!mBufer->Memory) return kErrMissingArgument;
  uint8_t* out = mBufer->Memory;
  mBufer->Position = 0;
  // dataSize goes out as it stands. GetDataSize must have run since the last change of the counts,
  // because ReadDataFromFile takes this first word as the number of bytes to load.
  PutInt(out + 0, PointsInfo.dataSize);
  PutInt(out + 4, PointsInfo.Tolerance);
  PutInt(out + 8, PointsInfo.ColorSpaceType);
  PutInt(out + 12, PointsInfo.CanalsSelection);
  PutInt(out + 16, PointsInfo.DistanceType);
  PutInt(out + 20, n);
  PutInt(out + 24, m);
  uint8_t* at = out + kHeaderBytes;
  auto put_point = [&at](const TPointInf& p) {
    at[0] = p.R, at[1] = p.G, at[2] = p.B, at[3] = p.H, at[4] = p.L, at[5] = p.S;
    PutInt(at + 6, p.Coord.x);
    PutInt(at + 10, p.Coord.y);
    at += kPointBytes;
  };
  for (int i = 0; i < n; ++i) put_point(PointsInfo.fgList[i]);
  for (int j = 0; j < m; ++j) put_point(PointsInfo.bgList[j]);
  // The table is written row by row, foreground outside and background inside, and without the
  // unused columns of the array; the reader has to loop in the same order.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      std::memcpy(at, &PointsInfo.fgTobgConnect[i][j], 4);
      at += 4;
    }
  mBufer->Position = length;
  // Writing starts at the beginning of Memory whatever Count was, but the answer is the increased
  // Count. It equals the length written only if Count was 0 on entry, which WriteDataToFile
  // arranges.
  mBufer->Count += length;
  return static_cast<int32_t>(mBufer->Count);
}

int32_t TForeAndBackGroundPoints::ReadDataFromBuff(TMemBuffer* mBufer) {
  if (!mBufer) return kErrMissingArgument;
  // An empty buffer is no error: the answer is 0 and the structure keeps its contents.
  if (mBufer->Capacity == 0 || mBufer->Count == 0) return 0;
  // Never read past the data or the buffer.
  if (!mBufer->Memory) return kErrMissingArgument;
  // Once Count is known to fit the capacity, it serves as the single limit for all reads below.
  if (mBufer->Count > mBufer->Capacity) return kErrSizeOrRange;
  const uint32_t limit = mBufer->Count;
  mBufer->Position = 0;
  if (limit < kHeaderBytes) return kErrSizeOrRange;
  const uint8_t* in = mBufer->Memory;
  const int32_t n = GetInt(in + 20), m = GetInt(in + 24);
  // The counts come from the data and drive the loops over fixed arrays, so they are checked
  // before any field of the structure is replaced.
  if (n < 0 || n > kMaxPoints || m < 0 || m > kMaxPoints) return kErrSizeOrRange;
  PointsInfo.dataSize = GetInt(in + 0);
  PointsInfo.Tolerance = GetInt(in + 4);
  PointsInfo.ColorSpaceType = GetInt(in + 8);
  PointsInfo.CanalsSelection = GetInt(in + 12);
  PointsInfo.DistanceType = GetInt(in + 16);
  PointsInfo.fg_Count = n;
  PointsInfo.bg_Count = m;
  mBufer->Position = kHeaderBytes;
  if (limit <= kHeaderBytes) return 0;
  // With two and three points the lists end at 28 + 14 * 5 = 98. The counts are already bounded by
  // kMaxPoints, so neither this sum nor StreamLength can be driven to overflow by the data.
  const uint32_t points_end = kHeaderBytes + kPointBytes * (n + m);
  if (points_end > limit) return kErrSizeOrRange;
  const uint8_t* at = in + kHeaderBytes;
  // H, L and S are taken from the data rather than recomputed from RGB, so a merged point whose
  // HLS was averaged separately comes back as it was stored.
  auto get_point = [&at](TPointInf& p) {
    p.R = at[0], p.G = at[1], p.B = at[2], p.H = at[3], p.L = at[4], p.S = at[5];
    p.Coord.x = GetInt(at + 6);
    p.Coord.y = GetInt(at + 10);
    at += kPointBytes;
  };
  for (int i = 0; i < n; ++i) get_point(PointsInfo.fgList[i]);
  for (int j = 0; j < m; ++j) get_point(PointsInfo.bgList[j]);
  mBufer->Position = points_end;
  // Data that stops right after the points is accepted with the answer 0, and the distance table
  // keeps its old values; RecalcToleranceForeAndBackGroundPoints can fill it again.
  if (points_end >= limit) return 0;
  const uint32_t end = StreamLength(n, m);
  if (end > limit) return kErrSizeOrRange;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      std::memcpy(&PointsInfo.fgTobgConnect[i][j], at, 4);
      at += 4;
    }
  mBufer->Position = end;
  return static_cast<int32_t>(end);
}

bool TForeAndBackGroundPoints::WriteDataToFile(const std::string& FN) {
  // Called first for its side effect as much as for the size: it brings dataSize up to date, which
  // WriteDataToBuff then stores as the first word.
  const int32_t size = GetDataSize();
  if (size < static_cast<int32_t>(kHeaderBytes)) return false;
  std::vector<uint8_t> block(static_cast<size_t>(size), 0);
  TMemBuffer buf{static_cast<uint32_t>(size), 0, 0, block.data()};
  // The buffer starts with a Count of 0, so a complete write answers exactly the size; an error
  // code or a different length ends the call before the old file is removed.
  if (WriteDataToBuff(&buf) != size) return false;
  std::error_code ec;
  // The error is ignored on purpose of the flow: a file that does not exist yet is no failure, and
  // whether the path can be written is decided by the open below.
  std::filesystem::remove(FN, ec);
  std::ofstream out(FN, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(block.data()), size);
  // Flushing here makes a failed write show in the stream state while it can still be returned;
  // the destructor's flush would come too late for that.
  out.flush();
  return static_cast<bool>(out);
}

bool TForeAndBackGroundPoints::ReadDataFromFile(const std::string& FN) {
  std::ifstream in(FN, std::ios::binary);
  if (!in) return false;
  uint8_t head[4];
  if (!in.read(reinterpret_cast<char*>(head), 4)) return false;
  const int32_t size = GetInt(head);
  // A length word of zero or less counts as a file without data: success, with the points
  // unchanged.
  if (size <= 0) return true;
  std::error_code ec;
  const auto file_size = std::filesystem::file_size(FN, ec);
  // The length is compared with the real file size before the block is allocated, so a damaged
  // first word cannot ask for up to 2 GB of memory.
  if (ec || file_size < static_cast<uint64_t>(size)) return false;
  std::vector<uint8_t> block(static_cast<size_t>(size));
  // The length word is part of the stored form, so the block is read again from the start of the
  // file.
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(block.data()), size)) return false;
  TMemBuffer buf{static_cast<uint32_t>(size), static_cast<uint32_t>(size), 0, block.data()};
  return ReadDataFromBuff(&buf) == size;
}

// ---- distances ----

#define HX_DIST8(NAME, KIND, HLS)                                                                      \
  float TForeAndBackGroundPoints::NAME(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t b1, uint8_t b2, uint8_t b3) \
      const {                                                                                          \
    return Dist8(KIND, HLS, a1, a2, a3, b1, b2, b3);                                                   \
  }
// Each line generates one member; name, kind and colour-space flag have to agree, since nothing
// checks them against each other. The integer forms with one coefficient set divide by 100, those
// with two sets by 10000, and the 8-bit forms need no divisor.
HX_DIST8(getRGBdistanceE, kE, false)
HX_DIST8(getHLSdistanceE, kE, true)
HX_DIST8(getRGBdistanceMax, kMax, false)
HX_DIST8(getHLSdistanceMax, kMax, true)
HX_DIST8(getRGBdistanceMean2Max, kMean2Max, false)
HX_DIST8(getHLSdistanceMean2Max, kMean2Max, true)
#undef HX_DIST8

#define HX_DIST32(NAME, KIND, HLS)                                                                    \
  int32_t TForeAndBackGroundPoints::NAME(int32_t a1, int32_t a2, int32_t a3, int32_t b1, int32_t b2, \
                                         int32_t b3) const {                                          \
    return Dist32(KIND, HLS, a1, a2, a3, b1, b2, b3);                                                 \
  }
HX_DIST32(getRGBdistanceE_32s, kE, false)
HX_DIST32(getHLSdistanceE_32s, kE, true)
HX_DIST32(getRGBdistanceMax_32s, kMax, false)
HX_DIST32(getHLSdistanceMax_32s, kMax, true)
HX_DIST32(getRGBdistanceMean2Max_32s, kMean2Max, false)
HX_DIST32(getHLSdistanceMean2Max_32s, kMean2Max, true)
#undef HX_DIST32

#define HX_DIST8K(NAME, KIND, HLS)                                                                             \
  float TForeAndBackGroundPoints::NAME(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t b1, uint8_t b2, uint8_t b3, \
                                       float k1, float k2, float k3) const {                                   \
    return Dist8K(KIND, HLS, a1, a2, a3, b1, b2, b3, k1, k2, k3);                                              \
  }
HX_DIST8K(getRGBdistanceE_Koef, kE, false)
HX_DIST8K(getHLSdistanceE_Koef, kE, true)
HX_DIST8K(getRGBdistanceMax_Koef, kMax, false)
HX_DIST8K(getHLSdistanceMax_Koef, kMax, true)
HX_DIST8K(getRGBdistanceMean2Max_Koef, kMean2Max, false)
HX_DIST8K(getHLSdistanceMean2Max_Koef, kMean2Max, true)
#undef HX_DIST8K

#define HX_DIST32K(NAME, KIND, HLS)                                                                   \
  int32_t TForeAndBackGroundPoints::NAME(int32_t a1, int32_t a2, int32_t a3, int32_t b1, int32_t b2, \
                                         int32_t b3, int32_t k1, int32_t k2, int32_t k3) const {      \
    return Dist32K(KIND, HLS, a1, a2, a3, b1, b2, b3, k1, k2, k3, 100);                               \
  }
HX_DIST32K(getRGBdistanceE_Koef_32s, kE, false)
HX_DIST32K(getHLSdistanceE_Koef_32s, kE, true)
HX_DIST32K(getRGBdistanceMax_Koef_32s, kMax, false)
HX_DIST32K(getHLSdistanceMax_Koef_32s, kMax, true)
HX_DIST32K(getRGBdistanceMean2Max_Koef_32s, kMean2Max, false)
HX_DIST32K(getHLSdistanceMean2Max_Koef_32s, kMean2Max, true)
#undef HX_DIST32K

#define HX_DIST8KK(NAME, KIND, HLS)                                                                            \
  float TForeAndBackGroundPoints::NAME(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t b1, uint8_t b2, uint8_t b3, \
                                       float k1, float k2, float k3, float q1, float q2, float q3) const {     \
    return Dist8K(KIND, HLS, a1, a2, a3, b1, b2, b3, double(k1) * q1, double(k2) * q2, double(k3) * q3);       \
  }
HX_DIST8KK(getHLSdistanceE_KoefKoef, kE, true)
HX_DIST8KK(getRGBdistanceMax_KoefKoef, kMax, false)
HX_DIST8KK(getHLSdistanceMax_KoefKoef, kMax, true)
HX_DIST8KK(getRGBdistanceMean2Max_KoefKoef, kMean2Max, false)
HX_DIST8KK(getHLSdistanceMean2Max_KoefKoef, kMean2Max, true)
#undef HX_DIST8KK

#define HX_DIST32KK(NAME, KIND, HLS)                                                                        \
  int32_t TForeAndBackGroundPoints::NAME(int32_t a1, int32_t a2, int32_t a3, int32_t b1, int32_t b2,       \
                                         int32_t b3, int32_t k1, int32_t k2, int32_t k3, int32_t q1,        \
                                         int32_t q2, int32_t q3) const {                                    \
    return Dist32K(KIND, HLS, a1, a2, a3, b1, b2, b3, int64_t(k1) * q1, int64_t(k2) * q2, int64_t(k3) * q3, \
                   10000);                                                                                  \
  }
HX_DIST32KK(getRGBdistanceMax_KoefKoef_32s, kMax, false)
HX_DIST32KK(getHLSdistanceMax_KoefKoef_32s, kMax, true)
HX_DIST32KK(getRGBdistanceMean2Max_KoefKoef_32s, kMean2Max, false)
HX_DIST32KK(getHLSdistanceMean2Max_KoefKoef_32s, kMean2Max, true)
#undef HX_DIST32KK

// ---- nearest points ----

namespace {

template <class List, class D, class Dist>
void Search(const List* list, int count, D tolerance, int32_t kind, bool koef, bool hls, D* pD, int32_t* pIndx,
            Dist dist) {
  // The search starts from the tolerance, and a point has to be strictly nearer to win. Distances
  // 50, 12 and 12 under a tolerance of 40 give 12 and index 1, the first of the equals.
  D best = tolerance;
  // Index 0 is also the answer when nothing was found, with the distance equal to the tolerance. A
  // caller has to compare the distance to tell a hit on the first point from no hit, and check the
  // count before using the index.
  int32_t index = 0;
  if (ValidKind(kind)) {
    for (int i = 0; i < count; ++i) {
      // Validity matters in the coefficient searches alone; the plain ones look at every counted
      // point.
      if (koef && !PointValid(list[i], hls)) continue;
      D d = dist(list[i]);
      if (d < best) best = d, index = i;
    }
  }
  // Either output may be null if the caller wants just the other.
  if (pIndx) *pIndx = index;
  if (pD) *pD = best;
}

}  // namespace

// The three channel arguments are compared with the point's channels as given, so for a structure
// in HLS they stand for H, L and S. The weights are those of the stored point only. The list comes
// from the macro argument but the count from the active family.
#define HX_SEARCH8(NAME, LIST, COUNT, KOEF)                                                                       \
  void TForeAndBackGroundPoints::NAME(uint8_t r, uint8_t g, uint8_t b, float* pD, int32_t* pIndx) const {        \
    const TPointsStruct& s = PointsInfo;                                                                          \
    const bool hls = s.ColorSpaceType != 0;                                                                       \
    const int kind = s.DistanceType;                                                                              \
    Search(s.LIST, COUNT(), static_cast<float>(s.Tolerance), kind, KOEF, hls, pD, pIndx, [&](const TPointInf& p) { \
      int c[3];                                                                                                   \
      PointColour(p, hls, c);                                                                                     \
      if (!(KOEF)) return Dist8(kind, hls, c[0], c[1], c[2], r, g, b);                                            \
      float k[3];                                                                                                 \
      PointKoefs(p, hls, k);                                                                                      \
      return Dist8K(kind, hls, c[0], c[1], c[2], r, g, b, k[0], k[1], k[2]);                                      \
    });                                                                                                           \
  }
HX_SEARCH8(GetFGDistance, fgList, fgCount, false)
HX_SEARCH8(GetBGDistance, bgList, bgCount, false)
HX_SEARCH8(GetFGDistance_Koef, fgList, fgCount, true)
HX_SEARCH8(GetBGDistance_Koef, bgList, bgCount, true)
#undef HX_SEARCH8

#define HX_SEARCH32(NAME, T, LIST, COUNT, KOEF)                                                             \
  void TForeAndBackGroundPoints::NAME(T r, T g, T b, int32_t* pD, int32_t* pIndx) const {                  \
    const TPointsStruct_32s& s = PointsInfo32s;                                                             \
    const bool hls = s.ColorSpaceType != 0;                                                                 \
    const int kind = s.DistanceType;                                                                        \
    Search(s.LIST, COUNT(), s.Tolerance, kind, KOEF, hls, pD, pIndx, [&](const TPointInf_32s& p) {          \
      int c[3];                                                                                             \
      PointColour(p, hls, c);                                                                               \
      if (!(KOEF)) return Dist32(kind, hls, c[0], c[1], c[2], r, g, b);                                     \
      int32_t k[3];                                                                                         \
      PointKoefs(p, hls, k);                                                                                \
      return Dist32K(kind, hls, c[0], c[1], c[2], r, g, b, k[0], k[1], k[2], 100);                          \
    });                                                                                                     \
  }
HX_SEARCH32(GetFGDistance_32s, uint8_t, fgList, fgCount, false)
HX_SEARCH32(GetBGDistance_32s, uint8_t, bgList, bgCount, false)
HX_SEARCH32(GetFGDistance_Koef_32s, int32_t, fgList, fgCount, true)
HX_SEARCH32(GetBGDistance_Koef_32s, int32_t, bgList, bgCount, true)
#undef HX_SEARCH32

// ---- tolerance tables ----

namespace {
// A tolerance below 1 becomes 1, which keeps the divisors in the light functions positive for such
// input; larger values keep their low byte.
int32_t ToleranceOf(int32_t a) { return a < 1 ? 1 : (a & 255); }
}  // namespace

namespace {
// Fills the foreground-to-background distance table of one points record and
// answers the least distance found (256 when the distance kind is unknown).
// The coefficient forms give a pair with an invalid point the tolerance.
template <class T, class S, class Dist>
T FillConnectTable(S& s, int32_t fgN, int32_t bgN, int32_t aTolerance, bool koef, Dist dist) {
  // The tolerance is stored even when the distance kind is unknown and the table is left alone.
  s.Tolerance = ToleranceOf(aTolerance);
  // 256 lies above any unweighted distance, which is at most 255, so it also marks the case of an
  // empty list. With large coefficients it acts as a cap on the answer, though not on the table.
  T least = 256;
  if (!ValidKind(s.DistanceType)) return least;
  const bool hls = s.ColorSpaceType != 0;
  for (int i = 0; i < fgN; ++i)
    for (int j = 0; j < bgN; ++j) {
      const auto &f = s.fgList[i], &g = s.bgList[j];
      // The pair gets the tolerance, the value a search gives for no match, and the jump past the
      // minimum keeps it from lowering the answer.
      if (koef && (!PointValid(f, hls) || !PointValid(g, hls))) {
        s.fgTobgConnect[i][j] = static_cast<T>(s.Tolerance);
        continue;
      }
      int a[3], b[3];
      PointColour(f, hls, a);
      PointColour(g, hls, b);
      const T c = dist(s.DistanceType, hls, f, g, a, b);
      s.fgTobgConnect[i][j] = c;
      least = std::min(least, c);
    }
  return least;
}
}  // namespace

float TForeAndBackGroundPoints::RecalcToleranceForeAndBackGroundPoints(int32_t aTolerance) {
  // The counts are those of the active family while the lists are the 8-bit ones, so
  // ProcessIsInteger has to be false here, as InitFromStruct sets it.
  return FillConnectTable<float>(PointsInfo, fgCount(), bgCount(), aTolerance, false,
                                 [](int kind, bool hls, const TPointInf&, const TPointInf&, int* a, int* b) {
                                   return Dist8(kind, hls, a[0], a[1], a[2], b[0], b[1], b[2]);
                                 });
}

int32_t TForeAndBackGroundPoints::RecalcToleranceForeAndBackGroundPoints_32s(int32_t aTolerance) {
  return FillConnectTable<int32_t>(PointsInfo32s, fgCount(), bgCount(), aTolerance, false,
                                   [](int kind, bool hls, const TPointInf_32s&, const TPointInf_32s&, int* a, int* b) {
                                     return Dist32(kind, hls, a[0], a[1], a[2], b[0], b[1], b[2]);
                                   });
}

float TForeAndBackGroundPoints::RecalcToleranceForeAndBackGroundPoints_Koef(int32_t aTolerance) {
  return FillConnectTable<float>(
      PointsInfo, fgCount(), bgCount(), aTolerance, true,
      [](int kind, bool hls, const TPointInf& f, const TPointInf& g, int* a, int* b) {
        float ka[3], kb[3];
        PointKoefs(f, hls, ka);
        PointKoefs(g, hls, kb);
        // Both points of a pair carry weights, so each channel difference is multiplied by the two
        // coefficients. The searches, which compare with a bare colour, use one set.
        return Dist8K(kind, hls, a[0], a[1], a[2], b[0], b[1], b[2], double(ka[0]) * kb[0], double(ka[1]) * kb[1],
                      double(ka[2]) * kb[2]);
      });
}

int32_t TForeAndBackGroundPoints::RecalcToleranceForeAndBackGroundPoints_Koef_32s(int32_t aTolerance) {
  return FillConnectTable<int32_t>(
      PointsInfo32s, fgCount(), bgCount(), aTolerance, true,
      [](int kind, bool hls, const TPointInf_32s& f, const TPointInf_32s& g, int* a, int* b) {
        int32_t ka[3], kb[3];
        PointKoefs(f, hls, ka);
        PointKoefs(g, hls, kb);
        // Two weights in hundredths multiply to ten-thousandths, hence the divisor 10000 where the
        // searches use 100.
        return Dist32K(kind, hls, a[0], a[1], a[2], b[0], b[1], b[2], int64_t(ka[0]) * kb[0], int64_t(ka[1]) * kb[1],
                       int64_t(ka[2]) * kb[2], 10000);
      });
}

uint8_t TForeAndBackGroundPoints::GetLightByTolerance(float D, int32_t Toler) {
  // Without a positive tolerance nothing matches, so the result is full light; the test also
  // protects the division below.
  if (Toler <= 0) return 255;
  const double quarter = Toler / 4.0;
  if (D <= quarter) return 0;
  if (D >= Toler) return 255;
  // The ramp covers the three quarters of the tolerance above the first one, and 340 is 255 * 4 /
  // 3. With a tolerance of 40, distances up to 10 give 0, 25 gives 15 * 340 / 40 = 127.5, rounded
  // to 128, and 40 gives 255.
  return static_cast<uint8_t>(std::clamp(RoundEven((D - quarter) * 340.0 / Toler), 0, 255));
}

uint8_t TForeAndBackGroundPoints::GetLightByTolerance_32s(int32_t D, int32_t Toler) {
  if (Toler <= 0) return 255;
  const int32_t quarter = Toler / 4;
  if (D <= quarter) return 0;
  if (D >= Toler) return 255;
  // The same ramp in integers, truncated at each division: tolerance 40 and distance 25 give 127
  // here against 128 in the float form.
  return static_cast<uint8_t>(std::clamp((D - quarter) * 340 / Toler, 0, 255));
}

int32_t TForeAndBackGroundPoints::n_ToleranceFunctionInPercent(int32_t D, int32_t Toler) {
  // A channel without tolerance answers 0 percent even for an exact match, which makes the whole
  // point count as no match in n_GetCanalsDistance.
  if (Toler <= 0) return 0;
  if (D <= Toler / 2) return 100;
  if (D >= Toler) return 0;
  // Full agreement up to half the tolerance, then a straight fall to 0: for a tolerance of 120, a
  // difference of 60 gives 100 and 90 gives 30 * 200 / 120 = 50.
  return (Toler - D) * 200 / Toler;
}

int32_t TForeAndBackGroundPoints::n_GetCanalsDistance(const TPointInf_32s* p, int32_t r, int32_t g, int32_t b) {
  if (!p) return 255;
  const int32_t pR = n_ToleranceFunctionInPercent(std::abs(p->R - r), p->TolerR);
  const int32_t pG = n_ToleranceFunctionInPercent(std::abs(p->G - g), p->TolerG);
  const int32_t pB = n_ToleranceFunctionInPercent(std::abs(p->B - b), p->TolerB);
  // The percentages are multiplied, so one channel out of tolerance makes the distance 255 however
  // well the others fit. 100, 50 and 100 percent give 255 - 127 = 128. The largest product, 255
  // million, still fits 32 bits, so the division can wait until the end.
  return 255 - ((pR * 255) * pG) * pB / 1000000;
}

int32_t TForeAndBackGroundPoints::n_GetMinDistance(int32_t r, int32_t g, int32_t b) const {
  // 255 is also the answer without a valid point. The search is over the integer list in RGB,
  // whatever ColorSpaceType and Tolerance say.
  int32_t least = 255;
  for (int i = 0; i < fgCount(); ++i) {
    const TPointInf_32s& p = PointsInfo32s.fgList[i];
    if (p.RGBisValidity) least = std::min(least, n_GetCanalsDistance(&p, r, g, b));
  }
  return least;
}

// ---- teaching and merging ----

bool TForeAndBackGroundPoints::InitFromStruct(const TPointsStructTeacher* t) {
  // The whole record is refused before anything changes, so a null pointer or a bad count leaves
  // the previous points in use.
  if (!t || t->fg_Count < 0 || t->fg_Count > kMaxPoints || t->bg_Count < 0 || t->bg_Count > kMaxPoints) return false;
  // The record fills the 8-bit structure, so its counters are the ones that
  // are reset and advanced.
  ProcessIsInteger = false;
  PointsInfo.Tolerance = t->Tolerance;
  PointsInfo.ColorSpaceType = t->ColorSpaceType;
  PointsInfo.DistanceType = t->DistanceType;
  PointsInfo.ModeIsTeach = t->ModeIsTeach;
  set_fgCount(0);
  set_bgCount(0);
  for (int i = 0; i < t->fg_Count; ++i) {
    const TPointInfTeacher& p = t->fgList[i];
    // The bounds go into slot i before the point is added. This works because the count was reset
    // to 0 and so equals i, and because AddNewFGPoint does not touch the bounds.
    PointsInfo.fgList[i].BlackBound = p.BlackBound;
    PointsInfo.fgList[i].WhiteBound = p.WhiteBound;
    AddNewFGPoint(PackRGB(p.Red, p.Green, p.Blue), POINT{p.X, p.Y});
  }
  for (int j = 0; j < t->bg_Count; ++j) {
    const TPointInfTeacher& p = t->bgList[j];
    PointsInfo.bgList[j].BlackBound = p.BlackBound;
    PointsInfo.bgList[j].WhiteBound = p.WhiteBound;
    AddNewBGPoint(PackRGB(p.Red, p.Green, p.Blue), POINT{p.X, p.Y});
  }
  // Needed after both lists are complete: it fills the table of distances between them and brings
  // the tolerance into its range. The least distance it answers is not used here.
  RecalcToleranceForeAndBackGroundPoints(PointsInfo.Tolerance);
  return fgCount() == t->fg_Count && bgCount() == t->bg_Count;
}

namespace {
uint8_t MergeHalf(int old_value, int new_value) {
  // The extra half pushes the mean upwards: 10 and 13 give 11.5 + 0.5 = 12. Two values of 255 give
  // 255.5, which rounds to 256, so without the clamp the cast would turn white into 0.
  return static_cast<uint8_t>(std::clamp(RoundEven((old_value + new_value) / 2.0 + 0.5), 0, 255));
}
}  // namespace

int32_t TForeAndBackGroundPoints::AddConnectNewFGPoint(uint32_t bgr, const POINT& coord) {
  const uint8_t r = bgr & 255, g = (bgr >> 8) & 255, b = (bgr >> 16) & 255;
  float d;
  int32_t k;
  GetFGDistance(r, g, b, &d, &k);
  // A new colour joins its nearest point when it is closer than a quarter of the tolerance: with
  // 40, a distance of 9 merges and 10 adds a point. The index test covers the empty list, where
  // the search still answers index 0.
  if (PointsInfo.Tolerance / 4.0 > d && k < fgCount()) {
    const TPointInf& p = PointsInfo.fgList[k];
    // The merged point keeps its old position. The coordinates are passed as a temporary copy, so
    // the update does not read its argument from the record it is writing.
    UpDateFGPointRGB(MergeHalf(p.R, r), MergeHalf(p.G, g), MergeHalf(p.B, b), k, POINT(p.Coord));
    return k;
  }
  AddNewFGPoint(bgr, coord);
  // For a full list this is the last slot, whose former point has just been replaced.
  return fgCount() - 1;
}

int32_t TForeAndBackGroundPoints::AddConnectNewBGPoint(uint32_t bgr, const POINT& coord) {
  const uint8_t r = bgr & 255, g = (bgr >> 8) & 255, b = (bgr >> 16) & 255;
  float d;
  int32_t k;
  GetBGDistance(r, g, b, &d, &k);
  // The background list has the same quarter limit but is searched separately, so a colour close
  // to a foreground point can still become a background point.
  if (PointsInfo.Tolerance / 4.0 > d && k < bgCount()) {
    const TPointInf& p = PointsInfo.bgList[k];
    UpDateBGPointRGB(MergeHalf(p.R, r), MergeHalf(p.G, g), MergeHalf(p.B, b), k, POINT(p.Coord));
    return k;
  }
  AddNewBGPoint(bgr, coord);
  return bgCount() - 1;
}

namespace {
uint8_t WeightedMean(int a, float ka, int b, float kb) {
  // The two weights pull the mean: 100 with weight 1 and 160 with weight 3 give 580 / 4 = 145. If
  // both weights are 0 there is nothing to divide by and the first value stays.
  const double w = double(ka) + kb;
  if (w == 0) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(std::clamp(RoundEven((a * double(ka) + b * double(kb)) / w), 0, 255));
}
float MergedKoef(float a, float b) {
  const double w = double(a) + b;
  // Each coefficient is weighted by itself, so the larger one dominates: 1 and 3 give 10 / 4 = 2.5
  // rather than 2, and two equal ones stay as they are.
  return w == 0 ? 0.0f : static_cast<float>((double(a) * a + double(b) * b) / w);
}
TPointInf Merge(const TPointInf& N, const TPointInf& P) {
  // Starting from a copy of the stored point keeps the fields not set below, such as its bounds
  // and validity flags.
  TPointInf M = P;
  M.R = WeightedMean(N.R, N.kR, P.R, P.kR);
  M.G = WeightedMean(N.G, N.kG, P.G, P.kG);
  M.B = WeightedMean(N.B, N.kB, P.B, P.kB);
  // L and S are averaged with their own weights instead of being derived from the merged RGB, so
  // the two descriptions of a merged point need not match exactly.
  M.L = WeightedMean(N.L, N.kL, P.L, P.kL);
  M.S = WeightedMean(N.S, N.kS, P.S, P.kS);
  int nh = N.H, ph = P.H;
  if ((nh < 128) != (ph < 128)) {
    if (nh < 128) nh += 256;
    if (ph < 128) ph += 256;
  }
  const double w = double(N.kH) + P.kH;
  M.H = static_cast<uint8_t>(w == 0 ? P.H : RoundEven((nh * double(N.kH) + ph * double(P.kH)) / w) % 256);
  M.kR = MergedKoef(N.kR, P.kR);
  M.kG = MergedKoef(N.kG, P.kG);
  M.kB = MergedKoef(N.kB, P.kB);
  M.kH = MergedKoef(N.kH, P.kH);
  M.kL = MergedKoef(N.kL, P.kL);
  M.kS = MergedKoef(N.kS, P.kS);
  // The position comes from the new point, the opposite of AddConnectNewFGPoint, where the stored
  // position stays.
  M.Coord = N.Coord;
  return M;
}
}  // namespace

int32_t TForeAndBackGroundPoints::AssignConnectNewFGPoint(const TPointInf* N) {
  if (!N) return -1;
  float d;
  int32_t k;
  // This search uses the stored coefficients and skips points marked invalid, so such a point is
  // not merged into; the new one is added beside it.
  GetFGDistance_Koef(N->R, N->G, N->B, &d, &k);
  if (!(PointsInfo.Tolerance / 4.0 > d) || k >= fgCount()) {
    AssignNewFGPoint(N);
    return fgCount() - 1;
  }
  // The merge is built in a local record and then written back as a whole, because Merge reads the
  // stored point while it computes.
  const TPointInf M = Merge(*N, PointsInfo.fgList[k]);
  UpDateAssignFGPoint(&M, k);
  return k;
}

int32_t TForeAndBackGroundPoints::AssignConnectNewBGPoint(const TPointInf* N) {
  if (!N) return -1;
  float d;
  int32_t k;
  GetBGDistance_Koef(N->R, N->G, N->B, &d, &k);
  if (!(PointsInfo.Tolerance / 4.0 > d) || k >= bgCount()) {
    // The record is stored complete with its own coefficients, which become its weights in later
    // searches and merges.
    AssignNewBGPoint(N);
    return bgCount() - 1;
  }
  const TPointInf M = Merge(*N, PointsInfo.bgList[k]);
  UpDateAssignBGPoint(&M, k);
  return k;
}

// ---- the module-wide instance ----

TForeAndBackGroundPoints* ForeAndBackGroundPoints() { return g_points.get(); }

bool InitColorFilter() {
  // Calling this again is harmless: an existing instance keeps its points, and a new one is made
  // only after FreeColorFilter or on first use.
  if (!g_color_filter_init || !g_points) {
    if (!g_points) g_points = std::make_unique<TForeAndBackGroundPoints>();
    g_color_filter_init = true;
  }
  return true;
}

void FreeColorFilter() {
  // Destroys the shared instance with its points; addresses obtained earlier from
  // ForeAndBackGroundPoints must not be used afterwards. The next InitColorFilter starts with a
  // newly constructed object.
  g_points.reset();
  g_color_filter_init = false;
}

}  // namespace halvorex
