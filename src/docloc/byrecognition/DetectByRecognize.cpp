// The variant loop of detection by recognition, the check of one crop, of a
// list of single candidates, of several documents and of the MRZ-derived
// document, and the rules that keep the best result.
#include "docloc/byrecognition/DetectByRecognize.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <json/value.h>
#include <opencv2/imgproc.hpp>

#include "common/images/document_format.h"
#include "common/images/raw_image_geometry.h"
#include "common/log/function_scope.h"
#include "common/threads/RequestScope.h"
#include "docloc/classic/CandidateSearch.h"
#include "docloc/module/BoundsConfig.h"
#include "docloc/module/DocumentCandidate.h"
#include "docloc/pipeline/LineGeometry.h"
#include "dochelpers/mrz/mrz_geometry.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/RequestPages.h"
#include "procmgr/container_queries.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/helpers/result_building.h"
#include "procmgr/position_helpers.h"
#include "results/container_copy.h"
#include "results/records/candidate_records.h"
#include "results/records/mrz_detector_records.h"

namespace bounds::byrecognize {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrz = 3;
constexpr uint32_t kChosen = 9;
constexpr uint32_t kPdfText = 46;
constexpr uint32_t kProcessParams = 51;
constexpr uint32_t kPosition = 85;
constexpr uint32_t kDocFormat = 95;
constexpr uint32_t kMainDocuments = 98;
constexpr int32_t kCropCommand = 519;
constexpr int32_t kRecogniseCommand = 2504;

void addOwnedRecord(RclHolder& holder, uint32_t type, const void* payload, uint32_t length, uint32_t page) {
  TResultContainer source{};
  source.result_type = type;
  source.buf_length = length;
  source.buffer = static_cast<uint8_t*>(const_cast<void*>(payload));
  TResultContainer copy{};
  copyResultContainer(&source, page, &copy);
  copy.page_idx = page;
  holder.addOwned(copy);
}

void addPosition(RclHolder& holder, const TBoundsResult& position, uint32_t page) {
  addOwnedRecord(holder, kPosition, &position, sizeof(TBoundsResult), page);
}

void addFormat(RclHolder& holder, int32_t format, uint32_t page) {
  addOwnedRecord(holder, kDocFormat, reinterpret_cast<void*>(static_cast<intptr_t>(format)), 0, page);
}

// Owned deep copies of the containers, page indices kept.
void copyInto(RclHolder& to, const std::vector<TResultContainer*>& from) {
  for (TResultContainer* c : from) to.addCopy(*c);
}

void copyAll(RclHolder& to, RclHolder& from) { copyInto(to, from.getAll()); }

void setPages(RclHolder& holder, uint32_t page) {
  for (TResultContainer* c : holder.getAll()) c->page_idx = page;
}

// The first chosen candidate with a record: its ID and probability.
bool firstChosen(RclHolder& holder, int32_t& id, double& p) {
  for (TResultContainer* c : holder.findByType(kChosen)) {
    if (c->buffer == nullptr) continue;
    const auto* one = reinterpret_cast<const TOneCandidate*>(c->buffer);
    id = one->ID;
    p = one->P;
    return true;
  }
  return false;
}

size_t chosenWithRecord(RclHolder& holder) {
  size_t n = 0;
  for (TResultContainer* c : holder.findByType(kChosen)) n += c->buffer != nullptr ? 1 : 0;
  return n;
}

bool contains(const std::vector<int32_t>& list, int32_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }

std::vector<cv::Point2f> ring(const std::array<cv::Point2f, 4>& c) { return {c[0], c[1], c[2], c[3]}; }

bool pointIn(const std::array<cv::Point2f, 4>& quad, const cv::Point2f& p) {
  return cv::pointPolygonTest(ring(quad), p, false) >= 0;
}

}  // namespace

