// Bank-card text fields and card brands.
#include "dochelpers/bankcard/card_text.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "common/text/StringUtils.h"

namespace {

bool IsDigit(char16_t c) {
  // Only the low byte is looked at, as the recogniser's digit test always did.
  const auto low = static_cast<uint8_t>(c & 0xFF);
  return low >= '0' && low <= '9';
}

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Percentage (integer division) of characters equal to their upper case.
int32_t UpperCaseShare(const std::u16string& text) {
  if (text.empty()) return 0;
  size_t upper = 0;
  for (char16_t c : text) {
    if (StringUtils::ToUpperWChar(c) == c) ++upper;
  }
  return static_cast<int32_t>(upper * 100 / text.size());
}

// True when no character that starts a word differs from its upper case.
bool WordsStartUpper(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts = i == 0 || text[i - 1] == u' ';
    if (starts && StringUtils::ToUpperWChar(text[i]) != text[i]) return false;
  }
  return true;
}

class LineScanner {
 public:
  explicit LineScanner(std::map<int32_t, std::u16string>& fields) : fields_(fields) {}

  void Scan(const std::u16string& line) {
    collected_.clear();
    digits_ = 0;
    letters_ = false;
    slash_ = false;
    const size_t n = line.size();
    for (size_t k = 0; k < n; ++k) {
      const char16_t c = line[k];
      Collect(c, k, n);
      const bool blank = c == u' ';
      if (blank || k + 1 == n) {
        DecideAtBreak(blank, k, n);
      } else {
        DecideWithin(k, n);
      }
    }
  }

 private:
  void Collect(char16_t c, size_t k, size_t n) {
    if (IsDigit(c)) {
      if (letters_) {
        collected_.clear();
        digits_ = 0;
        letters_ = false;
        slash_ = false;
      }
      collected_ += c;
      ++digits_;
    } else if (c == u'/' && digits_ > 1 && k + 2 < n) {
      collected_.erase(std::remove(collected_.begin(), collected_.end(), u' '), collected_.end());
      if (collected_.size() > 2) collected_.erase(0, collected_.size() - 2);
      slash_ = true;
      collected_ += u'/';
    } else if (IsAsciiLetter(c)) {
      letters_ = true;
      collected_ += c;
    }
  }

  void DecideAtBreak(bool blank, size_t k, size_t n) {
    if (digits_ == 3 && collected_.size() == 3 && (!blank || n <= k + 12)) {
      fields_.emplace(kFieldCvv, collected_);
      collected_.clear();
      digits_ = 0;
    } else if (digits_ == 4 && ((slash_ && collected_.size() == 5) || n <= k + 11)) {
      DateRule();
    } else if (digits_ == 15 || digits_ == 16) {
      NumberRule();
    } else if (letters_) {
      if (k + 1 == n) {
        NameRule();
      } else {
        collected_ += u' ';
      }
    }
  }

  void DecideWithin(size_t k, size_t n) {
    if (digits_ == 16) {
      NumberRule();
    } else if (digits_ == 4 && slash_ && (collected_.size() == 5 || n <= k + 11)) {
      DateRule();
    }
  }

  void NumberRule() {
    std::u16string grouped = collected_;
    const std::vector<size_t> breaks =
        digits_ == 16 ? std::vector<size_t>{12, 8, 4} : std::vector<size_t>{10, 4};
    for (size_t at : breaks) {
      if (at < grouped.size()) grouped.insert(at, 1, u' ');
    }
    fields_.emplace(kFieldBankCardNumber, grouped);
    collected_.clear();
    digits_ = 0;
  }

  void DateRule() {
    int32_t month = -1;
    if (collected_.size() >= 2 && IsDigit(collected_[0]) && IsDigit(collected_[1])) {
      month = (collected_[0] & 0xFF) - '0';
      month = month * 10 + ((collected_[1] & 0xFF) - '0');
    }
    if (month < 1 || month > 12) return;
    std::u16string date = collected_;
    if (!slash_) date.insert(2, 1, u'/');
    fields_.emplace(kFieldBankCardValidThru, date);
    collected_.clear();
    digits_ = 0;
    slash_ = false;
  }

  void NameRule() {
    auto stored = fields_.find(kFieldSurnameAndGivenNames);
    if (stored == fields_.end()) {
      if (collected_.size() > 3) fields_.emplace(kFieldSurnameAndGivenNames, collected_);
      return;
    }
    const bool newStartsUpper = WordsStartUpper(collected_);
    const bool oldStartsUpper = WordsStartUpper(stored->second);
    if ((newStartsUpper && !oldStartsUpper) ||
        UpperCaseShare(stored->second) < UpperCaseShare(collected_)) {
      stored->second = collected_;
    }
  }

  std::map<int32_t, std::u16string>& fields_;
  std::u16string collected_;
  int32_t digits_ = 0;
  bool letters_ = false;
  bool slash_ = false;
};

}  // namespace

void ParseBankCardText(const std::u16string& text, std::map<int32_t, std::u16string>& fields) {
  if (text.empty()) return;
  LineScanner scanner(fields);
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(u'^', start);
    scanner.Scan(text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
}

std::u16string CardBrandByNumber(const std::u16string& number) {
  static const std::vector<std::pair<std::u16string, std::u16string>> kPrefixes = {
      {u"2", u"MIR"},
      {u"30", u"Diners Club"},       {u"36", u"Diners Club"},       {u"38", u"Diners Club"},
      {u"31", u"JCB International"}, {u"35", u"JCB International"},
      {u"34", u"American Express"},  {u"37", u"American Express"},
      {u"4", u"VISA"},
      {u"50", u"Maestro"}, {u"56", u"Maestro"}, {u"57", u"Maestro"},
      {u"58", u"Maestro"}, {u"63", u"Maestro"}, {u"67", u"Maestro"},
      {u"51", u"Master Card"}, {u"52", u"Master Card"}, {u"53", u"Master Card"},
      {u"54", u"Master Card"}, {u"55", u"Master Card"},
      {u"60", u"Discover"},
      {u"62", u"China UnionPay"},
      {u"7", u"UEK"},
  };
  for (size_t length : {size_t{2}, size_t{1}}) {
    if (number.size() < length) continue;
    const std::u16string prefix = number.substr(0, length);
    for (const auto& [key, brand] : kPrefixes) {
      if (key == prefix) return brand;
    }
  }
  return std::u16string();
}
