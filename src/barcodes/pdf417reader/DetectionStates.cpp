/*
 * Carries one image's detection forward as a chain of state objects. Knowledge passes its calls to
 * the current state, and a state that learns something builds its successor and swaps it in, so a
 * step with no result leaves the state as it was. The steps are meant to run in the order
 * runDetection uses: cache, components, hints, model, rough search, store, finish, result. Regions
 * and components carry their own image scale and are brought to a common one before they are
 * compared or combined. The rough search only plans its work; its fits travel as a
 * PendingDetections until someone wants the quads.
 */
#include "barcodes/pdf417reader/DetectionStates.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "barcodes/pdf417reader/ContourEnergy.h"
#include "barcodes/pdf417reader/ReadingSettings.h"
#include "barcodes/pdf417reader/RegionOps.h"
#include "barcodes/pdf417reader/RoughDetection.h"

namespace pdf417reader {

namespace {

// Converts in place through the ratio of the two scales: from 0.2 to 0.5 the factor is 2.5. The
// region's present scale must not be zero, since it is the divisor.
void rescale(SymbolRegion& r, double s) {
  if (r.imageScale == s) return;
  const double f = s / r.imageScale;
  r.imageScale = s;
  r.scale(f);
}

void rescale(ConnectedComponentSWT& c, double s) {
  if (c.imageScale == s) return;
  const double f = s / c.imageScale;
  c.imageScale = s;
  c.scale(f);
}

// A zero vector comes back unchanged instead of being divided by its length, so callers can test
// for (0, 0) to find a missing direction.
cv::Point2f normalised(cv::Point2f v) {
  const double len = std::hypot(v.x, v.y);
  return len != 0 ? cv::Point2f(float(v.x / len), float(v.y / len)) : v;
}

// Highest score first, equal scores in the order found. The code that takes the front of the
// approximate list, or the first region that passes a test, relies on this order to get the best
// one.
void sortByRegionScore(std::vector<SymbolRegion>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const SymbolRegion& a, const SymbolRegion& b) { return a.score > b.score; });
}

void sortQuads(std::vector<DetectionQuad>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const DetectionQuad& a, const DetectionQuad& b) { return a.score > b.score; });
}

// Gives 0, 1 or 2, which decides the state that follows a detector step.
int selectionCount(const SymbolRegion& start, const SymbolRegion& stop) {
  return (start.kind != kKindNone ? 1 : 0) + (stop.kind != kKindNone ? 1 : 0);
}

// Limit on the cosine between two unit directions: 0.9 allows about 26 degrees.
constexpr double kPartnerAlignment = 0.9;

// Extent of a region's corners along a unit direction.
float extentAlong(const SymbolRegion& r, cv::Point2f d) {
  float lo = 0.f, hi = 0.f;
  for (size_t i = 0; i < r.corners.size(); ++i) {
    const float t = r.corners[i].dot(d);
    // The first corner seeds both ends, so the zeros above never count: projections from 100 to
    // 140 give 40, not 140.
    lo = i == 0 ? t : std::min(lo, t);
    hi = i == 0 ? t : std::max(hi, t);
  }
  return hi - lo;
}

// Mean of the corners. The list must not be empty, as its size is the divisor.
cv::Point2f centreOf(const SymbolRegion& r) {
  cv::Point2f c(0.f, 0.f);
  for (const auto& p : r.corners) c += p;
  return c * (1.f / float(r.corners.size()));
}

// Whether an approximately found region can be the other guard pattern of
// the symbol whose one guard pattern is known exactly: it lies on the band of
// the known pattern's rows, nearly as far from it as in the narrowest symbol
// (68 modules between the two centres; 60 allow for a rough module width)
// and runs the same way. A region that fails this is a piece of the symbol's
// own codewords (or of something else) and would cut the symbol short at it.
bool mayBePartner(const SymbolRegion& known, SymbolRegion other, double alignmentLimit) {
  const cv::Point2f d = normalised(known.direction);
  // Without a direction for the known pattern there is no band to test against, so any region is
  // accepted.
  if (d.x == 0.f && d.y == 0.f) return true;
  // `other` is taken by value, so the caller's region keeps its scale.
  rescale(other, known.imageScale);
  const cv::Point2f across(-d.y, d.x);
  const float height = extentAlong(known, across);
  const float width = extentAlong(known, d);
  const cv::Point2f v = centreOf(other) - centreOf(known);
  // With a module width of 2 pixels the centres must be at least 120 pixels apart along the
  // direction. If the module width is unknown, twice the pattern's own width stands in.
  const float minimumDistance = known.moduleWidth > 0.f ? 60.f * known.moduleWidth : 2.f * width;
  // The absolute value lets the partner lie on either side, since the known pattern may be the
  // start or the stop.
  if (std::fabs(v.dot(d)) < std::max(minimumDistance, width)) return false;
  // For a known pattern 40 pixels high, the other centre may lie up to 30 pixels off its axis.
  if (std::fabs(v.dot(across)) > 0.75f * height) return false;
  const cv::Point2f od = normalised(other.direction);
  // A region without a direction passes, and so does one that runs the opposite way, because the
  // sign of the product is dropped.
  return (od.x == 0.f && od.y == 0.f) || std::fabs(od.dot(d)) > alignmentLimit;
}

}  // namespace