int32_t checkCandidateByRecognize(RclHolder& input, RclHolder& output) {
  common::log::function_scope fs_("bounds::byrecognize::checkCandidateByRecognize");
  common::log::function_scope_guard guard_(fs_);
  RclHolder w(input);
  const auto positions = w.findByType(kPosition);
  if (positions.size() != 1 || positions.front()->buffer == nullptr) return 2;
  // Recognition looks at a crop of at most 5900 pixels per metre; the
  // position handed on keeps the output size and resolution it came with
  // (the holder references the caller's position, which is put back).
  auto* position = reinterpret_cast<TBoundsResult*>(positions.front()->buffer);
  const TBoundsResult original = *position;
  rclhelp::setDocumentOutputSizeByResolution(w, -1, 5900, 0, 1000);
  const TBoundsResult reduced = *position;
  struct Restore {
    TBoundsResult* to;
    const TBoundsResult& from;
    ~Restore() { *to = from; }
  } restore{position, original};
  const uint32_t page = w.findByType(kPosition).front()->page_idx;
  setPages(w, page);
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  // The page may be a host request's, which the processing road hands on:
  // the crop and the recognition are among the commands that may take it.
  const common::threads::RequestScope::Declare word(common::modularity::TakesRequestPages);
  TResultContainerList* cropped = nullptr;
  if (orchestrator.Call(kCropCommand, &w.list(), nullptr, &cropped, nullptr) != 0) return 2;
  if (cropped != nullptr) output.addCopiesFromList(cropped);
  output.removeByType(kPosition);
  RclHolder x(output);
  for (uint32_t type : {kMainDocuments, kDocFormat, kMrz, kProcessParams, kPdfText}) x.addReferences(w.findByType(type));
  TResultContainerList* recognised = nullptr;
  const int32_t r = orchestrator.Call(kRecogniseCommand, &x.list(), nullptr, &recognised, nullptr);
  if (r != 0 && r != 29) return 2;
  RclHolder answer(recognised);
  copyInto(output, answer.findByType(kChosen));
  copyInto(output, answer.findByType(kDocFormat));
  *position = original;
  output.addCopy(*positions.front());
  // A page recognised upside down: its position names the document's own
  // corners, as the outline the MRZ guides does, so that the crops made from
  // it stand upright; the choice then speaks of upright pictures and no
  // later step turns the page a second time.
  bool turned = false;
  for (TResultContainer* c : output.findByType(kChosen))
    if (c->buffer != nullptr && reinterpret_cast<TOneCandidate*>(c->buffer)->Rotated180 != 0) {
      reinterpret_cast<TOneCandidate*>(c->buffer)->Rotated180 = 0;
      turned = true;
    }
  if (turned) {
    for (TResultContainer* c : output.findByType(kPosition))
      if (c->buffer != nullptr) docloc::turnHalf(*reinterpret_cast<TBoundsResult*>(c->buffer));
    for (TResultContainer* c : output.findByType(kRawImage))
      if (c->buffer != nullptr) common::images::RotateRawImage(reinterpret_cast<TRawImageContainer*>(c->buffer), 2);
  }
  setPages(output, page);
  int32_t resolution = 0;
  for (TResultContainer* c : output.findByType(kRawImage)) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw != nullptr && raw->bmi != nullptr && raw->bmi->bmiHeader.biWidth != 0 && raw->bmi->bmiHeader.biHeight != 0) {
      resolution = raw->bmi->bmiHeader.biXPelsPerMeter;
      break;
    }
  }
  // The resolution recognition measured on the reduced crop, brought to the
  // position's own output size.
  if (resolution != 0 && reduced.Width > 0 && original.Width > 0)
    resolution = static_cast<int32_t>(static_cast<int64_t>(resolution) * original.Width / reduced.Width);
  for (TResultContainer* c : output.findByType(kPosition))
    if (c->buffer != nullptr) reinterpret_cast<TBoundsResult*>(c->buffer)->Dpi = resolution;
  return 0;
}

int32_t checkCandidateList(std::vector<CandidatePtr>& candidates, RclHolder& page, const std::vector<int32_t>& indices,
                           const std::vector<TBoundsResult>& referenceCopy, float scale, std::vector<int32_t>& chosen,
                           RclHolder& results, bool withFormat, double minProbability, size_t minCount) {
  results.clear();
  chosen.clear();
  RclHolder h(page);
  double best = 0;
  int32_t r = 2;
  size_t tries = 0;
  const TBoundsResult* reference = referenceCopy.empty() ? nullptr : &referenceCopy.front();
  for (int32_t c : indices) {
    ++tries;
    if (c < 0 || static_cast<size_t>(c) >= candidates.size()) continue;
    docloc::DocumentCandidate& candidate = *candidates[c];
    if (!referenceCopy.empty() && !candidate.mrzFit) continue;
    const int32_t format = candidate.format == 5 ? 3 : candidate.format;
    std::vector<TBoundsResult> records;
    candidate.toBoundsResults(reference, scale, true, records);
    if (records.size() != 1) continue;
    RclHolder k;
    k.addReferences(h.findByType(kRawImage));
    if (candidate.mrzFit) k.addReferences(h.findByType(kMrz));
    for (uint32_t type : {kProcessParams, kMainDocuments, kPdfText}) k.addReferences(h.findByType(type));
    addPosition(k, records.front(), 0);
    if (withFormat) addFormat(k, format, 0);
    RclHolder out;
    r = checkCandidateByRecognize(k, out);
    if (r == 0) {
      int32_t id = 0;
      double p = 0;
      if (firstChosen(out, id, p) && p > best) {
        best = p;
        results.clear();
        copyAll(results, out);
        chosen = {c};
      }
    }
    if (minProbability < best && tries >= minCount) break;
  }
  if (chosen.empty()) results.clear();
  return r;
}

void filterCandidatesByResolution(const std::vector<CandidatePtr>& candidates, const std::vector<int32_t>& indices,
                                  std::vector<int32_t>& out, int32_t format, int32_t minResolution) {
  out.clear();
  float mmW = 0, mmH = 0;
  common::images::GetDocumentFormatSizeMm(format == 3 ? 0 : format, &mmW, &mmH);
  const float m = std::max(mmW, mmH);
  for (int32_t i : indices) {
    if (i < 0 || static_cast<size_t>(i) >= candidates.size()) continue;
    const docloc::DocumentCandidate& c = *candidates[i];
    int32_t r = 0;
    if (m != 0) {
      const int32_t side = std::max(static_cast<int32_t>(c.width), static_cast<int32_t>(c.height));
      r = static_cast<int32_t>(static_cast<float>(side) * 1000.0f / m);
    }
    if (r >= minResolution) out.push_back(i);
  }
}

