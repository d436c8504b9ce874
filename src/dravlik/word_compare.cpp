#include "dravlik/word_compare.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "common/log/logger.h"
#include "dravlik/compare_mrz.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"

namespace dravlik {

using mrz_compare::TOCR_WordSubField;
using mrz_compare::TSymbolCandidates;
using mrz_compare::TWordCandidates;

void CConvertAlfabetToMask::Convert(const TAlphabets& alphabets, std::array<uint8_t, 128>& mask) {
  mask.fill(0);
  for (const TAlphabet_Part& part : alphabets.Parts)
    for (size_t i = 0; i < sizeof(part.apValues) && part.apValues[i] != 0; ++i) {
      const auto code = static_cast<uint8_t>(part.apValues[i]);
      if (code < 128) mask[code] = 1;
    }
}

size_t BoundedLength(const char (&text)[256]) { return strnlen(text, sizeof(text)); }

void CompactMask(char (&mask)[256]) {
  char buffer[256] = {};
  size_t out = 0;
  const size_t length = BoundedLength(mask);
  for (size_t i = 0; i < length; ++i) {
    buffer[out++] = mask[i];
    if (mask[i] == '&') ++i;  // the character after an ampersand is dropped
  }
  std::memcpy(mask, buffer, sizeof(buffer));
}

namespace {

bool PermittedInEnumeration(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xA8 || c == 0xB8 ||
         c >= 0xC0;
}

std::string PartText(const TAlphabet_Part& part) { return std::string(part.apValues, strnlen(part.apValues, 256)); }

// The alphabet set whose part 0 is the text (at most 255 characters).
TAlphabets PartZeroSet(const std::string& text) {
  TAlphabets set{};
  const size_t n = std::min<size_t>(text.size(), 255);
  std::memcpy(set.Parts[0].apValues, text.data(), n);
  return set;
}

void AllowColonWithEight(CCompareMRZ& o) {
  if (!o.mask['8']) return;
  o.mask[':'] = 1;
  o.referenceMask[':'] = 1;
}

TSymbolCandidates SingleCandidate(float probability, char code) {
  TSymbolCandidates r{};
  r.count = 1;
  r.slots[0].probability = probability;
  r.slots[0].code = static_cast<uint8_t>(code);
  return r;
}

}  // namespace

bool AlphabetsFromEnumeration(const char (*entries)[256], size_t count, size_t maskLength,
                              std::vector<std::string>& alphabets) {
  const size_t limit = std::min<size_t>(maskLength, 256);
  size_t longest = 0;
  for (size_t e = 0; e < count; ++e) longest = std::max(longest, strnlen(entries[e], limit));
  alphabets.assign(longest, std::string());
  for (size_t p = 0; p < longest; ++p) {
    std::set<uint8_t> codes;
    for (size_t e = 0; e < count; ++e) {
      if (p >= strnlen(entries[e], limit)) continue;
      const auto c = static_cast<uint8_t>(entries[e][p]);
      if (!PermittedInEnumeration(c)) return false;
      if (c < 128) codes.insert(c);
    }
    for (uint8_t c : codes) alphabets[p] += static_cast<char>(c);
  }
  return true;
}

int CompareWord(CCompareMRZ& o, TOCR_WordSubField* input, TWordCandidates* output) {
  if (input == nullptr || output == nullptr) return kErrNullPointer;
  auto& field = input->wdSubField;

  // A private copy of the image: the caller's pixels are never changed.
  common::container::RclHolder holder;
  TRawImageContainer* image = nullptr;
  if (input->wdSrcImage != nullptr) {
    TResultContainer source{};
    source.result_type = 1;
    source.buf_length = sizeof(TRawImageContainer);
    source.buffer = reinterpret_cast<uint8_t*>(input->wdSrcImage);
    TResultContainer copy{};
    copyResultContainer(&source, 0, &copy);
    image = reinterpret_cast<TRawImageContainer*>(holder.addOwned(copy)->buffer);
  }
  if (image == nullptr || image->bmi == nullptr || image->bits == nullptr || image->bmi->bmiHeader.biWidth <= 0 ||
      image->bmi->bmiHeader.biHeight <= 0)
    return kErrNullPointer;
  const TRect& word = input->wdRect;
  if (static_cast<int64_t>(word.right) - word.left <= 1 || static_cast<int64_t>(word.bottom) - word.top <= 1)
    return kErrNullPointer;
  if (input->wdLetterCount == 0 || field.sfMask[0] == 0) return kErrNullPointer;

  CompactMask(field.sfMask);
  const size_t maskLength = BoundedLength(field.sfMask);
  o.letterResults.clear();

  const bool stringMode = std::strncmp(field.sfMask, "STRING", 6) == 0;
  size_t n = input->wdLetterCount;
  if (!stringMode) {
    o.positionAlphabets.clear();
    n = std::min<size_t>(maskLength, input->wdLetterCount);
    if (field.sfIsNumeric != 0) {
      if (field.sfMinRange >= field.sfMaxRange) return kErrBadRange;
    } else if (field.sfEnumCount != 0) {
      if (field.sfEnumList == nullptr) return kErrNullPointer;
      if (!AlphabetsFromEnumeration(field.sfEnumList, field.sfEnumCount, maskLength, o.positionAlphabets))
        return kErrBadEnumeration;
    } else {
      const auto& parts = field.sfAlphabet.Parts;
      o.positionAlphabets.resize(n);
      for (size_t j = 0; j < n; ++j) {
        switch (field.sfMask[j]) {
          case 'C': o.positionAlphabets[j] = PartText(parts[0]); break;
          case 'c': o.positionAlphabets[j] = PartText(parts[1]); break;
          case 'D': o.positionAlphabets[j] = PartText(parts[2]); break;
          case 'S': o.positionAlphabets[j] = PartText(parts[3]); break;
          default:
            o.positionAlphabets[j] = PartText(parts[0]) + PartText(parts[1]) + PartText(parts[2]) + PartText(parts[3]);
        }
      }
    }
  }

  for (size_t j = 0; j < n; ++j) {
    if (j >= static_cast<size_t>(mrz_compare::kMaxWordLetters)) {
      common::log::get_logger()->log(kLogTag, common::log::level::Info, "exit with error: {}", -3);
      return -3;
    }
    if (field.sfMask[j] == '&') {
      o.letterResults.push_back(SingleCandidate(1.0f, '@'));
      continue;
    }
    if (stringMode) {
      o.SetAlphabets(field.sfAlphabet);
    } else {
      o.SetAlphabets(PartZeroSet(j < o.positionAlphabets.size() ? o.positionAlphabets[j] : std::string()));
      if (j < o.positionAlphabets.size() && o.positionAlphabets[j].size() > 255) {
        // The mask follows the whole alphabet of the position.
        for (char c : o.positionAlphabets[j])
          if (static_cast<uint8_t>(c) < 128) o.mask[static_cast<uint8_t>(c)] = 1;
        o.referenceMask = o.mask;
      }
    }
    AllowColonWithEight(o);
    if (std::none_of(o.mask.begin(), o.mask.end(), [](uint8_t m) { return m != 0; })) o.SetAlphabets(field.sfAlphabet);
    AllowColonWithEight(o);

    TRect letter = input->wdRecttLetter[j];
    mrz_compare::TSymbolImageRef ref{image, &letter};
    TSymbolCandidates result{};
    if (CompareSymbol(o, &ref, &result) != 0) result = SingleCandidate(0.95f, '?');
    o.letterResults.push_back(result);
  }

  std::memset(output, 0, sizeof(TWordCandidates));
  output->count = static_cast<int32_t>(o.letterResults.size());
  std::copy(o.letterResults.begin(), o.letterResults.end(), output->letters);

  // The compared word is personal data: it is logged only while the log
  // keeps personal data.
  const auto logger = common::log::get_logger();
  if (o.resultLogSwitch == 0 && !logger->depersonalize) {
    std::string text;
    std::string withProbabilities;
    for (const TSymbolCandidates& r : o.letterResults) {
      text += static_cast<char>(r.slots[0].code);
      withProbabilities += fmt::format("{}({})", static_cast<char>(r.slots[0].code),
                                       static_cast<int>(r.slots[0].probability * 100));
    }
    if (text.size() >= 2) logger->log(kLogTag, common::log::level::Info, "result: {}", text);
    if (!o.letterResults.empty())
      logger->log(kLogTag, common::log::level::Info, "result with prob: {}", withProbabilities);
  }
  return 0;
}

}  // namespace dravlik