// ---- verbose sink -------------------------------------------------------

void Verboser::visit(const StateFinal& s) { showResult(s.startRegion, s.stopRegion, s.detections); }
void Verboser::visit(const StateNoExactSymbols& s) { showComponents(s.components); }
void Verboser::visit(const StateKnowCC& s) { showTriedComponents(readingSettings().componentsTried, s.components); }

// One sink shared by all detections. It is built on first use, which Detection.cpp brings about
// during static initialisation.
IVisitor& verboseSink() {
  static NullVerboser sink;
  return sink;
}

// ---- knowledge ----------------------------------------------------------

Knowledge::Knowledge() : current(std::make_unique<StateIgnorance>(this)) {}
Knowledge::~Knowledge() = default;

// The caller is normally a method of the state being replaced, and that object is gone when this
// returns. A transition must therefore take what it needs from its members before the call and
// touch none of them afterwards.
void Knowledge::replace(std::unique_ptr<State> next) {
  // The running transition belongs to the state being replaced: keep it
  // alive until the swap is done, then let it go.
  std::unique_ptr<State> old = std::move(current);
  current = std::move(next);
  old.reset();
}

// The forwarded call may replace `current` while it runs, so the next call on Knowledge can reach
// a different state class.
void Knowledge::useCache(const SymbolRegionPair& pair) { current->useCache(pair); }
void Knowledge::findComponents(const SMat& c, cv::Mat& gx, cv::Mat& gy, const SMat& s) {
  current->findComponents(c, gx, gy, s);
}
void Knowledge::detectOnHints(const SMat& d, const SMat& t, ISymbolDetectorOnHints& h) {
  current->detectOnHints(d, t, h);
}
void Knowledge::detectWithModel(const SMat& d, const SMat& t, ISymbolDetectorOnHints& h) {
  current->detectWithModel(d, t, h);
}
void Knowledge::detectRough(const SMat& c, const SMat& t, const cv::Mat& gx, const cv::Mat& gy) {
  current->detectRough(c, t, gx, gy);
}
void Knowledge::storeToCache(IDetectorCache& cache) { current->storeToCache(cache); }
void Knowledge::finish(const SMat& full) { current->finish(full); }
void Knowledge::getResult(std::vector<DetectionQuad>& d, SymbolRegion& a, SymbolRegion& b) {
  current->getResult(d, a, b);
}

// ---- transitions --------------------------------------------------------

void State::finish(const SMat&) {
  // Fallback for a state without a finish of its own: what it had learnt is dropped, and the final
  // state holds no detections and two default regions. The result call that follows then has a
  // StateFinal to answer it.
  auto next = std::make_unique<StateFinal>(knowledge, std::vector<DetectionQuad>{}, SymbolRegion(), SymbolRegion());
  verboseSink().visit(*next);
  knowledge->replace(std::move(next));
}

void StateIgnorance::useCache(const SymbolRegionPair& pair) {
  // One known guard pattern is enough to skip the component search; with neither, the search runs
  // as usual.
  if (pair.start.kind == kKindNone && pair.stop.kind == kKindNone) return;
  knowledge->replace(std::make_unique<StateKnowSymbolsFromCache>(knowledge, pair.start, pair.stop));
}

void StateIgnorance::findComponents(const SMat& componentImage, cv::Mat& gradX, cv::Mat& gradY, const SMat& source) {
  ComponentList list;
  searchComponents(ComponentSearchParams{0.15, 0.01, 0.1, 0.005}, componentImage, gradX, gradY, list, source);
  if (list.empty()) return;
  auto next = std::make_unique<StateKnowCC>(knowledge, std::move(list));
  verboseSink().visit(*next);
  knowledge->replace(std::move(next));
}