void updateRemainingVariants(std::vector<int32_t>& v, size_t i, int32_t x, int32_t& s, RclHolder& t) {
  using namespace docloc;
  if (rclhelp::getMinCandidateProbability(&t.list()) <= 0.8) return;
  if (x == kCheckBasicOneBig && i + 1 < v.size()) v.insert(v.begin() + static_cast<std::ptrdiff_t>(i + 1), kCheckBasicOne);
  const auto& twoPage = twoPageCheckVariants();
  auto later = [&](auto drop) {
    for (size_t k = i + 1; k < v.size();)
      if (drop(v[k]))
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(k));
      else
        ++k;
  };
  if (x == kCheckBasicOneBig || x == kCheckFull) later([&](int32_t c) { return contains(twoPage, c); });
  if (s == -1) {
    const std::vector<int32_t> ids = rclhelp::getChosenDocumentIds(t);
    s = 0;
    if (!ids.empty()) {
      Json::Value description;
      s = 3;
      if (getDocumentDescriptionJsonById(ids.front(), description) == 0 && description.isObject()) {
        const Json::Value& d = std::as_const(description)["document"];
        if (d.isObject() && d["dFormat"].isNumeric()) s = d["dFormat"].asInt();
      }
    }
  }
  if (s == 0 || s == 2) {
    later([&](int32_t c) {
      const int32_t cls = checkVariantPageClass(c);
      return cls != 3 && cls != s;
    });
    bool twoLeft = false;
    for (int32_t c : v) twoLeft |= contains(twoPage, c);
    if (twoLeft) later([](int32_t c) { return c == kCheckBasic; });
  }
}

bool quadOverlaps(const std::array<cv::Point2f, 4>& a0, const std::array<cv::Point2f, 4>& b, float s) {
  std::array<cv::Point2f, 4> a = a0;
  if (std::fabs(s - 1.0f) > 1.1920929e-7f) {
    const float d = 1.0f - s;
    a[0] = a0[0] - d * (a0[0] - a0[2]);
    a[2] = a0[2] - d * (a0[2] - a0[0]);
    a[1] = a0[1] - d * (a0[1] - a0[3]);
    a[3] = a0[3] - d * (a0[3] - a0[1]);
  }
  std::vector<cv::Point2f> points(a.begin(), a.end());
  points.push_back((a[0] + a[1] + a[2] + a[3]) * 0.25f);
  for (size_t i = 0; i < 4; ++i) points.push_back((a[i] + a[(i + 1) % 4]) * 0.5f);
  for (const cv::Point2f& p : points)
    if (cv::pointPolygonTest(ring(b), p, false) > 0) return true;
  return false;
}

void selectCompatibleCandidates(const std::vector<CandidatePtr>& candidates, const std::vector<int32_t>& pool,
                                const std::vector<int32_t>& chosen, std::vector<int32_t>& out, float shrink) {
  out.clear();
  for (int32_t i : pool) {
    if (contains(chosen, i)) continue;
    const docloc::DocumentCandidate& ci = *candidates[i];
    if (ci.cornerDeviation > 5) continue;
    std::vector<int32_t> u = chosen;
    for (int32_t o : out)
      if (!contains(u, o)) u.push_back(o);
    bool fits = true;
    const float areaI = ci.width * ci.height;
    for (int32_t j : u) {
      const docloc::DocumentCandidate& cj = *candidates[j];
      if (areaI <= 0 || std::fabs(areaI - cj.width * cj.height) / areaI > 0.2f ||
          quadOverlaps(ci.corners, cj.corners, shrink) || quadOverlaps(cj.corners, ci.corners, shrink)) {
        fits = false;
        break;
      }
    }
    if (fits) out.push_back(i);
  }
}

int32_t checkMultipleDocuments(std::vector<CandidatePtr>& candidates, RclHolder& page,
                               const std::vector<int32_t>& indices, const std::vector<TBoundsResult>& referenceCopy,
                               std::vector<cv::Point2f> faces, float scale, std::vector<int32_t>& chosen,
                               RclHolder& results, std::vector<int32_t>& failed) {
  chosen.clear();
  results.clear();
  for (cv::Point2f& f : faces) f *= scale;
  std::vector<int32_t> pool;
  for (int32_t i : indices) {
    if (i < 0 || static_cast<size_t>(i) >= candidates.size()) continue;
    size_t inside = 0;
    for (const cv::Point2f& f : faces) inside += pointIn(candidates[i]->corners, f) ? 1 : 0;
    if (inside <= 1) pool.push_back(i);
  }
  const TBoundsResult* reference = referenceCopy.empty() ? nullptr : &referenceCopy.front();
  uint32_t found = 0;
  size_t crops = 0;
  for (;;) {
    std::vector<int32_t> round;
    selectCompatibleCandidates(candidates, pool, chosen, round, 0.9f);
    if (round.empty()) break;
    for (int32_t c : round) {
      docloc::DocumentCandidate copy = *candidates[c];
      copy.format = 0;
      std::vector<TBoundsResult> records;
      copy.toBoundsResults(reference, scale, true, records);
      if (records.empty()) {
        pool.erase(std::remove(pool.begin(), pool.end(), c), pool.end());
        continue;
      }
      RclHolder k;
      k.addReferences(page.findByType(kRawImage));
      k.addReferences(page.findByType(kProcessParams));
      // The document that holds the page's MRZ is recognised with it.
      if (copy.mrzFit || (records.front().ResultStatus & 2) != 0) k.addReferences(page.findByType(kMrz));
      addPosition(k, records.front(), found);
      setPages(k, found);
      ++crops;
      RclHolder out;
      if (checkCandidateByRecognize(k, out) == 0) {
        copyAll(results, out);
        chosen.push_back(c);
        ++found;
        break;
      }
      failed.push_back(c);
      pool.erase(std::remove(pool.begin(), pool.end(), c), pool.end());
    }
    if (crops > 499) break;
  }
  return 0;
}

