// Decoder state, width quantisation, candidate registration and the decode
// dispatch with its result consensus.
#include "barcodes/reader1D/Decoder1D.h"

#include <algorithm>
#include <climits>

#include "common/text/StringUtils.h"

namespace reader1D {

int32_t quantiseWidth(uint64_t width, int64_t module) {
  const int64_t w = static_cast<int64_t>(std::min<uint64_t>(width, static_cast<uint64_t>(INT64_MAX / 4)));
  const int64_t m = std::clamp<int64_t>(module, INT64_MIN / 1000, INT64_MAX / 1000);
  if (w <= 3 * m / 2) return 1;
  if (w <= 5 * m / 2) return 2;
  if (w <= 333 * m / 100) return 3;
  return 4;
}

int estimateModule(const Widths& widths, int64_t& module) {
  if (widths.size() < 10) return -2;
  const uint64_t smallest = *std::min_element(widths.begin(), widths.end());
  const uint64_t limit = smallest + smallest / 2;
  uint64_t count = 0, sum = 0;
  for (uint64_t w : widths) {
    if (w <= limit) {
      ++count;
      sum += w;
    }
  }
  module = static_cast<int64_t>(count >= 30 ? sum / count : smallest);
  return 0;
}

Decoder1D::Decoder1D() {
  rawWidths.reserve(1024);
  quantWidths.reserve(1024);
}

void Decoder1D::resetWorkingState(const Widths& raw, const Classes& quantised) {
  workWidths.clear();
  moduleWidths.clear();
  codewords.clear();
  text.clear();
  errorCount = 0;
  rawWidths.assign(raw.begin(), raw.end());
  quantWidths.assign(quantised.begin(), quantised.end());
}

void Decoder1D::clearCandidates() {
  candidates.clear();
  reportedResults.clear();
}

int Decoder1D::quantiseByModule(Widths& widths, int64_t& module) {
  module = 2147483647;
  if (widths.empty()) return 0;
  const int rc = estimateModule(widths, module);
  if (rc < 0) return rc;
  if (barModule == 0) barModule = module;
  for (uint64_t& w : widths) w = static_cast<uint64_t>(quantiseWidth(w, module));
  return 1;
}

int Decoder1D::quantiseElementWidths(const Widths& widths, Classes& classes) {
  classes.clear();
  if (widths.size() > 1024) return -1;
  if (widths.empty()) return -2;
  Widths& bars = bars_;
  Widths& spaces = spaces_;
  bars.clear();
  spaces.clear();
  for (size_t i = 0; i < widths.size(); ++i) (i % 2 == 0 ? bars : spaces).push_back(widths[i]);
  if (bars.size() < 10 || spaces.size() < 10) return -2;
  int rc = quantiseByModule(spaces, spaceModule);
  if (rc < 0) return rc;
  // The bars are classed against their own estimate, but `barModule` is not
  // overwritten by it: it keeps the first estimate made since the reader
  // cleared it for the candidate (the spaces' of its first line), the module
  // the reader widens its bands by.
  int64_t barEstimate = 0;
  rc = quantiseByModule(bars, barEstimate);
  if (rc < 0) return rc;
  classes.resize(widths.size());
  for (size_t i = 0; i < widths.size(); ++i) {
    classes[i] = static_cast<int32_t>(i % 2 == 0 ? bars[i / 2] : spaces[i / 2]);
  }
  return 1;
}

int Decoder1D::addCandidate(const std::string& candidateText, int32_t codeType) {
  const size_t length = candidateText.size();
  if (candidates.size() >= kMaxCandidates || length <= 4) return -1;
  if (candidateText.find("SHIFT") != std::string::npos && length <= 8) return -1;
  for (DecodeCandidate& c : candidates) {
    if (c.text == candidateText && c.errorCount == 0) return 0;
    if (c.text == candidateText || c.codeType == codeType) {
      if (errorCount == 0) {
        c.text = candidateText;
        c.errorCount = 0;
      } else if (!(c.text == candidateText && c.codeType == codeType)) {
        candidates.push_back({errorCount, codeType, candidateText});
      }
      return 0;
    }
  }
  candidates.push_back({errorCount, codeType, candidateText});
  return 0;
}

namespace {

void writeResult(nlohmann::json& request, const DecodeCandidate& c) {
  request["codeType"] = c.codeType;
  request["strResult"] = c.text;
}

void dropCandidatesWithErrors(std::vector<DecodeCandidate>& candidates) {
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [](const DecodeCandidate& c) { return c.errorCount != 0; }),
                   candidates.end());
}

}  // namespace