// Turns the remembered regions into components instead of searching the image, so the hint and
// model steps can go on as after a search. The caller's gradient images are not written here.
void StateKnowSymbolsFromCache::findComponents(const SMat& componentImage, cv::Mat&, cv::Mat&, const SMat&) {
  ComponentList list;
  for (const SymbolRegion* r : {&first, &second}) {
    if (r->kind == kKindNone) continue;
    // Works on a copy, because the remembered region may be at another scale than this component
    // image.
    SymbolRegion copy = *r;
    rescale(copy, componentImage.imageScale);
    std::vector<cv::Point> corners;
    for (const auto& c : copy.corners) corners.emplace_back(cvRound(c.x), cvRound(c.y));
    ConnectedComponentSWT comp;
    comp.imageScale = componentImage.imageScale;
    comp.rect = cv::minAreaRect(corners);
    rotatedRectCorners(comp.rect, comp.contour);
    comp.rayDirection = copy.direction;
    comp.valid = true;
    list.push_back(comp);
  }
  if (list.empty()) return;
  auto next = std::make_unique<StateKnowCC>(knowledge, std::move(list));
  verboseSink().visit(*next);
  knowledge->replace(std::move(next));
}

void StateKnowCC::detectOnHints(const SMat& detectorImage, const SMat& texture, ISymbolDetectorOnHints& detector) {
  // Working copy: the first hit narrows it, and what is left of it goes to the next state.
  ComponentList list = components;
  std::vector<SymbolRegion> found;
  const int allowed = readingSettings().componentsTried;
  int attempts = 0;
  size_t i = 0;
  // `attempts` counts detector calls over the whole step and is not reset when the list is
  // narrowed. With 5 allowed and the first hit on the third, two more components are tried. A
  // setting of zero or less tries none.
  while (allowed >= 1 && attempts < allowed && i < list.size()) {
    // A reference into the list: the list is replaced only after the last
    // use of c in this round.
    const ConnectedComponentSWT& c = list[i];
    ++attempts;
    ConnectedComponentSWT hint = c;
    const cv::Point2f direction = normalised(c.rayDirection);
    // The hint area is the one of the two beside the component with the
    // stronger texture, measured only if the detector wants to know which.
    cv::RotatedRect plus, minus;
    hintAreasBeside(2.0, c.rect, direction, plus, minus);
    const double s = detectorImage.imageScale / texture.imageScale;
    // Takes an area from texture pixels to detector pixels. With scales 0.2 and 0.5, s is 2.5 and
    // a side of 33 becomes 82.5, cut to 82; the centre keeps its fraction.
    const auto toDetector = [s](cv::RotatedRect area) {
      area.center *= float(s);
      area.size.width = std::trunc(float(area.size.width * s));
      area.size.height = std::trunc(float(area.size.height * s));
      return area;
    };
    // The callback measures the unscaled areas, which match the texture's pixels. It holds
    // references to locals of this round, so `area` must not be kept beyond it.
    const AreaChoice area(toDetector(plus), toDetector(minus),
                          [&plus, &minus, &texture] { return texturePicksPlus(plus, minus, texture); });
    // Only the copy changes scale; `c` stays in component pixels for the filter below.
    rescale(hint, detectorImage.imageScale);
    SymbolRegion region(hint.imageScale);
    if (!detector.detectInEither(0, hint, detectorImage, area, region)) {
      ++i;
      continue;
    }
    found.push_back(region);
    // Only the first hit narrows the list; later ones are just collected.
    if (found.size() != 1) {
      ++i;
      continue;
    }
    // Keep only the components that may be the other guard pattern of the
    // same symbol.
    SymbolRegion copy = region;
    rescale(copy, texture.imageScale);
    cv::RotatedRect strip = copy.rotatedRect();
    strip.size.width = std::trunc(float(strip.size.width * areaScale));
    strip.size.height = std::trunc(float(strip.size.height * areaScale));
    // Columns plus rows is never less than the image diagonal (700 against 500 for 400 x 300), so
    // with a unit direction the shift reaches across the image from any position.
    const int L = texture.cols + texture.rows;
    const cv::Point offset(int(L * copy.direction.x), int(L * copy.direction.y));
    std::vector<cv::Point> corners, eight;
    rotatedRectCorners(strip, corners);
    for (const auto& p : corners) {
      eight.push_back(p + offset);
      eight.push_back(p - offset);
    }
    std::vector<cv::Point> poly;
    // The strip's corners shifted both ways span a long band, and its enclosing rectangle is the
    // region in which a partner is sought.
    rotatedRectCorners(cv::minAreaRect(eight), poly);
    const float maxSide = std::max(c.rect.size.width, c.rect.size.height);
    const cv::Point2f hintDirection = normalised(c.rayDirection);
    ComponentList kept;
    for (const auto& k : list) {
      const bool uniform = c.strokeUniformity >= k.strokeUniformity;
      const bool inside = cv::pointPolygonTest(poly, k.rect.center, false) >= 0;
      // Also removes `c` itself, whose distance of zero is never greater than its longer side.
      const bool far = cv::norm(k.rect.center - c.rect.center) > maxSide;
      const bool aligned = std::fabs(normalised(k.rayDirection).dot(hintDirection)) > alignmentLimit;
      if (uniform && inside && far && aligned) kept.push_back(k);
    }
    list = std::move(kept);
    // The list is a new one, so the walk starts again from its head.
    i = 0;
  }
  SymbolRegion start, stop;
  pickLargestRegions(found, start, stop);
  // Without a hit the full component list is passed on; after one it is the narrowed list, so the
  // model looks only where a partner may be.
  const int n = selectionCount(start, stop);
  if (n == 0) {
    auto next = std::make_unique<StateNoExactSymbols>(knowledge, std::move(list));
    verboseSink().visit(*next);
    knowledge->replace(std::move(next));
  } else if (n == 1) {
    const SymbolRegion& one = start.kind != kKindNone ? start : stop;
    knowledge->replace(std::make_unique<StateKnowOneExactSymbol>(knowledge, one, std::move(list)));
  } else {
    knowledge->replace(std::make_unique<StateKnowTwoExactSymbols>(knowledge, start, stop));
  }
}