int32_t checkMrzDerivedDocument(const TBoundsResult& position, RclHolder& page, RclHolder& results) {
  RclHolder k;
  for (uint32_t type : {kRawImage, kMrz, kProcessParams, kMainDocuments}) k.addReferences(page.findByType(type));
  TBoundsResult p = position;
  p.ResultStatus |= 2 | 4;
  addPosition(k, p, 0);
  RclHolder out;
  checkCandidateByRecognize(k, out);
  int32_t id = 0;
  double probability = 0;
  if (!firstChosen(out, id, probability) || id == 0) return 0;
  uint32_t next = 0;
  for (TResultContainer* c : results.getAll())
    if (c->page_idx != 255) next = std::max(next, c->page_idx + 1);
  setPages(out, next);
  copyAll(results, out);
  return 0;
}

void buildEdgeSharingPairs(const std::vector<CandidatePtr>& candidates, const std::vector<int32_t>& indices,
                           std::vector<CandidatePair>& out, bool mrzPresent) {
  out.clear();
  for (int32_t bi : indices) {
    const docloc::DocumentCandidate& b = *candidates[bi];
    if (mrzPresent && !(b.mrzFit && b.mrzInRange)) continue;
    for (int32_t ci : indices) {
      if (ci == bi) continue;
      const docloc::DocumentCandidate& c = *candidates[ci];
      if (mrzPresent && c.mrzFit) continue;
      if (b.format == 5 || c.format == 5) continue;
      if (std::fabs(b.width - c.width) > std::fabs(b.width - c.height)) continue;
      const float d = 0.05f * b.width;
      int32_t matches = 0;
      bool rejected = false;
      for (const cv::Point2f& pb : b.corners) {
        int32_t own = 0;
        for (const cv::Point2f& pc : c.corners)
          if (cv::norm(pb - pc) < d) ++own;
        if (own > 1) rejected = true;
        matches += own;
      }
      if (rejected || matches != 2) continue;
      const cv::Point2f cb = (b.corners[0] + b.corners[1] + b.corners[2] + b.corners[3]) * 0.25f;
      const cv::Point2f cc = (c.corners[0] + c.corners[1] + c.corners[2] + c.corners[3]) * 0.25f;
      if (cv::pointPolygonTest(ring(c.corners), cb, false) > 0 || cv::pointPolygonTest(ring(b.corners), cc, false) > 0)
        continue;
      out.emplace_back(bi, ci);
    }
  }
}

CandidatePtr mrzDerivedCandidate(const TBoundsResult& position, float scale) {
  TBoundsResult scaled{};
  docloc::scaleBoundsResult(position, scaled, scale, scale);
  auto c = std::make_shared<docloc::DocumentCandidate>();
  c->format = scaled.docFormat;
  c->width = static_cast<float>(scaled.Width);
  c->height = static_cast<float>(scaled.Height);
  c->angle = scaled.Angle;
  c->centre = {static_cast<float>(scaled.Center.x), static_cast<float>(scaled.Center.y)};
  auto point = [](const POINT& p) { return cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)); };
  c->corners = {point(scaled.LeftBottom), point(scaled.RightBottom), point(scaled.RightTop), point(scaled.LeftTop)};
  c->cornerDeviation = static_cast<float>(position.ObjIntAngleDev);
  c->probability = 0.8f;
  if ((position.ResultStatus & (2 | 4)) != 0) c->mrzFit = c->mrzInRange = true;
  return c;
}

void buildSimilarSizePairs(const std::vector<CandidatePtr>& candidates, const std::vector<int32_t>& first,
                           const std::vector<int32_t>& second, std::vector<CandidatePair>& out, bool mrzPresent) {
  out.clear();
  const std::vector<int32_t>& firsts = first.empty() ? second : first;
  for (int32_t pi : firsts) {
    const docloc::DocumentCandidate& p = *candidates[pi];
    if (mrzPresent && !(p.mrzFit && p.mrzInRange)) continue;
    if (first.empty() && p.cornerDeviation > 5) continue;
    for (int32_t qi : second) {
      if (qi == pi) continue;
      const docloc::DocumentCandidate& q = *candidates[qi];
      if (mrzPresent && q.mrzFit) continue;
      if (q.cornerDeviation > 5) continue;
      const float area = p.width * p.height;
      if (area <= 0 || std::fabs(area - q.width * q.height) / area > 0.2f) continue;
      if (quadOverlaps(p.corners, q.corners, 1.0f) || quadOverlaps(q.corners, p.corners, 1.0f)) continue;
      out.emplace_back(pi, qi);
    }
  }
  std::stable_sort(out.begin(), out.end(), [&](const CandidatePair& a, const CandidatePair& b) {
    return candidates[a.first]->probability + candidates[a.second]->probability >
           candidates[b.first]->probability + candidates[b.second]->probability;
  });
}

