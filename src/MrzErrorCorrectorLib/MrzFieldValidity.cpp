// Validity of the MRZ text fields.
#include <algorithm>
#include <stdexcept>

#include "MrzErrorCorrectorLib/ChecksumCorrectors.h"
#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/IFieldCorrector.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/TextOperations.h"

namespace mrz_error_corrector {
namespace {

enum : int32_t { kNotChecked = 0, kValid = 1, kCheckDigit = 2, kContent = 4, kExpired = 8 };

bool fillersOnly(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '<'; });
}

// A problem bit replaces a lone 1 and is ORed into anything else.
void flag(TDocVisualExtendedField& out, int32_t bit) {
  out.Validity = out.Validity == kValid ? bit : (out.Validity | bit);
}

int32_t readNumber(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

std::string alternativeCheckedText(const MrzText& mrz, const MrzFieldKey& key,
                                   const std::vector<std::string>& formats) {
  if (std::find(formats.begin(), formats.end(), mrz.formatName) == formats.end()) return {};
  const MrzTextField& field = mrz.field(key);
  std::string text = field.text;
  if (text.empty()) return {};
  const auto& checksum = field.description.checksumCorrector;
  if (mrz.formatName == "ID1_Card_BEL" || (mrz.formatName == "ID1_Card_PRT" && !checksum)) return removeFillers(text);
  if (mrz.formatName == "ID1_Card_LSO") return text.substr(2).substr(0, 9);
  if (mrz.formatName == "ID1_DL_ABW_Sex") return text.size() >= 2 ? text.substr(2) : std::string();
  if (mrz.formatName == "ID1_Card_NGA") return text.substr(0, text.size() - 1);
  if (mrz.formatName == "ID1_Card_BRA" || mrz.formatName == "ID1_Card_PRT") {
    text = checksum->getCheckedText(mrz);
    if (mrz.hasField({2, 0}) && !mrz.field({2, 0}).text.empty()) {
      const size_t n = mrz.field({2, 0}).text.size();
      if (mrz.formatName == "ID1_Card_BRA") {
        text.insert(std::min(n, text.size()), 1, '<');
      } else {
        const std::string head = removeFillers(text.substr(0, std::min(n, text.size())));
        text = head + text.substr(std::min(n, text.size()));
      }
    }
  }
  return text;
}

void computeFieldValidity(const MrzText& mrz, const MrzTextField& field, TDocVisualExtendedField& out) {
  out.Validity = kNotChecked;
  if (field.description.hasFixedValue) return;
  const std::string& text = field.text;
  const auto& corrector = field.description.corrector;
  const bool rejected = corrector && !corrector->check(text);

  if (const auto& t = field.description.checksumCorrector) {
    out.Reserved2 = 0;
    if (fillersOnly(text)) {
      out.Validity = rejected ? kContent : kValid;
    } else {
      out.Reserved2 = static_cast<uint32_t>(t->calculateFor(mrz));
      if (t->check(mrz)) {
        out.Validity = kValid;
      } else {
        out.Validity = kCheckDigit;
        std::string alt;
        const MrzFieldKey position = t->getCheckDigitPosition();
        if (position == MrzFieldKey{80, 0})
          alt = alternativeCheckedText(mrz, {2, 0}, {"ID1_Card_BEL", "ID1_Card_LSO", "ID1_Card_PRT"});
        else if (position == MrzFieldKey{84, 0})
          alt = alternativeCheckedText(mrz, {84, 0}, {"ID1_Card_BRA", "ID1_Card_PRT"});
        if (!alt.empty()) {
          const int32_t w = t->calculate(alt);
          if (std::to_string(w) == text) {
            out.Reserved2 = static_cast<uint32_t>(w);
            out.Validity = kValid;
          }
        }
        if (out.Reserved2 == 10) {
          out.Validity = kValid;
          out.Reserved2 = static_cast<uint32_t>(readNumber(text));
        }
      }
    }
  } else {
    const MrzTextField* covering = nullptr;
    for (const auto& f : mrz.fields) {
      if (f.key() == MrzFieldKey{84, 0} || !f.description.checksumCorrector) continue;
      const auto keys = f.description.checksumCorrector->getFields();
      if (std::find(keys.begin(), keys.end(), field.key()) != keys.end()) {
        covering = &f;
        break;
      }
    }
    if (covering != nullptr) {
      const auto& checksum = covering->description.checksumCorrector;
      const MrzTextField& digit = mrz.field(checksum->getCheckDigitPosition());
      out.Reserved2 = 0;
      if (fillersOnly(digit.text)) {
        out.Validity = kValid;
      } else {
        out.Reserved2 = static_cast<uint32_t>(checksum->calculateFor(mrz));
        if (checksum->check(mrz)) {
          out.Validity = kValid;
        } else {
          out.Validity = kCheckDigit;
          if (field.key() == MrzFieldKey{2, 0}) {
            const std::string h = alternativeCheckedText(
                mrz, {2, 0}, {"ID1_Card_BEL", "ID1_DL_ABW_Sex", "ID1_Card_NGA", "ID1_Card_LSO", "ID1_Card_PRT"});
            if (!h.empty() && mrz.hasField({80, 0})) {
              const int32_t u = checksum->calculate(h);
              if (std::to_string(u) == mrz.field({80, 0}).text) {
                out.Reserved2 = static_cast<uint32_t>(u);
                out.Validity = kValid;
              }
            }
          }
          if (out.Reserved2 == 10) {
            out.Validity = kContent;
            out.Reserved2 = 0;
          }
        }
      }
    }
  }

  const int16_t type = field.key().type;
  if (type == 1 || type == 26) {
    out.Validity = rejected ? kContent : kValid;
  } else if (type == 3 || type == 101 || type == 102) {
    if (text == "<<<<<<") {
      const std::string* code = mrz.hasField({0, 0}) ? &mrz.field({0, 0}).text : nullptr;
      const std::string* state = mrz.hasField({1, 0}) ? &mrz.field({1, 0}).text : nullptr;
      if (mrz.isRussianNationalPassport()) {
        if (out.Validity == kNotChecked) out.Validity = kValid;
      } else if (code && state && *code == "I<" && *state == "MEX") {
        if (out.Validity == kNotChecked) out.Validity = kValid;
      } else {
        flag(out, kExpired);
      }
    } else if (std::all_of(text.begin(), text.end(), isMrzDigit)) {
      if (rejected) {
        if (text != "000000" && isValidMrzDate(text, false, false, 1, false))
          flag(out, kExpired);
        else
          flag(out, kContent);
      } else if (out.Validity == kNotChecked) {
        out.Validity = kValid;
      }
    } else {
      flag(out, kContent);
    }
  } else if (type == 4 || type == 5) {
    if (rejected && out.Validity == kValid) {
      const bool israeliBirth = type == 5 && mrz.formatName == "ID3_PASS_ISR" && text.size() == 6 &&
                                (readNumber(text.substr(2, 2)) == 0 || readNumber(text.substr(4, 2)) == 0);
      out.Validity = israeliBirth ? kValid : kContent;
    } else if (rejected) {
      out.Validity |= kContent;
    } else if (out.Validity == kNotChecked) {
      out.Validity = kValid;
    }
  }

  if (field.key() == MrzFieldKey{0, 0} || field.key() == MrzFieldKey{12, 0}) {
    if (rejected)
      flag(out, kContent);
    else if (out.Validity == kNotChecked)
      out.Validity = kValid;
  }

  if (text.find('?') != std::string::npos) {
    if (field.key() == MrzFieldKey{84, 0} && mrz.formatName == "ID1_Card_GTM")
      out.Validity = kNotChecked;
    else
      out.Validity |= kContent;
  }
}

}  // namespace mrz_error_corrector