// Tries the detector on each component and splits the hits into exact and approximate ones. Only
// the approximate list is sorted; the exact one stays in component order.
void runModelLoop(const ComponentList& components, int32_t knownKinds, const SMat& detectorImage,
                  ISymbolDetectorOnHints& detector, std::vector<SymbolRegion>& exact,
                  std::vector<SymbolRegion>& approximate) {
  for (const auto& c : components) {
    // The scale is the divisor on the next line.
    if (c.imageScale == 0.0) continue;
    const double f = detectorImage.imageScale / c.imageScale;
    cv::RotatedRect rect = c.rect;
    rect.center *= float(f);
    rect.size.width = std::trunc(float(rect.size.width * f));
    rect.size.height = std::trunc(float(rect.size.height * f));
    SymbolRegion region(detectorImage.imageScale);
    SymbolPatch patch(detectorImage, rect);
    // Stroke widths are lengths, so they scale like the rectangle: 2 component pixels at a factor
    // of 2.5 give a hint of 5.
    patch.moduleHint = c.strokeMean * f;
    cv::RotatedRect area = rect;
    // Same centre and sides as the patch, turned by a quarter, so the longer side runs across it.
    area.angle += 90.f;
    if (!detector.detect(knownKinds, patch, detectorImage, area, region)) continue;
    (region.exact ? exact : approximate).push_back(region);
  }
  sortByRegionScore(approximate);
}

void StateNoExactSymbols::detectWithModel(const SMat& detectorImage, const SMat&, ISymbolDetectorOnHints& detector) {
  if (!readingSettings().useMLDetector) return;
  std::vector<SymbolRegion> exact, approximate;
  runModelLoop(components, 0, detectorImage, detector, exact, approximate);
  // Exact regions take precedence: once there is one, the approximate ones are not used, even if
  // the selection below leaves the state unchanged.
  if (!exact.empty()) {
    SymbolRegion start, stop;
    pickLargestRegions(exact, start, stop);
    const int n = selectionCount(start, stop);
    if (n == 1) {
      const SymbolRegion& one = start.kind != kKindNone ? start : stop;
      ComponentList list = components;
      knowledge->replace(std::make_unique<StateKnowOneExactSymbol>(knowledge, one, std::move(list)));
    } else if (n == 2) {
      knowledge->replace(std::make_unique<StateKnowTwoExactSymbols>(knowledge, start, stop));
    }
    return;
  }
  if (approximate.empty()) return;
  auto next = std::make_unique<StateKnowApproxSymbols>(knowledge, std::move(approximate));
  verboseSink().visit(*next);
  knowledge->replace(std::move(next));
}