int32_t checkCandidatePairs(std::vector<CandidatePtr>& candidates, RclHolder& page,
                            const std::vector<cv::Point2f>& faceCentres, const std::vector<CandidatePair>& pairs,
                            const std::vector<TBoundsResult>& referenceCopy, float scale, size_t maxCrops,
                            std::vector<int32_t>& chosen, RclHolder& results, std::vector<int32_t>& failed) {
  const TBoundsResult* reference = referenceCopy.empty() ? nullptr : &referenceCopy.front();
  std::vector<int32_t> failedHere = failed, succeeded, chosenHere = chosen;
  std::vector<int32_t> ids = rclhelp::getChosenDocumentIds(results);
  if (!pairs.empty() && !chosenHere.empty() && !contains(chosenHere, pairs.front().first) &&
      !contains(chosenHere, pairs.front().second)) {
    results.clear();
    ids.clear();
    chosenHere.clear();
  }
  uint32_t pageNumber = static_cast<uint32_t>(ids.size());
  docloc::DocumentCandidate last{};
  size_t crops = 0;
  RclHolder firstSuccess;
  // Set when the first recognised document names no child documents: no
  // later pair can be a page of it, so the loop stops once this pair's
  // pages are all cropped.
  bool lastPair = false;
  for (size_t u = 0; u < pairs.size(); ++u) {
    if (!succeeded.empty() && u + 1 == pairs.size()) {
      for (int32_t s : succeeded)
        if (!contains(failedHere, s)) failedHere.push_back(s);
      results.clear();
      pageNumber = 0;
      ids.clear();
      chosenHere.clear();
      succeeded.clear();
      u = static_cast<size_t>(-1);
      continue;
    }
    int32_t i = pairs[u].first, j = pairs[u].second;
    if (contains(failedHere, i) || contains(failedHere, j)) continue;
    if (!succeeded.empty() && !contains(succeeded, i) && !contains(succeeded, j)) continue;
    bool swap = false;
    if (reference != nullptr) {
      swap = candidates[j]->mrzFit;
    } else {
      for (const cv::Point2f& f : faceCentres) swap |= pointIn(candidates[j]->corners, f);
    }
    if (swap) std::swap(i, j);
    docloc::DocumentCandidate a = *candidates[i], b = *candidates[j];
    const float m = 0.05f * a.width;
    if (contains(succeeded, i)) {
      docloc::snapQuadCorners(last.corners, b.corners, m);
    } else if (contains(succeeded, j)) {
      docloc::snapQuadCorners(last.corners, a.corners, m);
    } else {
      for (cv::Point2f& pa : a.corners)
        for (cv::Point2f& pb : b.corners)
          if (cv::norm(pa - pb) < m) pa = pb = (pa + pb) * 0.5f;
    }
    std::vector<std::pair<int32_t, docloc::DocumentCandidate>> list{{i, a}, {j, b}};
    for (size_t k = 0; k < list.size(); ++k) {
      const int32_t index = list[k].first;
      docloc::DocumentCandidate copy = list[k].second;
      if (contains(succeeded, index) || contains(chosenHere, index)) {
        ++pageNumber;
        continue;
      }
      RclHolder check;
      check.addReferences(page.findByType(kRawImage));
      check.addReferences(page.findByType(kProcessParams));
      if (copy.mrzFit) check.addReferences(page.findByType(kMrz));
      if (ids.empty()) {
        check.addReferences(page.findByType(kMainDocuments));
      } else {
        Json::Value description;
        std::vector<int32_t> children;
        if (getDocumentDescriptionJsonById(ids.front(), description) == 0) rclhelp::getChildDocumentIds(description, children);
        if (children.empty()) {
          lastPair = true;
        } else {
          // The expected documents go in with no page yet: the pages this
          // pair recognised are of the first document itself, not of its
          // children, so there is nothing for their page indices to name.
          rclhelp::addMainDocumentInfo(children, check);
        }
      }
      copy.format = 3;
      std::vector<TBoundsResult> records;
      copy.toBoundsResults(reference, scale, true, records);
      if (records.empty()) continue;
      addPosition(check, records.front(), pageNumber);
      setPages(check, pageNumber);
      ++crops;
      RclHolder out;
      if (checkCandidateByRecognize(check, out) == 0) {
        last = copy;
        succeeded.push_back(index);
        chosenHere.push_back(index);
        int32_t id = 0;
        double p = 0;
        firstChosen(out, id, p);
        ids.push_back(id);
        copyAll(results, out);
        ++pageNumber;
        if (firstSuccess.list().Count == 0) copyAll(firstSuccess, out);
      } else {
        failedHere.push_back(index);
        failed.push_back(index);
      }
      if (k == 1 && ids.size() == 1 && list.size() == 2) list.push_back(list[0]);
    }
    if (chosenHere.size() == 2 && ids.size() == 2) {
      firstSuccess.clear();
      break;
    }
    if (!chosenHere.empty()) chosen = chosenHere;
    if (lastPair) break;
    if (maxCrops != 0 && crops >= maxCrops) break;
  }
  if (chosenHere.size() != 2 && firstSuccess.list().Count > 0) {
    results.clear();
    copyAll(results, firstSuccess);
  }
  return 0;
}

