/*
 * Estimates the translation between matched reference and sample key points and marks the matches
 * that agree with it. KeyPointsDetector::estimateInliers runs one KeyPointsShift, whose evaluate
 * turns matches into coordinate pairs, has estimateShift search the selected pairs and refine over
 * all pairs, and then maps the resulting bits back to reference indices. The mode steers the side
 * effects: 0 gathers statistics, 1 tests the shift against the taught range, and 2 widens that
 * range in the parameters. The pair lists, params and stats are shared state, so evaluate must
 * fill the lists before estimateShift runs.
 */
#include "authenticity/keypoints/KeyPointsShift.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "common/text/StringUtils.h"

namespace keypoints {

namespace {

constexpr int32_t kMaxIterations = 1500;
// A fixed seed makes the built-in generator repeat its draws, so equal input gives an equal
// estimate when no RandomSource is supplied.
constexpr uint32_t kDrawSeed = 0x2545F491u;

// Averages sample minus reference over the pairs whose bit is set: displacements of 4 and 6 give
// 5. The result is a zero shift when no bit is set or when bits does not match the pairs in
// number.
cv::Point2f meanDisplacement(const std::vector<MatchPair>& pairs, const std::vector<uint8_t>& bits) {
  if (bits.size() != pairs.size()) return {0.0f, 0.0f};
  double sx = 0, sy = 0;
  int32_t n = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (bits[i] == 0) continue;
    sx += pairs[i].sampleX - pairs[i].referenceX;
    sy += pairs[i].sampleY - pairs[i].referenceY;
    ++n;
  }
  if (n == 0) return {0.0f, 0.0f};
  return {static_cast<float>(sx / n), static_cast<float>(sy / n)};
}

int32_t truncToInt(double v) {
  // Casting a double outside the int32_t range is undefined, so such values are clamped first. The
  // negated comparison also catches NaN, which becomes INT32_MIN.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

// Appends without clearing, which evaluate relies on when it adds matches one at a time. A
// queryIdx indexes the reference points and a trainIdx the sample points; a match with either
// index out of range yields no pair.
void buildMatchPairs(const std::vector<cv::KeyPoint>& reference, const std::vector<cv::KeyPoint>& sample,
                     const std::vector<cv::DMatch>& matches, std::vector<MatchPair>& pairs) {
  for (const cv::DMatch& m : matches) {
    if (m.queryIdx < 0 || static_cast<size_t>(m.queryIdx) >= reference.size()) continue;
    if (m.trainIdx < 0 || static_cast<size_t>(m.trainIdx) >= sample.size()) continue;
    const cv::Point2f r = reference[static_cast<size_t>(m.queryIdx)].pt;
    const cv::Point2f s = sample[static_cast<size_t>(m.trainIdx)].pt;
    pairs.push_back({r.x, r.y, s.x, s.y, m.distance});
  }
}

KeyPointsShift::KeyPointsShift(const Json::Value& description, int32_t shiftMode, RandomSource random)
    : params(description), mode(shiftMode), random_(std::move(random)) {}

int32_t KeyPointsShift::draw() {
  // Taking the remainder before std::abs keeps its argument within 32767 of zero, so the absolute
  // value cannot overflow.
  if (random_) return std::abs(random_() % 32768);
  // The run's own linear congruential generator, seeded afresh for every
  // estimation; 15 bits per draw.
  state_ = state_ * 1103515245u + 12345u;
  return static_cast<int32_t>((state_ >> 16) & 0x7FFF);
}

// Sets a bit for each pair that lands within the tolerance after the shift, and counts a sample
// point once even if several matches lead to it. bits must already have the length of pairs;
// otherwise, or without pairs, the result is 0 and bits is left alone.
int32_t KeyPointsShift::countInliers(int32_t countMode, const std::vector<MatchPair>& pairs, cv::Point2f shift,
                                     std::vector<uint8_t>& bits) {
  int32_t tolX = 10, tolY = 10;
  // A tolerance in stats outranks one in params, and 10 applies when neither has it.
  if (hasKey(params, "deltaShiftX")) tolX = readInt(params, "deltaShiftX", 10);
  if (hasKey(stats, "deltaShiftX")) tolX = readInt(stats, "deltaShiftX", 10);
  if (hasKey(params, "deltaShiftY")) tolY = readInt(params, "deltaShiftY", 10);
  if (hasKey(stats, "deltaShiftY")) tolY = readInt(stats, "deltaShiftY", 10);
  // A pattern marked as not static gets a tolerance that grows with the shift: 40 pixels give 40 *
  // 0.5 + 10 = 30. A tolerance set below 10 on either axis switches this off.
  if (hasKey(params, "staticFlag") && !readBool(params, "staticFlag", true) && tolX >= 10 && tolY >= 10) {
    tolX = truncToInt(std::fabs(shift.x) * 0.5 + 10.0);
    tolY = truncToInt(std::fabs(shift.y) * 0.5 + 10.0);
  }
  if (pairs.size() != bits.size() || pairs.empty()) return 0;

  struct Accepted {
    float x, y;
    double d;
    size_t pair;
    size_t residual;
  };
  std::vector<Accepted> accepted;
  std::vector<int32_t> residualX, residualY;
  const bool keepResiduals = countMode != 1 && countMode != 2;
  int32_t count = 0;
  for (size_t j = 0; j < pairs.size(); ++j) {
    const MatchPair& p = pairs[j];
    const double rx = p.sampleX - (p.referenceX + shift.x);
    const double ry = p.sampleY - (p.referenceY + shift.y);
    const double ex = std::fabs(rx), ey = std::fabs(ry);
    const double d = std::fabs(ex - ey);
    Accepted* earlier = nullptr;
    // Exact float comparison works here because matches to the same sample key point carry copies
    // of the same coordinates.
    for (Accepted& a : accepted)
      if (a.x == p.sampleX && a.y == p.sampleY) {
        earlier = &a;
        break;
      }
    if (earlier != nullptr && d >= earlier->d) {
      bits[j] = 0;
      continue;
    }
    // The bounds are strict: with a tolerance of 10, an error of exactly 10 is rejected. A
    // rejected later pair leaves the earlier holder of the sample point in place.
    bits[j] = (ex < tolX && ey < tolY) ? 1 : 0;
    if (bits[j] == 0) continue;
    if (earlier != nullptr) {
      // The new pair takes over the sample point, so the old bit is cleared, the residual slot is
      // overwritten and count stays the same. Pushing a new residual instead would break the match
      // between the residual lists and the accepted pairs.
      bits[earlier->pair] = 0;
      earlier->d = d;
      earlier->pair = j;
      if (keepResiduals) {
        residualX[earlier->residual] = truncToInt(rx);
        residualY[earlier->residual] = truncToInt(ry);
      }
    } else {
      accepted.push_back({p.sampleX, p.sampleY, d, j, residualX.size()});
      if (keepResiduals) {
        residualX.push_back(truncToInt(rx));
        residualY.push_back(truncToInt(ry));
      }
      ++count;
    }
  }
  // The trial counts in estimateShift pass mode 1, so the residuals stored here come from the
  // refinement rounds, the last of which uses the shift that is returned.
  if (countMode == 0) {
    stats["deltaStatX"] = patterns::bytesToBase64(residualX);
    stats["deltaStatY"] = patterns::bytesToBase64(residualY);
  }
  return count;
}

// A RANSAC-like search: four pairs give a candidate shift, and the candidate with the most inliers
// wins. The winner is then refined over all pairs. On return bits indexes allPairs, except when no
// candidate was accepted, in which case count is 0.
cv::Point2f KeyPointsShift::estimateShift(std::vector<uint8_t>& bits, int32_t& count) {
  state_ = kDrawSeed;
  int32_t maxIter = kMaxIterations;
  const size_t n = selectedPairs.size();
  bits.assign(n, 0);
  const int32_t res = readInt(params, "resolution", 0) / 1000;
  const int32_t isStatic = readInt(params, "staticFlag", 1);
  const bool hd = hasKey(params, "hdPattern");
  const cv::Rect r = patterns::ReadRectFromJson(params, "rect");
  // A rectangle without area gives no limits to search within, and the test also keeps a zero
  // height out of the division below.
  if (static_cast<int64_t>(r.width) * r.height <= 0) {
    count = 0;
    return {0.0f, 0.0f};
  }
  // With a width of 100, a height of 40 and res 8, the limits are 35 * 8 = 280 across and 20 * 8 =
  // 160 down.
  int64_t limX = static_cast<int64_t>(std::max(10, static_cast<int32_t>(r.width * 0.35))) * res;
  int64_t limY = static_cast<int64_t>(std::max(10, static_cast<int32_t>(r.height * 0.5))) * res;
  // Flat, wide fields get double the vertical room: 60 x 9 gives 60 / 9 = 6, so limY goes from 80
  // to 160.
  if (r.width / r.height > 5 && r.height < 10) limY *= 2;
  int64_t minX = -limX, minY = -limY;
  if (hd) {
    int32_t q[4];
    patterns::readIntQuadFromJson(params, "shiftLimits", q);
    minX = q[0];
    minY = q[1];
    limX = q[2];
    limY = q[3];
  }

  size_t window = 4;
  int32_t best = 0;
  cv::Point2f bestShift(0.0f, 0.0f);
  std::vector<uint8_t> scratch(n, 0);
  for (size_t i = 0; i <= n && static_cast<int64_t>(i) < maxIter; ++i) {
    if (best >= 90 && !hd) break;
    size_t block[4] = {0, 0, 0, 0};
    // The first third of the rounds slides over four neighbouring pairs, from 0..3 to 1..4 and so
    // on, and later rounds draw at random from the window. With 30 pairs, rounds 0 to 10 slide and
    // round 11 draws from the first 15.
    if (i <= n / 3) {
      for (size_t k = 0; k < 4; ++k) block[k] = window - 4 + k;
    } else if (window >= 5) {
      // Four distinct non-zero indices need a window of five; below that the
      // block stays at pair 0 rather than drawing for ever.
      for (size_t k = 0; k < 4; ++k) {
        size_t v = 0;
        do {
          v = static_cast<size_t>(draw()) % window;
        } while (v == 0 || std::find(block, block + k, v) != block + k);
        block[k] = v;
      }
    }
    // Grown before the limit test, whose continue would otherwise hold the window still after a
    // rejected candidate.
    if (window < n) ++window;
    double cx = 0, cy = 0;
    for (size_t k : block) {
      if (k >= n) continue;
      cx += selectedPairs[k].sampleX - selectedPairs[k].referenceX;
      cy += selectedPairs[k].sampleY - selectedPairs[k].referenceY;
    }
    const cv::Point2f candidate(static_cast<float>(cx / 4.0), static_cast<float>(cy / 4.0));
    // With res 0 the computed limits are all 0 and would reject nearly every candidate, so they
    // apply only with a usable resolution, or when an hdPattern brings its own.
    if ((isStatic != 0 && res != 0) || hd) {
      if (minX > candidate.x || minY - 1 > candidate.y || candidate.x > limX || candidate.y > limY) continue;
    }
    scratch.assign(n, 0);
    const int32_t v = countInliers(1, selectedPairs, candidate, scratch);
    // A candidate needs at least five inliers, so fewer than five pairs cannot produce a shift.
    if (v > best && v > 4) {
      const double e = 1.0 - static_cast<double>(v) / static_cast<double>(n);
      if (e > 0.01) {
        // The usual RANSAC bound for a 99 % chance of drawing four inliers. With 15 inliers among
        // 30 pairs, log(0.01) / log(1 - 0.5^4) is about 71.4, so the search ends after 71 rounds.
        // The bound can only fall.
        const double iterations =
            std::log(0.00999999f) / std::log(1.0 - std::pow(1.0 - e, 4.0));
        if (std::isfinite(iterations)) maxIter = std::min<int64_t>(maxIter, std::llabs(static_cast<long long>(iterations)));
      }
      best = v;
      bits = scratch;
      bestShift = candidate;
    }
  }
  if (best == 0) {
    count = 0;
    return bestShift;
  }

  // Refinement over all pairs from the mean displacement of the inliers.
  int32_t c = best;
  cv::Point2f shift = meanDisplacement(selectedPairs, bits);
  bool bitsOverAll = false;
  for (;;) {
    scratch.assign(allPairs.size(), 0);
    const int32_t h = countInliers(mode, allPairs, shift, scratch);
    // Demanding a strict gain ends the loop, since the count cannot exceed the number of pairs.
    if (h > c) {
      bits = scratch;
      bitsOverAll = true;
      shift = meanDisplacement(allPairs, bits);
      c = h;
      continue;
    }
    // The bits must index the all pairs whatever their number: with no
    // more than 100 matches the selected pairs are as many but sorted.
    if (!bitsOverAll) bits = scratch;
    count = std::max(h, c);
    return shift;
  }
}

// Tests whether the shift lies more than four standard deviations from the taught mean on either
// axis: a mean of 100 and a deviation of 50 allow -100 to 300. Without parameters, or with a value
// beyond 1000 in size, the answer is false.
bool KeyPointsShift::isShiftOutside(cv::Point2f shift) const {
  if (params.isNull() || params.empty()) return false;
  const int32_t sx = readInt(params, "shiftX", 100), sy = readInt(params, "shiftY", 100);
  int32_t dx = readInt(params, "stdShiftX", 50), dy = readInt(params, "stdShiftY", 50);
  if (std::abs(static_cast<int64_t>(sx)) > 1000 || std::abs(static_cast<int64_t>(sy)) > 1000 ||
      std::abs(static_cast<int64_t>(dx)) > 1000 || std::abs(static_cast<int64_t>(dy)) > 1000)
    return false;
  const int32_t p = hasKey(params, "resolution") ? readInt(params, "resolution", 0) / 1000 : 8;
  // A very small deviation is raised so that the range does not fall below the resolution's scale:
  // with p = 8, a deviation of 3 gives 12 < 16 and becomes 16 / 3 + 1 = 6.
  if (4 * dx < 2 * p) dx = (2 * p) / 3 + 1;
  if (4 * dy < 2 * p) dy = (2 * p) / 3 + 1;
  return shift.x < sx - 4 * dx || shift.x > sx + 4 * dx || shift.y < sy - 4 * dy || shift.y > sy + 4 * dy;
}

void KeyPointsShift::evaluate(const std::vector<cv::KeyPoint>& reference, const std::vector<cv::KeyPoint>& sample,
                              const std::vector<cv::DMatch>& allMatches,
                              const std::vector<cv::DMatch>& selectedMatches, cv::Mat& translation,
                              std::vector<uint8_t>& bits) {
  // This return and the one for a count below 4 leave translation and bits as passed in, so a
  // caller can tell them from a finished run only by what it put there.
  if (selectedMatches.size() < 6) return;
  selectedPairs.clear();
  allPairs.clear();
  allQueryIndexes.clear();
  buildMatchPairs(reference, sample, selectedMatches, selectedPairs);
  for (const cv::DMatch& m : allMatches) {
    const size_t before = allPairs.size();
    buildMatchPairs(reference, sample, {m}, allPairs);
    // Recorded only when the match produced a pair, which keeps this list parallel to allPairs.
    if (allPairs.size() != before) allQueryIndexes.push_back(m.queryIdx);
  }
  int32_t isStatic = readInt(params, "staticFlag", 1);
  if (hasKey(stats, "staticFlag")) isStatic = readInt(stats, "staticFlag", 1);

  std::vector<uint8_t> estimation;
  int32_t count = 0;
  const cv::Point2f shift = estimateShift(estimation, count);
  if (count < 4) return;

  outside = false;
  if ((mode == 1 || mode == 2) && isStatic != 0) outside = isShiftOutside(shift);
  // Mode 2 accepts the shift by widening the deviation instead of reporting it. With mean 100,
  // deviation 50 and shift 420, the new deviation is 1 + 520 / 4 = 131, and 100 + 4 * 131 = 624
  // covers the shift.
  if (outside && mode == 2 && isStatic != 0) {
    const int32_t sx = readInt(params, "shiftX", 100), sy = readInt(params, "shiftY", 100);
    int32_t dx = readInt(params, "stdShiftX", 50), dy = readInt(params, "stdShiftY", 50);
    if (shift.x < sx - 4.0 * dx || shift.x > sx + 4.0 * dx)
      dx = 1 + truncToInt((std::fabs(static_cast<double>(sx)) + std::fabs(shift.x)) / 4.0);
    if (shift.y < sy - 4.0 * dy || shift.y > sy + 4.0 * dy)
      dy = 1 + truncToInt((std::fabs(static_cast<double>(sy)) + std::fabs(shift.y)) / 4.0);
    params["stdShiftX"] = dx;
    params["stdShiftY"] = dy;
    outside = false;
  }
  if (mode == 2 && isStatic != 0 && hasKey(params, "shiftLimits")) {
    cv::Rect box = patterns::ReadRectFromJson(params, "shiftLimits");
    const cv::Rect before = box;
    if (box.x > shift.x) box.x = truncToInt(shift.x - 1.0);
    if (box.y > shift.y) box.y = truncToInt(shift.y - 1.0);
    // A box from 0 with width 200 and a shift of 230 gets width 231, one pixel past the shift.
    if (shift.x > box.x + box.width) box.width = truncToInt(std::fabs(shift.x + 1.0 - box.x));
    if (shift.y > box.y + box.height) box.height = truncToInt(std::fabs(shift.y + 1.0 - box.y));
    if (box != before) patterns::writeRectListToJson(params, "shiftLimits", {box});
  }

  // Estimation bit i belongs to all-pairs entry i; its reference index is
  // taken from the match that gave that pair, so a match left without a pair
  // (an index outside the key-point lists) shifts no later bit.
  bits.assign(reference.size(), 0);
  for (size_t i = 0; i < estimation.size() && i < allQueryIndexes.size(); ++i) {
    const int32_t q = allQueryIndexes[i];
    // When several matches share a reference point, the last of them decides its bit.
    if (q >= 0 && static_cast<size_t>(q) < bits.size()) bits[static_cast<size_t>(q)] = estimation[i];
  }
  // A homogeneous matrix that moves a reference point (x, y) to (x + shift.x, y + shift.y).
  translation = (cv::Mat_<double>(3, 3) << 1, 0, shift.x, 0, 1, shift.y, 0, 0, 1);
  if (mode == 0) {
    if (std::fabs(shift.x) <= 10000) stats["shiftX"] = truncToInt(shift.x);
    if (std::fabs(shift.y) <= 10000) stats["shiftY"] = truncToInt(shift.y);
  }
}

int32_t KeyPointsDetector::estimateInliers(const std::vector<cv::KeyPoint>& reference,
                                           const std::vector<cv::KeyPoint>& sample,
                                           const std::vector<cv::DMatch>& allMatches,
                                           const std::vector<cv::DMatch>& selectedMatches, cv::Mat& translation,
                                           std::vector<int64_t>& flags, int64_t& counter) {
  if (selectedMatches.size() < 5) return 0;
  // Tested after the match count, so too few matches give 0 even without parameters.
  if (params.isNull() || params.empty()) return -1;
  KeyPointsShift shift(params, mode, random);
  std::vector<uint8_t> bits;
  shift.evaluate(reference, sample, allMatches, selectedMatches, translation, bits);
  if (mode == 0) stats = shift.stats;
  if (mode == 1 || mode == 2) outside = shift.outside;
  // The shift object works on its own params, so a range widened in mode 2 would be lost without
  // this copy.
  if (mode == 2) params = shift.params;
  flags.assign(bits.size(), 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    flags[i] = bits[i] != 0 ? 1 : 0;
    // Adds to the caller's counter without resetting it, so counts can run on over several calls.
    // flags has one entry per reference key point, or none when evaluate gave up early.
    counter += flags[i];
  }
  return 0;
}

// Fills in a starting description and leaves other members alone. Light 128 with deleteBackground
// set and templateMatching off leads preprocessImage to the background removal; as no resolution
// is written here, that step merely copies until one is added.
void makeDefaultKeyPointElement(const cv::Rect& rect, Json::Value& description) {
  description["id"] = 0;
  description["light"] = 128;
  description["channel"] = 1;
  description["rect"] = StringUtils::RectToLtrbString(rect);
  description["mode"] = 2;
  description["threshOk"] = 85;
  description["staticFlag"] = true;
  description["criticalFlag"] = true;
  description["sensLevel"] = 0;
  description["degradation"] = false;
  description["deleteBackground"] = true;
  description["templateMatching"] = false;
  description["checkExtraObjects"] = false;
  description["lowContrast"] = true;
  description["checkColor"] = false;
  description["groupSamplesFlag"] = true;
}

}  // namespace keypoints