void StateKnowOneExactSymbol::detectWithModel(const SMat& detectorImage, const SMat&,
                                              ISymbolDetectorOnHints& detector) {
  std::vector<SymbolRegion> exact, approximate;
  runModelLoop(components, symbol.kind, detectorImage, detector, exact, approximate);
  if (!exact.empty()) {
    SymbolRegion known = symbol;
    // The known region joins the new ones at their scale, so that the selection by size compares
    // the same kind of pixels.
    rescale(known, exact.front().imageScale);
    exact.push_back(known);
    SymbolRegion start, stop;
    pickLargestRegions(exact, start, stop);
    knowledge->replace(std::make_unique<StateKnowTwoExactSymbols>(knowledge, start, stop));
    return;
  }
  // The best approximate region that can be the other guard pattern.
  const auto partner = std::find_if(approximate.begin(), approximate.end(), [&](const SymbolRegion& r) {
    return mayBePartner(symbol, r, kPartnerAlignment);
  });
  // With no partner the state stays, and the rough search then works from the one known region.
  if (partner == approximate.end()) return;
  SymbolRegion a = *partner;
  rescale(a, symbol.imageScale);
  SymbolRegion first = symbol, second = a;
  // The pair is kept with the start pattern first, so a known stop pattern moves to second place.
  if (isStopKind(symbol.kind)) std::swap(first, second);
  knowledge->replace(std::make_unique<StateKnowTwoExactSymbols>(knowledge, first, second));
}

namespace {

// The rough search's fits put off until the detections are wanted. They
// draw on the detection's random sequence: the state it has now is where
// they start from when made.
PendingDetections putOff(std::function<std::vector<DetectionQuad>()> fit) {
  // Read now, because another detection may set or advance the sequence before the fit runs.
  const uint64_t random = detectionRandomState();
  return PendingDetections([random, fit = std::move(fit)] {
    detectionRandomState() = random;
    return fit();
  });
}

// Sorted by score from low to high, equal scores once, then high to low.
std::vector<DetectionQuad> distinctScores(std::vector<DetectionQuad> quads) {
  // Sorting puts equal scores side by side, so comparing with the last one kept is enough, and the
  // stable sort keeps the earliest of them. Scores 3, 5, 3, 4 come out as 5, 4, 3.
  std::stable_sort(quads.begin(), quads.end(),
                   [](const DetectionQuad& x, const DetectionQuad& y) { return x.score < y.score; });
  std::vector<DetectionQuad> kept;
  for (const auto& q : quads)
    if (kept.empty() || kept.back().score != q.score) kept.push_back(q);
  sortQuads(kept);
  return kept;
}

}  // namespace

void StateKnowApproxSymbols::detectRough(const SMat& componentImage, const SMat& texture, const cv::Mat& gradX,
                                         const cv::Mat& gradY) {
  if (approxSymbols.empty()) return;
  SymbolRegion a = approxSymbols.front();
  // The best approximate region is passed on as a start pattern, whatever kind the detector gave
  // it, and the stop region stays at its default.
  a.kind = kKindStart;
  RoughSearchPlan plan;
  if (!planRoughSearchAroundRegion(componentImage, texture, gradX, gradY, a, SymbolRegion(), plan) ||
      !roughSearchFits(plan)) {
    return;
  }
  // Plan and texture are captured by value: the fit may run after runDetection has returned and
  // this state is destroyed, so nothing of `this` may be captured.
  PendingDetections fits = putOff([plan, texture] { return distinctScores(fitAroundRegion(plan, texture)); });
  knowledge->replace(std::make_unique<StateKnowDetections>(knowledge, std::vector<DetectionQuad>{}, a, SymbolRegion(),
                                                           std::move(fits)));
}

void StateKnowOneExactSymbol::detectRough(const SMat& componentImage, const SMat& texture, const cv::Mat& gradX,
                                          const cv::Mat& gradY) {
  SymbolRegion known = symbol;
  rescale(known, texture.imageScale);
  RoughSearchPlan plan;
  if (!planRoughSearchAroundRegion(componentImage, texture, gradX, gradY, known, SymbolRegion(), plan) ||
      !roughSearchFits(plan)) {
    return;
  }
  const bool isStart = isStartKind(known.kind);
  // Only the side that matches the known pattern's kind is filled; the other stays a default
  // region.
  const SymbolRegion start = isStart ? known : SymbolRegion();
  const SymbolRegion stop = isStopKind(known.kind) ? known : SymbolRegion();
  PendingDetections fits = putOff([plan, texture] { return fitAroundRegion(plan, texture); });
  knowledge->replace(
      std::make_unique<StateKnowDetections>(knowledge, std::vector<DetectionQuad>{}, start, stop, std::move(fits)));
}