namespace {

// The shared part of the two split checks.
int32_t checkSplits(std::vector<CandidatePtr>& candidates, RclHolder& page, const std::vector<int32_t>& indices,
                    float scale, const std::vector<cv::Point2f>& mrz, std::vector<int32_t>& chosen, RclHolder& t,
                    bool wholeImage) {
  for (int32_t index : indices) {
    if (index < 0 || static_cast<size_t>(index) >= candidates.size()) continue;
    docloc::DocumentCandidate& candidate = *candidates[index];
    if (!mrz.empty() && !candidate.mrzFit) continue;
    docloc::DocumentCandidate copy = candidate;
    copy.format = 5;
    std::vector<TBoundsResult> records;
    copy.toBoundsResults(nullptr, scale, true, records);
    if (records.size() != 2) continue;
    if (wholeImage)
      for (TBoundsResult& r : records) r.docFormat = 3;
    if (!mrz.empty()) {
      for (TBoundsResult& r : records) {
        const auto corners = docloc::boundsResultCorners(r);
        bool all = true;
        for (const cv::Point2f& p : mrz) all &= cv::pointPolygonTest(ring(corners), p, false) >= 0;
        if (all) r.ResultStatus |= 2;
      }
      if ((records[1].ResultStatus & 2) != 0) std::swap(records[0], records[1]);
    }
    if (wholeImage) records.push_back(records[0]);
    std::vector<int32_t> ids;
    uint32_t pageNumber = 0;
    bool mrzUsed = false, complete = false;
    // Each candidate is a spread of its own: its pages, numbered from 0,
    // replace whatever the results held, so that a completed spread never
    // shares its page numbers with the pages of an earlier variant or of a
    // candidate given up.
    t.clear();
    for (size_t k = 0; k < records.size() && !complete; ++k) {
      RclHolder check;
      if (!wholeImage) addFormat(check, 2, pageNumber);
      check.addReferences(page.findByType(kRawImage));
      check.addReferences(page.findByType(kProcessParams));
      if ((records[k].ResultStatus & 2) != 0) {
        check.addReferences(page.findByType(kMrz));
        mrzUsed = true;
      }
      bool onePage = false;
      if (ids.empty()) {
        check.addReferences(page.findByType(kMainDocuments));
      } else {
        std::vector<int32_t> expected;
        if (wholeImage) {
          Json::Value description;
          if (getDocumentDescriptionJsonById(ids.front(), description) == 0)
            rclhelp::getChildDocumentIds(description, expected);
        } else {
          rclhelp::getPairPages(ids.front(), expected);
        }
        if (expected.empty()) {
          complete = true;
          onePage = true;
        } else {
          rclhelp::addMainDocumentInfo(expected, check);
        }
      }
      if (onePage) break;
      addPosition(check, records[k], pageNumber);
      setPages(check, pageNumber);
      RclHolder out;
      if (checkCandidateByRecognize(check, out) == 0) {
        ++pageNumber;
        int32_t id = 0;
        double p = 0;
        firstChosen(out, id, p);
        ids.push_back(id);
        copyAll(t, out);
      } else {
        t.clear();
        if (!wholeImage) break;
      }
      if (ids.size() >= 2) complete = true;
      if (k == 1 && ids.empty()) break;
    }
    if (complete) {
      candidate.mrzFit = mrzUsed;
      chosen = {index};
      return 0;
    }
  }
  t.clear();
  return 1;
}

}  // namespace

int32_t checkFullImageSplit(std::vector<CandidatePtr>& candidates, RclHolder& page, const std::vector<int32_t>& indices,
                            float scale, const std::vector<cv::Point2f>& mrz, std::vector<int32_t>& chosen,
                            RclHolder& results) {
  return checkSplits(candidates, page, indices, scale, mrz, chosen, results, true);
}

int32_t checkSplitCandidates(std::vector<CandidatePtr>& candidates, RclHolder& page, const std::vector<int32_t>& indices,
                             float scale, const std::vector<cv::Point2f>& mrz, std::vector<int32_t>& chosen,
                             RclHolder& results) {
  return checkSplits(candidates, page, indices, scale, mrz, chosen, results, false);
}

