// The thickness of the printed frame lines along an edge of the holder's
// photo: measured across fixed line segments of every found mask, on the
// full-resolution edge strip, for the masks below and above the edge.
#include "halvorex/edge_lines.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "halvorex/authenticity.h"
#include "halvorex/check_support.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "quorzel/identifiers.h"

namespace halvorex {

namespace {

// Decides whether the frame lines below and above a photo edge are equally thick.
// CheckPhotoEdgeLines places segment tables at the mask matches, builds one edge map of the strip
// and has MeasureEdgeLineWidths measure the line at each placed segment. The widths of one mask
// list share a histogram, whose strongest peak becomes the list's lineWidth, and the two values
// are compared. Placed segments travel inside the mask lists, so PlaceSegments has to run before
// the measurement. Picture coordinates run top-down while the image buffers are bottom-up;
// CopyBlock converts between them.
constexpr int32_t kReference = 15800;
constexpr int32_t kLineCheckResolution = 19685;
// The weights follow the channel order in memory and add up to 1.0, so grey keeps the range 0 to
// 255; the third channel does not contribute.
constexpr Ipp32f kStripGray[3] = {0.163f, 0.837f, 0.0f};

struct Segment {
  int32_t x1, y1, x2, y2;
};

constexpr Segment kDownHalf[12] = {{14, 0, 16, -9},    {19, -12, 23, -13}, {16, 4, 21, 3},     {4, -30, 9, -35},
                                   {9, -36, 18, -40},  {48, -10, 51, 0},   {43, 3, 47, 4},     {41, -14, 45, -12},
                                   {62, -11, 64, 1},   {64, -25, 64, -20}, {47, -40, 57, -35}, {58, -34, 65, -25}};
constexpr Segment kUpHalf[6] = {{-3, 4, 3, 4}, {3, 4, 10, 9}, {29, 0, 20, 7}, {36, 0, 45, 7}, {63, 0, 56, 6},
                                {70, 1, 74, 4}};

// Mirroring negates x, so {14, 0, 16, -9} also yields {-14, 0, -16, -9}. The 12 entries become 24,
// which is also the limit PlaceSegments sets for one match.
std::vector<Segment> DownSegments() {
  std::vector<Segment> s(std::begin(kDownHalf), std::end(kDownHalf));
  for (const Segment& g : kDownHalf) s.push_back({-g.x1, g.y1, -g.x2, g.y2});
  return s;
}
// Entry 0 runs from x = -3 to 3 and is its own mirror image, so mirroring starts at 1; a copy
// would count its widths twice. The result has 6 + 5 = 11 segments.
std::vector<Segment> UpSegments() {
  std::vector<Segment> s(std::begin(kUpHalf), std::end(kUpHalf));
  for (int i = 1; i < 6; ++i) s.push_back({-kUpHalf[i].x1, kUpHalf[i].y1, -kUpHalf[i].x2, kUpHalf[i].y2});
  return s;
}

// The shift is added to the match position before scaling, which lets the mask kinds share one
// segment table.
POINT KindOffset(int32_t kind) {
  switch (kind) {
    case 0:
      return {0, 8};
    case 1:
      return {78, 8};
    case 3:
    case 5:
      return {78, 0};
    default:
      return {0, 0};
  }
}

int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Places the segments of every strong match at the strip's resolution;
// returns the number of matches that keep at least one segment.
int32_t PlaceSegments(TMaskList& list, const std::vector<Segment>& table, double c, IppiSize size, int32_t yLow,
                      int32_t yHigh) {
  const POINT off = KindOffset(list.maskKind);
  int32_t counted = 0;
  for (int32_t j = 0; j < std::min(list.count, kMaxMaskMatches); ++j) {
    TMaskMatch& m = list.sorted[j];
    m.segmentCount = 0;
    for (const Segment& g : table) {
      if (m.segmentCount >= 24) break;
      // Offsets are summed before scaling, so each coordinate is rounded once. At 19685 pixels per
      // metre c is about 1.2459, and m.x = 100 with x1 = 14 and an offset of 78 gives 192 *
      // 1.2459, rounded to 239.
      const int32_t x1 = RoundEven((m.x + g.x1 + off.x) * c), y1 = RoundEven((m.y + g.y1 + off.y) * c);
      const int32_t x2 = RoundEven((m.x + g.x2 + off.x) * c), y2 = RoundEven((m.y + g.y2 + off.y) * c);
      auto inside = [&](int32_t x, int32_t y) { return x > 0 && x < size.width && y > yLow && y < yHigh; };
      if (!inside(x1, y1) || !inside(x2, y2)) continue;
      int32_t* s = m.segments[m.segmentCount++];
      s[0] = x1, s[1] = y1, s[2] = x2, s[3] = y2, s[4] = 0;
    }
    if (m.segmentCount > 0) ++counted;
  }
  return counted;
}

// The line width of a row from the histogram of its measured widths: the
// centroid of the strongest three-bin window, 0 when there is none.
double WidthFromHistogram(const int32_t H[128]) {
  int32_t S[128] = {};
  for (int i = 1; i <= 126; ++i) S[i] = H[i - 1] + H[i] + H[i + 1];
  // The first maximum wins, so a tie goes to the narrower width. With H[4] = 6 and H[5] = 2, S[4]
  // and S[5] are both 8, u is 4 and the centroid is (24 + 10) / 8 = 4.25. An empty histogram gives
  // u = 0.
  const int32_t u = int32_t(std::max_element(S, S + 128) - S);
  if (u < 1 || u > 126 || S[u] == 0) return 0;
  return double((u - 1) * H[u - 1] + u * H[u] + (u + 1) * H[u + 1]) / double(H[u - 1] + H[u] + H[u + 1]);
}

// The block (x, y, w, h) of the picture (top-down coordinates) copied out
// bottom-up; what lies outside the map stays empty.
std::vector<uint8_t> CopyBlock(const ImageView& edges, int32_t x, int32_t y, int32_t w, int32_t h) {
  std::vector<uint8_t> block(size_t(w) * size_t(h), 0);
  for (int32_t r = 0; r < h; ++r) {
    const int32_t ty = y + (h - 1 - r);  // buffer row r of the block is picture row y + h - 1 - r
    if (ty < 0 || ty >= edges.size.height) continue;
    // The first buffer row is the picture's lowest, so picture row 0 of a map 100 rows high is
    // read from buffer row 99.
    const uint8_t* src = edges.data + int64_t(edges.size.height - 1 - ty) * edges.step;
    for (int32_t c = 0; c < w; ++c)
      if (x + c >= 0 && x + c < edges.size.width) block[size_t(r) * w + c] = src[x + c];
  }
  return block;
}

// The strip with the placed segments of both lists drawn over it.
void SaveSegmentPicture(const ImageView& strip, const TMaskList& down, const TMaskList& up, const std::string& name) {
  if (!SaveDebugImages()) return;
  cv::Mat stored(strip.size.height, strip.size.width, CV_8UC3, const_cast<uint8_t*>(strip.data), size_t(strip.step));
  cv::Mat picture;
  cv::flip(stored, picture, 0);
  for (auto [list, colour] : {std::pair{&down, cv::Scalar(0, 255, 0)}, std::pair{&up, cv::Scalar(255, 0, 0)}})
    for (int32_t j = 0; j < std::min(list->count, kMaxMaskMatches); ++j)
      for (int32_t k = 0; k < list->sorted[j].segmentCount; ++k) {
        const int32_t* g = list->sorted[j].segments[k];
        cv::line(picture, cv::Point(g[0], g[1]), cv::Point(g[2], g[3]), colour, 1);
      }
  cv::flip(picture, picture, 0);
  SaveDebugImage(picture.data, int32_t(picture.step), picture.cols, picture.rows, 24, name, false);
}

}  // namespace

int32_t MeasureEdgeLineWidths(const ImageView& edges, const int32_t segment[4], const std::string& name,
                              std::vector<int32_t>& widths) {
  widths.clear();
  if (!edges.data || !segment) return kAuthMissingArgument;
  const int32_t x1 = segment[0], y1 = segment[1], x2 = segment[2], y2 = segment[3];
  const double a = std::atan2(double(y2 - y1), double(x2 - x1)) * 180.0 / M_PI;
  // Brings the angle to 90 or -90, whichever has its sign, so the turn stays within a quarter: a =
  // 30 turns by 60, a = -30 by -60. The buffer rows then cross the segment at a right angle.
  const double turn = (a >= 0 ? 90.0 : -90.0) - a;
  int32_t w = std::abs(x1 - x2) + 1, h = std::abs(y1 - y2) + 1, x = std::min(x1, x2), y = std::min(y1, y2);
  // Taken before the block grows, because this length later limits the scan to about the rows the
  // segment covers.
  const int32_t n = static_cast<int32_t>(std::sqrt(double(w) * w + double(h) * h));
  if (w < h)
    w += 12, x -= 6;
  else
    h += 12, y -= 6;
  if (SaveDebugImages() && !name.empty()) {
    const std::vector<uint8_t> shown = CopyBlock(edges, x, y, w, h);
    SaveDebugImage(shown.data(), w, w, h, 8, name + "_ROI_Canny.bmp", false);
  }
  double bound[2][2] = {};
  int32_t st = IppCall(HX_IPP(ippiGetRotateBound), IppiRect{0, 0, w, h}, bound, turn, 0.0, 0.0);
  if (st != 0) return st;
  const int32_t W2 = RoundEven(bound[1][0] - bound[0][0]), H2 = RoundEven(bound[1][1] - bound[0][1]);
  // Grows the block about its centre to the turned extent. x has to move before w changes, since
  // the shift uses the old width: w = 20 and W2 = 31 move x by 5.
  if (w < W2) x -= (W2 - w) / 2, w = W2;
  if (h < H2) y -= (H2 - h) / 2, h = H2;
  std::vector<uint8_t> block = CopyBlock(edges, x, y, w, h), turned(size_t(w) * size_t(h), 32);
  // Nearest neighbour keeps edge pixels at exactly 255, the value the scan tests for. Pixels the
  // turn does not reach keep the filler 32 and do not count as edges.
  st = IppCall(HX_IPP(ippiRotateCenter_8u_C1R), block.data(), IppiSize{w, h}, w, IppiRect{0, 0, w, h}, turned.data(),
               w, IppiRect{0, 0, w, h}, turn, w / 2.0, h / 2.0, static_cast<int>(IPPI_INTER_NN));
  if (st != 0) return st;
  if (!name.empty()) SaveDebugImage(turned.data(), w, w, h, 8, name + "_ROI_Rotate.bmp", false);
  const int32_t m = std::min(n, h);
  for (int32_t r = (h - m) / 2; r < (h - m) / 2 + m && widths.size() < 128; ++r) {
    const uint8_t* row = turned.data() + size_t(r) * w;
    double right = -1, left = -1;
    for (int32_t p = w / 2; p < w; ++p)
      if (row[p] == 255) {
        // An edge two pixels thick is taken at its middle. With pixels 14 and 15 set on the right
        // and 9 alone on the left, the width is 14.5 - 9 + 1 = 6.5, stored as 6.
        right = p + ((p + 1 < w && row[p + 1] == 255) ? 0.5 : 0.0);
        break;
      }
    for (int32_t p = w / 2 - 1; p >= 0; --p)
      if (row[p] == 255) {
        left = p - ((p > 0 && row[p - 1] == 255) ? 0.5 : 0.0);
        break;
      }
    if (right >= 0 && left >= 0) widths.push_back(RoundEven(right - left + 1));
  }
  return 0;
}

int32_t CheckPhotoEdgeLines(const ImageView& strip, int32_t resolution, TMaskList* down, TMaskList* up, bool topEdge,
                            int32_t edgeRow, TAuthenticityElement* element) {
  if (!strip.data || !down || !up || !element) return kAuthMissingArgument;
  element->ElementType = 18;
  // Set before the early returns, so a row that cannot be measured leaves the check as not done
  // instead of failed.
  element->ElementResult = quorzel::ch_Check_WasNotDone;
  element->ElementDiagnose = 0;
  down->lineWidth = up->lineWidth = 0;
  if (down->count <= 0 || up->count <= 0 || resolution < kLineCheckResolution) return kAuthUnusableInput;
  const double c = double(resolution) / kReference;
  // The margin m is 0.3 mm, 6 pixels at 19685 pixels per metre, and keeps segments of both lists
  // away from the edge row.
  const int32_t e = RoundEven(edgeRow * c), m = RoundEven(resolution * 0.3 / 1000);
  const double T = PhotoCheckOptions().Different_Lines_Thickness * resolution / 1000.0;
  if (PlaceSegments(*down, DownSegments(), c, strip.size, e + m, strip.size.height) == 0) return 0;
  // The count is not needed here: without an upper segment the histogram stays empty, uw is 0 and
  // the result remains not done.
  PlaceSegments(*up, UpSegments(), c, strip.size, 0, e - m);
  const std::string prefix = topEdge ? "Top_" : "Left_";
  SaveSegmentPicture(strip, *down, *up, "Reg" + prefix + "LinesDownUp.bmp");

  const IppiSize size = strip.size;
  int gstep = 0, estep = 0;
  IppImage gray(IppCall(HX_IPP(ippiMalloc_8u_C1), size.width, size.height, &gstep));
  IppImage edges(IppCall(HX_IPP(ippiMalloc_8u_C1), size.width, size.height, &estep));
  if (!gray || !edges) return ippStsMemAllocErr;
  int32_t st = IppCall(HX_IPP(ippiColorToGray_8u_C3C1R), strip.data, strip.step, gray.get(), gstep, size, kStripGray);
  if (st != 0) return st;
  if ((st = ippLowpass3x3_8u_C1IR(gray.get(), gstep, size)) != 0) return st;
  if ((st = ippCanny_8u_C1R(gray.get(), gstep, edges.get(), estep, &size, 40, 80)) != 0) return st;
  SaveDebugImage(edges.get(), estep, size.width, size.height, 8, "Reg" + prefix + "Canny.bmp", false);
  const ImageView map{edges.get(), estep, size};
  auto rowWidth = [&](TMaskList& list, const char* part, double& width) -> int32_t {
    int32_t H[128] = {};
    std::vector<int32_t> widths;
    for (int32_t j = 0; j < std::min(list.count, kMaxMaskMatches); ++j)
      for (int32_t k = 0; k < list.sorted[j].segmentCount; ++k) {
        const int32_t rc = MeasureEdgeLineWidths(map, list.sorted[j].segments[k],
                                                 prefix + part + std::to_string(j + 1) + "_" + std::to_string(k + 1),
                                                 widths);
        if (rc != 0) return rc;
        for (int32_t v : widths)
          if (v >= 0 && v < 128) ++H[v];
      }
    width = WidthFromHistogram(H);
    return 0;
  };
  double dw = 0, uw = 0;
  if ((st = rowWidth(*down, "Down_", dw)) != 0) return st;
  if (dw == 0) return 0;
  down->lineWidth = dw;
  if ((st = rowWidth(*up, "Up_", uw)) != 0) return st;
  up->lineWidth = uw;
  if (dw != 0 && uw != 0) {
    // T is in pixels, and a difference equal to T still passes. An option value of 0.1 at 19685
    // pixels per metre gives T = 1.97, so widths of 6.5 and 4.25 differ.
    const bool differ = std::fabs(dw - uw) > T;
    element->ElementResult = differ ? quorzel::ch_Check_Error : quorzel::ch_Check_OK;
    element->ElementDiagnose = differ ? 119 : 1;
  }
  return 0;
}

}  // namespace halvorex