void StateKnowTwoExactSymbols::detectRough(const SMat&, const SMat& texture, const cv::Mat&, const cv::Mat&) {
  SymbolRegion a = first, b = second;
  rescale(a, texture.imageScale);
  rescale(b, texture.imageScale);
  const bool firstIsStart = a.kind == kKindStartReversed || a.kind == kKindStart;
  const bool firstIsStop = a.kind == kKindStopReversed || a.kind == kKindStop;
  // The first region may be either pattern: a start kind gives start = a and stop = b, a stop kind
  // the reverse.
  SymbolRegion start = firstIsStart ? a : b;
  SymbolRegion stop = firstIsStop ? a : b;
  RoughSearchPlan plan;
  if (!planRoughSearchBetweenRegions(texture, start, stop, plan) || !roughSearchFits(plan)) return;
  float module = 0.f;
  for (const SymbolRegion* r : {&a, &b})
    if (r->exact) module = r->moduleWidth;
  // An exact region lends its module width to an approximate one: with a exact at 2.5 and b
  // approximate at 3.1, b gets 2.5. If both are exact neither changes, and if neither is, the
  // width stays zero and this is skipped.
  if (module != 0.f) {
    if (!a.exact) a.moduleWidth = module;
    if (!b.exact) b.moduleWidth = module;
    // `start` and `stop` are copies, so they are taken again to pick up the new width.
    start = firstIsStart ? a : b;
    stop = firstIsStop ? a : b;
  }
  PendingDetections fits = putOff([plan, texture] {
    std::vector<RoughDetection> rough;
    fitBetweenRegions(plan, texture, rough);
    std::vector<DetectionQuad> quads;
    for (auto& r : rough) {
      widenRoughDetection(r);
      quads.push_back(toDetectionQuad(r));
    }
    sortQuads(quads);
    return quads;
  });
  knowledge->replace(
      std::make_unique<StateKnowDetections>(knowledge, std::vector<DetectionQuad>{}, start, stop, std::move(fits)));
}

// Only the two guard regions are remembered, not the detections; a later image starts from them
// through useCache.
void StateKnowDetections::storeToCache(IDetectorCache& cache) { cache.put(SymbolRegionPair{startRegion, stopRegion}); }

void StateKnowDetections::finish(const SMat&) {
  // The quads and the put-off fits are moved, since this state is replaced straight away.
  auto next =
      std::make_unique<StateFinal>(knowledge, std::move(detections), startRegion, stopRegion, std::move(pending));
  verboseSink().visit(*next);
  knowledge->replace(std::move(next));
}

void HeldDetections::giveAll(std::vector<DetectionQuad>& out, SymbolRegion& start, SymbolRegion& stop) {
  // The put-off fits have to be made before the copy below, or the caller would miss them.
  pending.makeInto(detections);
  start = startRegion;
  stop = stopRegion;
  // `out` may be the held list itself, which then needs no copy.
  if (&out != &detections) out = detections;
}

void HeldDetections::giveMade(std::vector<DetectionQuad>& out, SymbolRegion& start, SymbolRegion& stop,
                              PendingDetections& rest) {
  start = startRegion;
  stop = stopRegion;
  if (&out != &detections) out = detections;
  // The fits are handed over without being run, so the caller decides whether their cost is paid.
  rest = std::move(pending);
  // A moved-from object may be left in any valid state; assigning an empty one makes sure no fits
  // remain here.
  pending = PendingDetections();
}

void StateFinal::storeToCache(IDetectorCache& cache) { cache.put(SymbolRegionPair{startRegion, stopRegion}); }

void State::takeResult(std::vector<DetectionQuad>& out, SymbolRegion& start, SymbolRegion& stop,
                       PendingDetections& rest) {
  // For states that put nothing off: `rest` is emptied so that fits from an earlier call cannot
  // linger, and getResult gives the whole answer.
  rest = PendingDetections();
  getResult(out, start, stop);
}

void Knowledge::takeResult(std::vector<DetectionQuad>& d, SymbolRegion& a, SymbolRegion& b, PendingDetections& rest) {
  current->takeResult(d, a, b, rest);
}

}  // namespace pdf417reader
