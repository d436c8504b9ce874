// Candidate decoding of the 1D reader: candidates of a field image, bands and
// profiles across them at several threshold levels and heights, the votes of
// repeated decodings and the stored position of an accepted barcode.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/reader1D/CReader1D.h"
#include "barcodes/reader1D/Detector1D.h"
#include "common/log/function_scope.h"
#include "dochelpers/records/record_helpers.h"
#include "results/record_memory.h"
#include "results/records/barcode_records.h"

namespace reader1D {

namespace {

std::string resultText(const nlohmann::json& result) {
  if (!result.is_object()) return {};
  auto it = result.find("strResult");
  return it != result.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool hasMember(const nlohmann::json& result, const char* name) {
  if (!result.is_object()) return false;
  auto it = result.find(name);
  return it != result.end() && !it->is_null();
}

std::string fieldText(const TDocBarCodeField& f) {
  if (f.bcDataModule == nullptr || f.bcCountModule == 0 || f.bcDataModule[0].mData == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(f.bcDataModule[0].mData),
                     static_cast<size_t>(std::max(0, f.bcDataModule[0].mLength)));
}

void setFieldText(TDocBarCodeField& f, const std::string& text) {
  TBarCodeModule& m = f.bcDataModule[0];
  results::DeleteBytes(m.mData);
  m.mData = new uint8_t[text.size() + 1];
  std::copy(text.begin(), text.end(), m.mData);
  m.mData[text.size()] = 0;
  m.mLength = static_cast<int32_t>(text.size());
}

cv::Rect pageRect(const TRect& r) { return cv::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Two page rectangles of decoded runs lie at one place when they cover the
// same stretch of a code: along its length they overlap by half the shorter
// run at least, and across it they overlap or leave a gap no higher than the
// lower band and than 100 page pixels. Runs of different directions share a
// place when they intersect.
constexpr int kPlaceGap = 100;

bool samePlace(cv::Rect a, cv::Rect b) {
  const bool wideA = a.width >= a.height, wideB = b.width >= b.height;
  if (wideA != wideB) return (a & b).area() > 0;
  if (!wideA) {
    a = cv::Rect(a.y, a.x, a.height, a.width);
    b = cv::Rect(b.y, b.x, b.height, b.width);
  }
  const int along = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const int gap = std::max(a.y, b.y) - std::min(a.y + a.height, b.y + b.height);
  return along > 0 && 2 * along >= std::min(a.width, b.width) && gap <= std::min({a.height, b.height, kPlaceGap});
}

// A candidate rectangle of the working image in the field image's
// coordinates (the scale of the working image; an empty rectangle when
// nothing of it is left).
cv::Rect toFieldRect(const cv::Rect& rect, float scale, cv::Size field) {
  if (!(std::fabs(scale - 1.0f) > FLT_EPSILON && scale != 0)) return rect;
  int x = static_cast<int>(rect.x / scale);
  if (x < 1) x = 0;
  int w = static_cast<int>((rect.x + rect.width) / scale) - x;
  int y = static_cast<int>(rect.y / scale);
  if (y < 1) y = 0;
  int h = static_cast<int>((rect.y + rect.height) / scale) - y;
  if (x + w > field.width - 1) w = field.width - x - 1;
  if (y + h > field.height - 1) h = field.height - y - 1;
  if (w < 1 || h < 1) return cv::Rect();
  return cv::Rect(x, y, w, h);
}

bool inPageRange(int a, int b, int c, int d) {
  for (int v : {a, b, c, d})
    if (v < 0 || v > 100000) return false;
  return true;
}

// Scales the decoded run's positions from the band's width to the
// candidate's.
void scalePositions(nlohmann::json& result, int bandWidth, int columns) {
  if (bandWidth <= 0) return;
  for (const char* key : {"startPos", "stopPos"}) {
    auto it = result.find(key);
    if (it != result.end() && it->is_number())
      *it = static_cast<int>(static_cast<int64_t>(it->get<int64_t>()) * columns / bandWidth);
  }
}

}  // namespace

int CReader1D::detectAndDecode(cv::Mat& field, const cv::Mat& work, float scale) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Reader1D::processDocument");
  fs_.log("Detection START");
  const uint32_t base = firstFieldRead() ? readBarcodes.nFields : 0;
  workSize = field.size();
  const int found = findCandidatePositions(work);
  if (found < 0) {
    fs_.log("Detection FINISHED with error: {}", found);
    return found;
  }
  fs_.log("Detection FINISHED. Candidates count: {}", candidateRects.size());
  fs_.log("Decoding START");

  const uint32_t fieldsBefore = readBarcodes.nFields;
  // The candidate with its bars standing, scanned along its rows: as it is,
  // or turned a quarter.
  const auto standing = [&](const cv::Rect& rect, bool alongRows) {
    cv::Mat upright;
    if (alongRows) {
      upright = field(rect).clone();
    } else {
      cv::Mat turned;
      cv::transpose(field(rect), turned);
      cv::flip(turned, upright, 0);
    }
    return upright;
  };
  // The read of one candidate image, once more slightly blurred when it
  // fails.
  const auto decodeWay = [&](const cv::Mat& upright, nlohmann::json& result) {
    int answer = decodeCandidate(upright, result);
    if (answer != 0 && !isFrameMode) {
      decoder.clearCandidates();
      cv::Mat blurred;
      cv::GaussianBlur(upright, blurred, cv::Size(3, 3), 0);
      result = nlohmann::json::object();
      answer = decodeCandidate(blurred, result);
    }
    return answer;
  };
  // A read candidate's place: the run of its code along the scan; a field
  // added by it takes that place (a text that was already read keeps the
  // place where it was found).
  const auto placeRead = [&](cv::Rect& rect, bool alongRows, uint32_t before, const nlohmann::json& result) {
    if (hasMember(result, "strResult"))
      fs_.log("Code type: {}  Decoding result length: {}", result.value("codeType", 0), resultText(result).size());
    if (hasMember(result, "startPos")) {
      const int start = result.value("startPos", 0), stop = result.value("stopPos", 0);
      if (alongRows) {
        rect.x += start;
        rect.width = stop - start;
      } else {
        rect.y += start;
        rect.height = stop - start;
      }
    }
    if (readBarcodes.nFields > before) {
      storeFieldPosition(field.size(), rect);
      if (unknownDocument && settleDisputedPlace()) fs_.log("Different texts read at one place: none of them is returned");
    }
  };
  // Candidates not read along their longer side whose edges show their bars
  // standing across that way (a short code with tall bars stands higher
  // than wide), with the way they were scanned.
  std::vector<std::pair<cv::Rect, bool>> standingAcross;

  for (size_t i = 0; i < candidateRects.size(); ++i) {
    // The decoder keeps its bar module from the first estimate it makes:
    // that is this candidate's, not one of an earlier candidate or page.
    lastBarModule = 0;
    decoder.barModule = 0;
    decoder.spaceModule = 0;
    cv::Rect rect = candidateRects[i];
    const auto drop = [&]() {
      candidateRects.erase(candidateRects.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < candidateImages.size()) candidateImages.erase(candidateImages.begin() + static_cast<std::ptrdiff_t>(i));
      --i;
    };
    if (std::fabs(scale - 1.0f) > FLT_EPSILON && scale != 0) {
      rect = toFieldRect(rect, scale, field.size());
      if (rect.empty()) {
        drop();
        continue;
      }
      candidateRects[i] = rect;
    }
    if (unknownDocument && readBarcodes.nFields > 0) {
      const cv::Rect page = mapToPage(rect, field.size());
      bool near = false;
      for (uint32_t k = 0; k < readBarcodes.nFields && !near; ++k) {
        const TRect& roi = readBarcodes.pArrayFields[k].bcROI_DETECT;
        cv::Rect known(roi.left, roi.top, roi.right - roi.left, roi.bottom - roi.top);
        const bool sameSide = page.width == known.width || page.height == known.height;
        near = (sameSide && std::hypot(page.x - known.x, page.y - known.y) < 100) ||
               mergeOverlappingRects(known, page) == 1;
      }
      if (near) {
        drop();
        continue;
      }
    }
    rect &= cv::Rect(0, 0, field.cols, field.rows);
    if (rect.empty()) continue;
    // A candidate is scanned along its longer side.
    const bool alongRows = rect.width > rect.height;
    cv::Mat candidate = standing(rect, alongRows);
    if (i < candidateImages.size()) candidateImages[i] = candidate;

    const uint32_t before = readBarcodes.nFields;
    nlohmann::json result = nlohmann::json::object();
    const int r = decodeWay(candidate, result);
    if (r != 0 && barsStandAcross(field(rect), alongRows)) standingAcross.emplace_back(rect, alongRows);
    if (r == 0) {
      placeRead(rect, alongRows, before, result);
      // The later candidates are still in the working image's coordinates:
      // they are compared in the field image's, as this rectangle is.
      const double ownLimit = 0.8;
      for (size_t k = i + 1; k < candidateRects.size();) {
        const cv::Rect later = toFieldRect(candidateRects[k], scale, field.size());
        if ((later & rect).area() > ownLimit * later.area()) {
          candidateRects.erase(candidateRects.begin() + static_cast<std::ptrdiff_t>(k));
          if (k < candidateImages.size()) candidateImages.erase(candidateImages.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
          ++k;
        }
      }
    }
    if (!unknownDocument && firstFieldRead() && readBarcodes.nFields > base) break;
  }
  // Nothing read: the candidates whose bars stand across the way they were
  // scanned are scanned the other way, across their bars. (Only then: a
  // candidate that reads both ways is read along its longer side, with the
  // place found there.)
  std::vector<cv::Rect> readAcross;
  for (auto& [rect, alongRows] : standingAcross) {
    if (readBarcodes.nFields != fieldsBefore && readAcross.empty()) break;
    const cv::Rect candidate = rect;  // a structured binding cannot be captured by clang 14
    const auto within = [&](const cv::Rect& read) { return (read & candidate).area() > 0.8 * candidate.area(); };
    if (std::any_of(readAcross.begin(), readAcross.end(), within)) continue;
    lastBarModule = 0;
    decoder.barModule = 0;
    decoder.spaceModule = 0;
    decoder.clearCandidates();
    const uint32_t before = readBarcodes.nFields;
    nlohmann::json result = nlohmann::json::object();
    if (decodeWay(standing(rect, !alongRows), result) != 0) continue;
    placeRead(rect, !alongRows, before, result);
    readAcross.push_back(rect);
    if (!unknownDocument && firstFieldRead() && readBarcodes.nFields > base) break;
  }
  fs_.log("Decoding FINISH");
  return 0;
}

int CReader1D::findCandidatePositions(const cv::Mat& work) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Reader1D::processDocument");
  if (work.empty()) return -2;
  cv::Mat grey = work;
  if (work.channels() == 3) cv::cvtColor(work, grey, cv::COLOR_BGR2GRAY);
  else if (work.channels() == 4) cv::cvtColor(work, grey, cv::COLOR_BGRA2GRAY);
  fs_.log("load grey image finish");
  fs_.log("getCandidatsPositions start");
  // The rotation check's mask contours belong to the detection image itself.
  const MaskContours* mask = workMask.known && grey.data == work.data ? &workMask : nullptr;
  findCandidates(grey, regions, candidateImages, candidateRects, unknownDocument, mask);
  workMask = MaskContours{};
  if (!unknownDocument) {
    candidateImages.insert(candidateImages.begin(), cv::Mat());
    candidateRects.insert(candidateRects.begin(), cv::Rect(0, 0, grey.cols, grey.rows));
  }
  fs_.log("getCandidatsPositions finish");
  return 0;
}

int CReader1D::decodeCandidate(const cv::Mat& candidate, nlohmann::json& result) {
  if (candidate.empty()) return -2;
  const int R = candidate.rows, K = candidate.cols;
  if (!(R > 10 && 2 * K >= R)) return -2;
  cv::Mat g;
  if (candidate.channels() == 3) cv::cvtColor(candidate, g, cv::COLOR_BGR2GRAY);
  else if (candidate.channels() == 4) cv::cvtColor(candidate, g, cv::COLOR_BGRA2GRAY);
  else g = candidate.clone();

  std::vector<std::string> known;
  for (uint32_t i = 0; i < readBarcodes.nFields; ++i) {
    const std::string t = fieldText(readBarcodes.pArrayFields[i]);
    if (!t.empty()) known.push_back(t);
  }

  std::vector<int32_t> counts;
  bool fewLevels = false;
  if (barcodes::histogram256(g, counts) == 0 && counts.size() == 256) {
    int64_t sum = 0;
    for (auto [a, b] : {std::pair{0, 2}, std::pair{62, 66}, std::pair{190, 193}, std::pair{250, 255}})
      for (int v = a; v <= b; ++v) sum += counts[v];
    fewLevels = static_cast<double>(sum) > 0.95 * R * K;
  }
  if (barcodes::percentileContrastLut(g, 3.0f, !unknownDocument) != 0) return -3;
  if (unknownDocument && stripeTest(g)) return -1;

  Weights weights;
  cv::Mat band;
  std::vector<int32_t> profile;
  if (prepareBand(g, band, fewLevels) != 0) return -3;
  if (!barcodes::projectionProfile(band, false, profile)) return -4;
  nlohmann::json j = nlohmann::json::object();
  int last = decodeProfile(profile, j, true);
  if (last == -8) {
    cv::Mat wide;
    cv::resize(g, wide, cv::Size(2 * K, R), 0, 0, cv::INTER_LINEAR);
    if (prepareBand(wide, band, false) != 0) return -3;
    if (!barcodes::projectionProfile(band, false, profile)) return -4;
    j = nlohmann::json::object();
    last = decodeProfile(profile, j, false);
  }
  if (last == 0) {
    scalePositions(j, band.cols, K);
    if (!considerText(j, 2, known, weights)) {
      result = j;
      return 0;
    }
    lastBarModule = static_cast<float>(decoder.barModule);
  } else {
    if (isFrameMode) {
      profile.assign(static_cast<size_t>(K), 25);
      for (int c = 0; c < K; ++c)
        for (int y = 3; y <= R - 4; ++y) profile[c] = std::min<int32_t>(profile[c], g.at<uint8_t>(y, c));
    } else {
      cv::Mat sharp;
      barcodes::sharpenImage(band, sharp);
      if (!barcodes::projectionProfile(sharp, false, profile)) return -4;
    }
    decoder.clearCandidates();
    j = nlohmann::json::object();
    last = decodeProfile(profile, j, false);
    if (last == 0) {
      // The sharpened band has the band's width; the frame profile is the
      // candidate's own.
      if (!isFrameMode) scalePositions(j, band.cols, K);
      if (!considerText(j, 1, known, weights)) {
        result = j;
        return 0;
      }
      lastBarModule = static_cast<float>(decoder.barModule);
    }
  }

  // Sweep over heights.
  int s, d;
  if (!weights.empty()) {
    if (R >= 50) {
      s = 10;
      d = 5;
    } else {
      s = 5;
      d = static_cast<int>(std::lround(0.1 * R));
    }
  } else {
    if (R < 50) return last;
    if (isFrameMode) return -4;
    if (unknownDocument) s = d = 25;
    else {
      s = 10;
      d = 5;
    }
  }
  d = std::max(d, 1);
  for (int l = s; l < R - 11 && l + 10 < R; l += d) {
    cv::Mat strip = g(cv::Rect(0, l, K, 10)).clone();
    if (prepareBand(strip, band, false) != 0) continue;
    if (!barcodes::projectionProfile(band, false, profile)) return -4;
    decoder.clearCandidates();
    j = nlohmann::json::object();
    last = decodeProfile(profile, j, false);
    if (last == 0) {
      scalePositions(j, band.cols, K);
      if (!considerText(j, 1, known, weights)) break;
    }
  }

  // Choice.
  if (weights.empty()) return last;
  if (!unknownDocument)
    for (auto& [text, entry] : weights) {
      auto v = votes.find(text);
      if (v != votes.end()) entry.first += v->second;
    }
  const Weights::value_type* best = nullptr;
  int32_t bestWeight = 0;
  for (const auto& e : weights)
    if (e.second.first > bestWeight) {
      bestWeight = e.second.first;
      best = &e;
    }
  const int32_t threshold = unknownDocument ? 2 : 4;
  if (best != nullptr && bestWeight >= threshold && !best->first.empty() && best->second.second.contains("codeType")) {
    const std::string& bestText = best->first;
    for (uint32_t i = 0; i < readBarcodes.nFields; ++i) {
      TDocBarCodeField& f = readBarcodes.pArrayFields[i];
      const std::string t = fieldText(f);
      if (t.empty()) continue;
      const bool fieldHolds = t.find(bestText) != std::string::npos;
      const bool bestHolds = bestText.find(t) != std::string::npos;
      if (!fieldHolds && !bestHolds) continue;
      if (bestWeight >= 4) {
        confirmed = true;
        if (bestHolds && !fieldHolds) setFieldText(f, bestText);
      }
      return 0;
    }
    result = best->second.second;
    appendField(result, bestText);
    readerOutputText = result.dump();
    return 0;
  }
  for (const auto& [text, entry] : weights)
    if (entry.first > 0 && entry.first < threshold) votes[text] = entry.first;
  readerOutputText.clear();
  return 1;
}

bool CReader1D::settleDisputedPlace() {
  if (readBarcodes.nFields == 0 || readBarcodes.pArrayFields == nullptr) return false;
  const uint32_t last = readBarcodes.nFields - 1;
  const cv::Rect place = pageRect(readBarcodes.pArrayFields[last].bcROI_DETECT);
  const std::string text = fieldText(readBarcodes.pArrayFields[last]);
  std::vector<uint32_t> gone;
  for (const cv::Rect& disputed : disputedPlaces)
    if (samePlace(disputed, place)) {
      gone.push_back(last);
      break;
    }
  if (gone.empty()) {
    for (uint32_t k = 0; k < last; ++k) {
      const TDocBarCodeField& f = readBarcodes.pArrayFields[k];
      const cv::Rect other = pageRect(f.bcROI_DETECT);
      if (fieldText(f) == text || !samePlace(other, place)) continue;
      disputedPlaces.push_back(other | place);
      gone.push_back(k);
    }
    if (!gone.empty()) gone.push_back(last);
  }
  if (gone.empty()) return false;
  // Remove from the back so that the indices stay valid.
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
    TDocBarCodeField* fields = readBarcodes.pArrayFields;
    freeDocBarCodeField(fields[*it]);
    for (uint32_t k = *it; k + 1 < readBarcodes.nFields; ++k) fields[k] = fields[k + 1];
    --readBarcodes.nFields;
    fields[readBarcodes.nFields] = TDocBarCodeField{};
  }
  return true;
}

void CReader1D::appendField(const nlohmann::json& result, const std::string& text) {
  if (readBarcodes.nFields >= readCapacity) {
    readCapacity = readCapacity == 0 ? 1 : readCapacity * 2;
    BarcodeInfoList_Reserve(readBarcodes, readCapacity);
  }
  const uint32_t index = readBarcodes.nFields;
  TDocBarCodeField& f = readBarcodes.pArrayFields[index];
  f = TDocBarCodeField{};
  auto type = result.find("codeType");
  f.bcType_DECODE = type != result.end() && type->is_number() ? type->get<int32_t>() : 0;
  f.bcType_DETECT = 1;
  f.bcCodeResult = 0;
  f.bcTextFieldType = index < fieldTypes.size() ? fieldTypes[index] : 50;
  f.bcCountModule = 1;
  f.bcDataModule = results::NewArray<TBarCodeModule>(1);
  f.bcDataModule[0].mType = 0;
  setFieldText(f, text);
  f.bcROI_DETECT.left = result.value("startPos", 0);
  f.bcROI_DETECT.right = result.value("stopPos", 0);
  readBarcodes.nFields = index + 1;
}

int CReader1D::decodeProfile(const std::vector<int32_t>& profile, nlohmann::json& result, bool noiseCheck) {
  if (profile.empty()) return -2;
  // Only whether the profile normalises matters here.
  if (!barcodes::profileNormalises(profile)) return -4;
  const double startLevel = static_cast<double>(0.03f);
  int r = -4;
  // The width lists of one level, their memory kept from level to level
  // (each level starts them empty or copies into them).
  std::vector<uint64_t> widths, measured, even;
  for (double x = startLevel; x < 0.25;) {
    widths.clear();
    int start = 0, stop = 0;
    if (!measureProfileWidths(profile, x, widths, start, stop)) {
      r = -4;
      break;
    }
    if (widths.size() < 7) {
      r = -7;
    } else {
      measured.assign(widths.begin(), widths.end());
      const int trimmed = trimQuietZones(widths, unknownDocument, noiseCheck);
      if (trimmed == -8) return -8;
      if (trimmed == -1) {
        // Printed with ink spread, the narrowest space of a symbol can be a
        // third of its narrowest bar and every wide element of the symbol
        // then reaches the quiet-zone limit: the widths are looked at once
        // more with the spread taken out.
        widths = measured;
        if (removeInkSpread(widths)) trimQuietZones(widths, unknownDocument, noiseCheck);
        else widths.clear();
      }
      nlohmann::json j = nlohmann::json::object();
      if (describedCodeTypes != 0) j["codeType"] = describedCodeTypes;
      decoder.strictMode = isFrameMode;
      r = decoder.decode(widths, j, x == startLevel);
      if (r != 0) {
        // A code seen at a slant, its modules narrowing along the line, is
        // looked at once more evened out.
        even.assign(measured.begin(), measured.end());
        if (evenOutPerspective(even) && trimQuietZones(even, unknownDocument, noiseCheck) == 0) {
          j = nlohmann::json::object();
          if (describedCodeTypes != 0) j["codeType"] = describedCodeTypes;
          r = decoder.decode(even, j, x == startLevel);
        }
      }
      if (r == 0) {
        j["startPos"] = start;
        j["stopPos"] = stop;
        result = j;
        return 0;
      }
    }
    x += 0.02;
    if (isFrameMode && x >= 0.1) x += 0.02;
  }
  if (!isFrameMode && !decoder.candidates.empty() && decoder.candidates[0].errorCount == 0 &&
      decoder.candidates[0].text.size() > 4 && readBarcodes.nFields == 0)
    r = 0;
  return r;
}

bool CReader1D::considerText(const nlohmann::json& result, int32_t startWeight, const std::vector<std::string>& known,
                             Weights& weights) {
  std::string t = resultText(result);
  if (std::find(known.begin(), known.end(), t) != known.end()) return false;
  if (t.empty()) return true;
  auto it = weights.find(t);
  if (it == weights.end()) {
    for (auto& [text, entry] : weights)
      if (text.find(t) != std::string::npos) {
        ++entry.first;
        return true;
      }
    int32_t weight = startWeight;
    for (const auto& e : weights)
      if (t.find(e.first) != std::string::npos) {
        weight = 2;
        break;
      }
    for (const auto& [text, w] : votes)
      if (text.find(t) != std::string::npos) {
        ++weight;
        t = text;
      }
    weights.emplace(t, std::make_pair(weight, result));
    return true;
  }
  ++it->second.first;
  if ((isFrameMode && it->second.first > 4) || it->second.first >= 8) {
    confirmed = true;
    return false;
  }
  return true;
}

void CReader1D::storeFieldPosition(cv::Size imageSize, cv::Rect rect) {
  if (readBarcodes.nFields == 0) return;
  const uint32_t k = readBarcodes.nFields - 1;
  TDocBarCodeField& f = readBarcodes.pArrayFields[k];
  const uint32_t described = barcodeFields.isArray() ? barcodeFields.size() : 0;
  // The field rectangle only when it exists: entries are cut per image and
  // may be fewer than the described fields.
  if (!fieldRects.empty() && k < described && k < fieldRects.size()) {
    const TRect& r = fieldRects[k];
    const int top = std::min(r.top, r.bottom), bottom = std::max(r.top, r.bottom);
    if (inPageRange(r.left, r.right, top, bottom)) f.bcROI_DETECT = TRect{r.left, top, r.right, bottom};
    if (k < fieldMasks.size() && !fieldMasks[k].empty()) {
      results::DeleteBytes(f.bcFieldMask);
      f.bcFieldMask = results::NewText(std::string_view(fieldMasks[k]));
    }
    return;
  }
  if (rect.width > rect.height && rect.height == 40) {
    const int oldY = rect.y;
    rect.y = std::max(0, rect.y - 20);
    rect.height = std::min(imageSize.height - 1, oldY + 60) - rect.y;
  }
  if (rect.height > rect.width && rect.width == 40) {
    const int oldX = rect.x;
    rect.x = std::max(0, rect.x - 20);
    rect.width = std::min(imageSize.width - 1, oldX + 60) - rect.x;
  }
  const cv::Rect page = mapToPage(rect, imageSize);
  if (inPageRange(page.x, page.y, page.x + page.width, page.y + page.height))
    f.bcROI_DETECT = TRect{page.x, page.y, page.x + page.width, page.y + page.height};
}

cv::Rect CReader1D::mapToPage(cv::Rect rect, cv::Size imageSize) const {
  if (!turned90) return rect;
  const int X = imageSize.width, Y = imageSize.height;
  const int x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  cv::Rect out(Y - y - h, X - x - w, h, w);
  if (rotationAngle != 0 && std::fabs(rotationAngle) > 45) {
    const int e = Y - y - h;
    out.x = e + h / 2 - w / 2;
    out.y = X - x - w + w / 2 - h / 2;
    const int f = static_cast<int>(std::fabs(std::sin(rotationAngle * CV_PI / 180.0)) * h) / 2;
    out.width = w + f;
    out.height = h + f;
  }
  return out;
}

int CReader1D::prepareBand(const cv::Mat& candidate, cv::Mat& band, bool fewLevels) {
  const int R = candidate.rows, K = candidate.cols;
  cv::Mat b;
  if (R > minBandRows) b = candidate(cv::Rect(0, R / 2 - bandRows / 2, K, bandRows)).clone();
  else if (R <= 10) b = candidate.clone();
  else b = candidate(cv::Rect(0, R / 2 - 5, K, 10)).clone();
  if (b.empty()) return -3;
  // The module width matters to wide candidates only (it is measured on the
  // whole candidate, so it is not measured for the others).
  const auto wideModules = [&]() {
    float m = 0;
    estimateModuleWidth(candidate, m);
    return m > 500;
  };

  cv::Mat o;
  if (fewLevels && K >= 700) {
    // kept as it is
  } else if (K < 200) {
    o.create(b.rows, 550, b.type());
    barcodes::resizeToDestination(b, o);
    if (barcodes::percentileContrastLut(o, 3.0f, !unknownDocument) != 0) return -3;
    b = o;  // a whole image of its own, only read from here on
  } else if (K < 700) {
    barcodes::resizeBicubic(b, o, cv::Size(700, b.rows));
    b = o;
  } else if (K > 1000 && wideModules()) {
    o.create(b.rows, 1200, b.type());
    barcodes::resizeToDestination(b, o);
    if (!o.empty()) cv::boxFilter(o, b, -1, cv::Size(3, 5));
  }
  const int k = (K > 550 || lastBarModule > 700) ? 5 : 3;
  cv::GaussianBlur(b, band, cv::Size(k, 5), 0);
  if (!fewLevels) {
    cv::Mat sharp;
    if (barcodes::sharpenImage(band, sharp)) band = sharp;
  }
  return 0;
}

int CReader1D::estimateModuleWidth(const cv::Mat& image, float& width) const {
  if (image.empty()) return 0;
  cv::Mat s = image;
  float ratio = 1.0f;
  if (image.cols > maxProfileWidth) {
    cv::resize(image, s, cv::Size(maxProfileWidth, image.rows), 0, 0, cv::INTER_LINEAR);
    ratio = static_cast<float>(image.cols) / static_cast<float>(maxProfileWidth);
  }
  cv::Mat b = s.rows < minBandRows ? s.clone() : s(cv::Rect(0, s.rows / 2 - bandRows / 2, s.cols, bandRows)).clone();
  std::vector<int32_t> profile, normal;
  if (b.empty() || barcodes::stretchContrastAtPercent(b, 3.0) != 0 || !barcodes::projectionProfile(b, false, profile) ||
      !barcodes::normaliseProfile(profile, normal, 5, 14000) || normal.empty())
    return 0;
  const size_t n = normal.size();
  std::vector<int32_t> smooth(n, 0);
  for (size_t i = 0; i + 4 <= n; ++i) {
    const int32_t sum = normal[i] + normal[i + 1] + normal[i + 2];
    if (sum != 0) smooth[i + 1] = sum / 3;
  }
  if (n >= 2) smooth[0] = smooth[1];
  if (n >= 3)
    for (size_t i = n - 3; i < n; ++i) smooth[i] = smooth[n - 3];
  int w = 0;
  if (moduleWidthFromProfile(smooth, w) != 0) return -1;
  width = static_cast<float>(w);
  if (std::fabs(ratio - 1.0f) > FLT_EPSILON) width *= ratio;
  return 0;
}

}  // namespace reader1D