int32_t detectByRecognize(RecognitionInput& in, RecognitionState& state) {
  using namespace docloc;
  common::log::function_scope fs_("bounds::byrecognize::detectByRecognize");
  common::log::function_scope_guard guard_(fs_);
  RclHolder& page = *in.page;
  std::vector<CandidatePtr>& candidates = *in.candidates;
  const bool mrzPresent = !page.findByType(kMrz).empty();
  int32_t resolution = 0;
  for (TResultContainer* c : page.findByType(kRawImage)) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw != nullptr && raw->bmi != nullptr && raw->bmi->bmiHeader.biWidth != 0 && raw->bmi->bmiHeader.biHeight != 0) {
      resolution = raw->bmi->bmiHeader.biXPelsPerMeter;
      break;
    }
  }
  if (resolution == 0) resolution = in.mrzResolution;
  const int32_t minResolution =
      static_cast<int32_t>(in.workScale * std::max(0.7f * static_cast<float>(in.mrzResolution), 3500.0f));
  std::vector<cv::Point2f> faces = in.faceCentres;
  for (cv::Point2f& f : faces) f *= in.workScale;
  if (IsUsaPassportWithDigitNumber(&page.list()))
    for (int32_t i : in.considered)
      if (i >= 0 && static_cast<size_t>(i) < candidates.size()) candidates[i]->mrzFit = true;
  // The MRZ read on the page gives the format by its size type.
  int32_t format = rclhelp::getMrzDocFormat(&page.list());
  if (format == -1)
    for (TResultContainer* c : page.findByType(kDocFormat)) {
      format = static_cast<int32_t>(reinterpret_cast<intptr_t>(c->buffer));
      break;
    }
  state.resultFound = false;
  std::vector<int32_t> all = in.considered, noBorder, withBorder;
  for (int32_t i : all) {
    if (i < 0 || static_cast<size_t>(i) >= candidates.size()) continue;
    (candidates[i]->imageBorderSides == 0 ? noBorder : withBorder).push_back(i);
  }
  std::vector<int32_t> v;
  for (int32_t x : in.variants)
    if (format == -1 || format == 3 || checkVariantPageClass(x) == format || checkVariantPageClass(x) == 3)
      v.push_back(x);
  std::vector<int32_t> chosen;
  std::vector<CandidatePair> id1Pairs, id3Pairs;
  double best = 0;
  bool readyForBest = false;
  const auto& twoPage = twoPageCheckVariants();
  for (size_t i = 0; i < v.size(); ++i) {
    const int32_t x = v[i];
    RclHolder t;
    if (contains(twoPage, x) && state.results.list().Count > 0) copyAll(t, state.results);
    fs_.log("start mode {}", checkVariantName(x));
    bool skipEnd = false;
    switch (x) {
      case kCheckFull: {
        RclHolder copies;
        copyInto(copies, page.findByType(kRawImage));
        const RECT frame{in.frame[0], in.frame[1], in.frame[2], in.frame[3]};
        for (TResultContainer* c : copies.getAll())
          if (c->buffer != nullptr && c->buf_length != 0)
            common::images::CropRawImage(reinterpret_cast<TRawImageContainer*>(c->buffer), frame);
        int32_t w = 0, h = 0;
        for (TResultContainer* c : copies.getAll()) {
          const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
          if (raw != nullptr && raw->bmi != nullptr && raw->bmi->bmiHeader.biWidth != 0) {
            w = raw->bmi->bmiHeader.biWidth;
            h = std::abs(raw->bmi->bmiHeader.biHeight);
            break;
          }
        }
        if (w == 0 || h == 0) break;
        auto whole = std::make_shared<DocumentCandidate>();
        whole->format = 1000;
        whole->mrzFit = true;
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        whole->centre = {fw / 2, fh / 2};
        if (w < h) {
          whole->width = fh, whole->height = fw, whole->angle = 90;
          whole->corners = {cv::Point2f(fw, 0), cv::Point2f(fw, fh), cv::Point2f(0, fh), cv::Point2f(0, 0)};
        } else {
          whole->width = fw, whole->height = fh, whole->angle = 0;
          whole->corners = {cv::Point2f(0, 0), cv::Point2f(fw - 1, 0), cv::Point2f(fw - 1, fh - 1), cv::Point2f(0, fh - 1)};
        }
        if (resolution != 0 && in.catalogue != nullptr) {
          float q = 0;
          int32_t f = -1;
          in.catalogue->bestFormatBySize(fw * 1000 / resolution, fh * 1000 / resolution, q, f);
          if (q < 0.8f || (format != -1 && f != format)) break;
        }
        RclHolder q;
        for (TResultContainer* c : page.getAll())
          if (c->result_type != kRawImage) q.add(*c);
        q.addReferencesFrom(copies);
        Json::Value request;
        const auto params = q.findByType(kProcessParams);
        if (q.findByType(kMainDocuments).empty() && !params.empty() && params.front()->buffer != nullptr) {
          request = *reinterpret_cast<const Json::Value*>(params.front()->buffer);
          request["recpassParam"]["cropByRectPositionInside"] = true;
          request["recpassParam"]["lockImageProportion"] = true;
          params.front()->buffer = reinterpret_cast<uint8_t*>(&request);
          const Json::Value& ids = std::as_const(request)["processParam"]["boundsParam"]["fullMode"];
          std::vector<int32_t> documents;
          if (ids.isArray())
            for (const Json::Value& id : ids)
              if (id.isNumeric()) documents.push_back(id.asInt());
          if (!documents.empty()) {
            rclhelp::addMainDocumentInfo(documents, q);
            RclHolder none;
            RclHolder info(q.findByType(kMainDocuments));
            rclhelp::updateMainDocumentInfoPages(&info.list(), &none.list());
          }
        }
        candidates.push_back(whole);
        checkCandidateList(candidates, q, {static_cast<int32_t>(candidates.size() - 1)}, in.mrzPositionsCopy, 1.0f,
                           chosen, t, false, 0, 0);
        break;
      }
      case kCheckBasicOne:
      case kCheckBasicOneBig: {
        const std::vector<int32_t>& list = x == kCheckBasicOneBig ? noBorder : all;
        if (all.empty() || list.empty()) break;
        const float area = static_cast<float>(in.imageWidth) * in.workScale * static_cast<float>(in.imageHeight) *
                           in.workScale;
        for (int32_t c : list) {
          const docloc::DocumentCandidate& d = *candidates[c];
          if (mrzPresent && !d.mrzFit) continue;
          if (!faces.empty()) {
            bool any = false;
            for (const cv::Point2f& f : faces) any |= pointIn(d.corners, f);
            if (!any) continue;
          }
          if (x == kCheckBasicOneBig && (d.probability < 0.9f || d.width * d.height <= 0.6f * area)) continue;
          checkCandidateList(candidates, page, {c}, in.mrzPositionsCopy, in.workScale, chosen, t,
                             x == kCheckBasicOneBig, 0, 0);
          break;
        }
        break;
      }
      case kCheckBasic: {
        if (all.empty()) break;
        size_t a = std::min<size_t>(6, noBorder.size()), b = std::min<size_t>(6, withBorder.size());
        if (a + b < 12) a = std::min(noBorder.size(), 12 - b);
        if (a + b < 12) b = std::min(withBorder.size(), 12 - a);
        if (a == 0) break;
        std::vector<int32_t> list;
        auto take = [&](const std::vector<int32_t>& from, size_t n) {
          size_t taken = 0;
          for (int32_t c : from) {
            if (taken == n) break;
            if (mrzPresent && !candidates[c]->mrzFit) continue;
            list.push_back(c);
            ++taken;
          }
        };
        take(noBorder, a);
        take(withBorder, b);
        int32_t cover = -1;
        if (bestCandidateByCoverage(noBorder, candidates, cover) == 0 && cover >= 0 && !contains(list, cover) &&
            (!mrzPresent || candidates[cover]->mrzFit))
          list.insert(list.begin(), cover);
        checkCandidateList(candidates, page, list, in.mrzPositionsCopy, in.workScale, chosen, t, false, 0.85, 1);
        break;
      }
      case kCheckMrz:
        if (!in.mrzPositions.empty() && !state.mrzCandidateUsed) {
          checkMrzDerivedDocument(in.mrzPositions.front(), page, t);
          state.mrzCandidateUsed = true;
        }
        break;
      case kCheckMultiDocs: {
        std::vector<int32_t> failed;
        checkMultipleDocuments(candidates, page, all, in.mrzPositionsCopy, in.faceCentres, in.workScale, chosen, t,
                               failed);
        break;
      }
      case kCheckReadyForBestProb:
        readyForBest = true;
        break;
      case kCheckId3x2One:
        break;
      case kCheckFullSplit2: {
        fs_.log("eBRM_FullSplit2 mode");
        if (resolution != 0) break;
        auto whole = std::make_shared<DocumentCandidate>();
        const float fw = static_cast<float>(in.imageWidth), fh = static_cast<float>(in.imageHeight);
        if (fw <= 0 || fh <= 0) break;
        whole->format = 3;
        whole->mrzFit = !in.mrzQuadrangle.empty();
        whole->centre = {fw / 2, fh / 2};
        if (fw < fh) {
          whole->width = fh, whole->height = fw, whole->angle = 90;
          whole->corners = {cv::Point2f(fw, 0), cv::Point2f(fw, fh), cv::Point2f(0, fh), cv::Point2f(0, 0)};
        } else {
          whole->width = fw, whole->height = fh, whole->angle = 0;
          whole->corners = {cv::Point2f(0, 0), cv::Point2f(fw - 1, 0), cv::Point2f(fw - 1, fh - 1), cv::Point2f(0, fh - 1)};
        }
        std::vector<docloc::DocumentFormatSize> sizes;
        docloc::defaultFormatSizes(sizes);
        float score = 0;
        const float aspect = whole->width / whole->height;
        for (const docloc::DocumentFormatSize& f : sizes) {
          const float d = std::fabs(aspect - f.ratio) / f.ratio;
          if (d <= 0.35f) score = std::max(score, 1.0f - d);
        }
        if (score <= 0.9f) break;
        candidates.push_back(whole);
        checkFullImageSplit(candidates, page, {static_cast<int32_t>(candidates.size() - 1)}, 1.0f, in.mrzQuadrangle,
                            chosen, t);
        break;
      }
      case kCheckId3x2Split2Series:
      case kCheckId3x2Split2: {
        if (format == 0) break;
        std::vector<int32_t> list;
        for (int32_t c : all)
          if (in.mrzResolution == 0 || candidates[c]->format == 5) list.push_back(c);
        std::vector<int32_t> large;
        filterCandidatesByResolution(candidates, list, large, 5, minResolution);
        if (large.size() > (x == kCheckId3x2Split2Series ? 3u : 10u)) large.resize(x == kCheckId3x2Split2Series ? 3 : 10);
        checkSplitCandidates(candidates, page, large, in.workScale, in.mrzQuadrangle, chosen, t);
        break;
      }
      case kCheckId1x2:
      case kCheckId1x2Best:
      case kCheckId3x2:
      case kCheckId3x2Best:
      case kCheckId3x2Series: {
        std::vector<int32_t> list;
        filterCandidatesByResolution(candidates, all, list, 3, minResolution);
        if (x == kCheckId1x2Best || x == kCheckId3x2Best || x == kCheckId3x2Series)
          list.erase(std::remove_if(list.begin(), list.end(),
                                    [&](int32_t c) { return candidates[c]->imageBorderSides != 0; }),
                     list.end());
        const size_t maxCrops = x == kCheckId3x2Series ? 5 : (x == kCheckId1x2Best || x == kCheckId3x2Best) ? 1 : 50;
        std::vector<CandidatePair>& cache = x == kCheckId1x2 || x == kCheckId1x2Best ? id1Pairs : id3Pairs;
        if (x == kCheckId1x2 || x == kCheckId1x2Best) {
          if (cache.empty() || !chosen.empty()) {
            // The document the MRZ gives joins the pool as a page of its own.
            if (mrzPresent && !in.mrzPositions.empty()) {
              candidates.push_back(mrzDerivedCandidate(in.mrzPositions.front(), in.workScale));
              list.push_back(static_cast<int32_t>(candidates.size() - 1));
            }
            buildSimilarSizePairs(candidates, chosen, list, cache, mrzPresent);
          }
        } else if (cache.empty()) {
          buildEdgeSharingPairs(candidates, list, cache, mrzPresent);
        }
        if (cache.empty()) {
          skipEnd = true;
          break;
        }
        std::vector<int32_t> failed;
        checkCandidatePairs(candidates, page, faces, cache, in.mrzPositionsCopy, in.workScale, maxCrops, chosen, t,
                            failed);
        break;
      }
      default:
        // A code without a variant checks nothing.
        break;
    }
    if (skipEnd) continue;
    if (t.list().Count > 0) {
      const double p = rclhelp::getMinCandidateProbability(&t.list());
      if (p > best || rclhelp::getChosenDocumentIds(state.results).size() < rclhelp::getChosenDocumentIds(t).size()) {
        best = p;
        state.results.clear();
        copyAll(state.results, t);
        for (int32_t c : chosen)
          if (c >= 0 && static_cast<size_t>(c) < candidates.size() && candidates[c]->mrzFit)
            state.mrzCandidateUsed = true;
      }
    }
    if (chosenWithRecord(state.results) >= 2) break;
    updateRemainingVariants(v, i, x, format, t);
    bool twoLeft = false;
    if (x != kCheckReadyForBestProb)
      for (int32_t c : v) twoLeft |= contains(twoPage, c);
    if (!twoLeft && readyForBest && best > 0.85 && (in.mrzPositions.empty() || state.mrzCandidateUsed)) break;
  }
  if (state.results.list().Count > 0) {
    rclhelp::renumberPagesByChosenDocument(state.results);
    state.resultFound = true;
  }
  return 0;
}

}  // namespace bounds::byrecognize
