// Scoring a parse and choosing the best format.
#include <cmath>
#include <exception>

#include "MrzErrorCorrectorLib/ChecksumCorrectors.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/IFieldCorrector.h"
#include "MrzErrorCorrectorLib/MrzText.h"
#include "MrzErrorCorrectorLib/TextOperations.h"

namespace mrz_error_corrector {

std::set<std::string> MrzText::allDocumentCodes() const {
  std::set<std::string> all;
  for (const auto& entry : documentCodes) all.insert(entry.second.begin(), entry.second.end());
  return all;
}

int32_t MrzText::score(bool weakCodes) const {
  if (!isSupported()) return 0;
  MrzText c = *this;
  const MrzFieldKey codeKey{0, 0};
  for (const auto& key : checkedKeys)
    c.field(key).applyCorrector(weakCodes && key == codeKey ? 1 : MrzTextField::kSureCorrection);
  const MrzFieldKey stateKey{1, 0};
  if (c.hasField(codeKey)) {
    const MrzTextField& code = c.field(codeKey);
    if (!code.check()) return 0;
    if (c.allDocumentCodes().count(code.text) == 0) return 0;
  }
  if (c.hasField(stateKey)) {
    const MrzTextField& state = c.field(stateKey);
    if (!state.check()) return 0;
    if (!isKnownCountryCode(state.text) && state.text != "IN") return 0;
  }
  if (c.hasField(codeKey) && c.hasField(stateKey) && !c.documentCodes.empty() && c.documentCodes.count("-") == 0) {
    const std::string key = c.documentCodes.count("*") != 0 ? "*" : c.field(stateKey).text;
    const auto found = c.documentCodes.find(key);
    if (found == c.documentCodes.end() || found->second.count(c.field(codeKey).text) == 0) return 0;
  }
  int32_t sum = 0;
  for (const auto& key : checkedKeys) {
    const MrzTextField& f = c.field(key);
    const bool valid = f.check();
    for (size_t i = 0; i < f.text.size() && i < f.candidates.size(); ++i) {
      const int32_t p = candidateProbability(f.candidates[i], f.text[i]);
      sum += valid ? p : -p;
    }
  }
  return sum;
}

bool MrzText::distinguishingFieldsValid() const {
  bool tested = false;
  for (const auto& f : fields) {
    if (!f.description.distinguish) continue;
    tested = true;
    MrzTextField copy = f;
    copy.applyCorrector();
    if (copy.description.corrector && !copy.check()) return false;
    if (f.description.checksumCorrector) {
      if (!f.description.checksumCorrector->check(*this)) return false;
      continue;
    }
    for (const auto& g : fields) {
      const auto& checksum = g.description.checksumCorrector;
      if (!checksum) continue;
      const auto covered = checksum->getFields();
      if (covered.size() != 1 || covered[0] != f.key()) continue;
      MrzText corrected = *this;
      corrected.field(f.key()).applyCorrector();
      if (!checksum->check(corrected)) return false;
      break;
    }
  }
  return tested;
}

bool MrzText::checkDigitsVerify() const {
  MrzText c = *this;
  for (auto& f : c.fields) f.applyCorrector();
  bool tested = false;
  for (const auto& f : c.fields) {
    if (!f.description.checksumCorrector) continue;
    tested = true;
    try {
      if (!f.description.checksumCorrector->check(c)) return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  return tested;
}

namespace {

MrzText chooseFormat(const std::vector<CandidateString>& lines,
                     const std::vector<const MrzFormatDescription*>& formats, bool weakCodes) {
  MrzText best;
  best.lines = lines;
  int32_t bestScore = 0;
  for (const MrzFormatDescription* format : formats) {
    if (format == nullptr) continue;
    MrzText p(lines, *format);
    const int32_t s = p.score(weakCodes);
    // A parse scoring nothing cannot pass the share test below.
    if (weakCodes && (s <= 0 || !p.checkDigitsVerify())) continue;
    bool hasDistinguishing = false;
    for (const auto& f : p.fields) hasDistinguishing = hasDistinguishing || f.description.distinguish;
    bool accept = false;
    if (s > bestScore)
      accept = !hasDistinguishing || p.distinguishingFieldsValid();
    else if (s == bestScore)
      accept = hasDistinguishing ? p.distinguishingFieldsValid() : best.isStandard;
    if (accept) {
      best = std::move(p);
      bestScore = s;
    }
  }
  double total = 0;
  for (const auto& key : best.checkedKeys) {
    const MrzTextField& f = best.field(key);
    for (size_t i = 0; i < f.text.size() && i < f.candidates.size(); ++i)
      if (!f.candidates[i].empty()) total += f.candidates[i].front().probability;
  }
  if (total != 0 && std::trunc(static_cast<double>(best.score(weakCodes)) / total * 100.0) >= 40) return best;
  MrzText unsupported;
  unsupported.lines = lines;
  return unsupported;
}

}  // namespace

MrzText chooseBestFormat(const std::vector<CandidateString>& lines,
                         const std::vector<const MrzFormatDescription*>& formats) {
  return chooseFormat(lines, formats, false);
}

MrzText chooseVerifiedFormatOfWeakCode(const std::vector<CandidateString>& lines,
                                       const std::vector<const MrzFormatDescription*>& formats) {
  return chooseFormat(lines, formats, true);
}

}  // namespace mrz_error_corrector