int Decoder1D::decode(const Widths& widths, nlohmann::json& request, bool firstPass) {
  const size_t n = widths.size();
  if (n < 15 || n > 1023) return kDecodeBadInput;
  if (!request.is_object()) request = nlohmann::json::object();
  int64_t requested = 0;
  auto it = request.find("codeType");
  if (it != request.end() && it->is_number_integer()) requested = it->get<int64_t>();
  if (requested < 0 || requested > 0x1FFFF) return kDecodeBadInput;
  const int64_t T = requested;
  auto bit = [&](int k) { return T >= 1 && T <= 0x20000 && ((T >> k) & 1) != 0; };
  const int64_t S = T < 20 ? T : 0;

  workWidths.clear();
  text.clear();
  moduleWidths.clear();
  Classes& classes = classes_;
  const int q = quantiseElementWidths(widths, classes);
  if (q < 0) return q;

  int r = 1;
  if (candidates.size() < kMaxCandidates) {
    bool done = false;
    auto run = [&](int result) {
      r = result;
      done = (result == 0);
    };
    if (!done && (T == 0 || bit(0))) {
      run(decodeCode128(widths, classes));
      if (!done) run(decodeCode128Grouped(widths, classes));
    }
    if (!done && (S == 0 || bit(1))) run(decodeCode39(widths, classes));
    if (!done && (T == 0 || bit(10))) run(decodeCode93(widths, classes));
    if (!done && (S == 0 || bit(16))) run(decodeCode11(widths, classes));
    if (!done && (T == 0 || bit(2) || bit(9) || bit(11))) run(decodeEanUpc(widths, classes));
    if (!done && (T == 0 || bit(5))) run(decodeStandard2of5(classes));
    if (!done && (T == 0 || bit(6))) {
      if (matrixGuardTest(classes)) run(decodeMatrix2of5(widths, classes));
      if (!done && matrixGuardTestAlt(classes)) run(decodeMatrix2of5ByRank(widths, classes));
    }
    if (!done && (T == 0 || bit(3)) && interleavedGuardTest(classes)) run(decodeInterleaved2of5(widths, classes));
    if (!done && (T == 0 || bit(7)) && interleavedGuardTest(classes)) run(decodeIata2of5(widths, classes));
    if (!done && (T == 0 || bit(8))) run(decodeCodabar(widths, classes));
  }

  if ((r == 1 && candidates.size() == reportedResults.size()) || (S == 0 && candidates.empty())) {
    return kDecodeNoCandidate;
  }
  if (r < -1) return r;
  if (candidates.empty() || text.size() < 3) {
    dropCandidatesWithErrors(candidates);
    return kDecodeNoCandidate;
  }
  if (candidates.size() == 1) {
    if (!firstPass && candidates[0].errorCount == 0) {
      writeResult(request, candidates[0]);
      return 0;
    }
  } else {
    bool found = false;
    for (size_t i = 0; i + 1 < candidates.size(); ++i) {
      if (candidates[i].text == text) {
        writeResult(request, candidates[i]);
        found = true;
        break;
      }
    }
    if (!found) {
      dropCandidatesWithErrors(candidates);
      if (candidates.empty()) return kDecodeNoCandidate;
    }
  }
  if (!request.contains("strResult")) writeResult(request, candidates.back());
  const std::string& last = candidates.back().text;
  const bool alreadyReported = std::any_of(reportedResults.begin(), reportedResults.end(), [&](const nlohmann::json& j) {
    auto s = j.find("strResult");
    return s != j.end() && s->is_string() && s->get<std::string>() == last;
  });
  if (alreadyReported) {
    request = nlohmann::json::object();
  } else {
    reportedResults.push_back(request);
  }
  if (errorCount > 0 && !reportedResults.empty()) return kDecodeUnconfirmed;
  if (!reportedResults.empty() && !request.empty()) return 0;
  return kDecodeNothingNew;
}

char code11CheckCharacter(const std::string& text, bool kWeights) {
  if (text.size() <= 1) return 'e';
  const int maxWeight = kWeights ? 9 : 10;
  int weight = 1;
  long sum = 0;
  for (size_t i = text.size(); i-- > 0;) {
    const char c = text[i];
    int value;
    if (StringUtils::IsDigitChar(c)) {
      value = c - '0';
    } else if (c == '-') {
      value = 10;
    } else {
      return 'e';
    }
    sum += static_cast<long>(value) * weight;
    weight = weight == maxWeight ? 1 : weight + 1;
  }
  return static_cast<char>('0' + (sum % 11) % 10);
}

int checkCode11CheckCharacters(std::string& s, bool twoCheckCharacters) {
  size_t n = s.size();
  if (n < 2) return -1;
  char c, k;
  if (twoCheckCharacters) {
    c = code11CheckCharacter(s.substr(0, n - 2), false);
    k = code11CheckCharacter(s.substr(0, n - 1), true);
  } else {
    k = code11CheckCharacter(s, true);
    c = code11CheckCharacter(s.substr(0, n - 1), false);
    if (s[n - 1] == c) return (n <= 10 && s[n - 1] == k) ? 0 : 1;
    c = code11CheckCharacter(s, false);
    if (s[n - 1] != c || n < 10) return -1;
    s.push_back(k);
    ++n;
  }
  if (s[n - 2] == c && s[n - 1] == k) return 0;
  if (n > 8) return 1;
  return s[n - 1] == k ? 0 : 1;
}

}  // namespace reader1D
