// Checksum correctors: compute and check a check digit over the fields it
// covers, and search the recognition alternatives for a combination that
// matches it. ICAO 9303, Luhn, and two national schemes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "MrzErrorCorrectorLib/MrzText.h"

namespace mrz_error_corrector {

using FieldCorrections = std::map<MrzFieldKey, MrzTextField>;

class IChecksumCorrector {
 public:
  virtual ~IChecksumCorrector() = default;
  virtual FieldCorrections correct(const MrzText& text) const = 0;
  virtual bool check(const MrzText& text) const = 0;
  virtual int32_t calculate(const std::string& text) const = 0;
  virtual int32_t calculateFor(const MrzText& text) const = 0;
  virtual std::string getCheckedText(const MrzText& text) const = 0;
  virtual MrzFieldKey getCheckDigitPosition() const = 0;
  virtual std::vector<MrzFieldKey> getFields() const = 0;
  virtual std::shared_ptr<IChecksumCorrector> create(const MrzFieldKey& checkDigitKey,
                                                     std::vector<MrzFieldKey> fields) const = 0;
};

class AbstractChecksumCorrector : public IChecksumCorrector {
 public:
  AbstractChecksumCorrector(MrzFieldKey checkDigitKey, std::vector<MrzFieldKey> fields)
      : checkDigitKey_(checkDigitKey), fields_(std::move(fields)) {}
  FieldCorrections correct(const MrzText& text) const override;
  bool check(const MrzText& text) const override;
  int32_t calculateFor(const MrzText& text) const override { return calculate(getCheckedText(text)); }
  MrzFieldKey getCheckDigitPosition() const override { return checkDigitKey_; }
  std::vector<MrzFieldKey> getFields() const override { return fields_; }

  FieldCorrections splitToFields(std::string text, const MrzText& mrz) const;
  CandidateString checkedCandidates(const MrzText& mrz) const;
  // The combination of the recognition alternatives with the highest sum of
  // probabilities that matches the check digit (an alternative of its own
  // position); nothing when the alternatives give too many combinations.
  FieldCorrections searchAlternatives(const MrzText& text) const;
  // For a check digit over one field that fails: the field with one
  // character changed for a look-alike (0 and O, D or Q; 1 and I; 2 and Z;
  // 5 and S; 6 and G; 8 and B), allowed in the field, when exactly one such
  // change matches the check digit read and keeps every check digit over
  // several fields that held this one and verified; nothing otherwise.
  FieldCorrections correctOneLookAlike(const MrzText& text) const;
  // For a check digit over one field whose text the field cannot hold (a
  // letter or the unread mark in a date): the one change of one character
  // that the field allows, that matches the check digit read and that keeps
  // every check digit over several fields that holds this one verified;
  // nothing when no change or more than one does. Tried when the check
  // digit verifies as read: the weights cannot tell a "U" (30) or the unread
  // mark (counted as the filler) from a "0", so the only change that keeps
  // the digit verified gives the character of the same weight.
  FieldCorrections correctOneOutOfForm(const MrzText& text) const;

 protected:
  // The ICAO, Romanian and Kuwaiti searches give up above ten combinations.
  virtual bool limitsCombinations() const { return true; }
  // Drops the last removeLastSymbolsForChecksum characters.
  std::string dropLastSymbols(const MrzText& mrz, std::string text, bool clamp) const;

  MrzFieldKey checkDigitKey_;
  std::vector<MrzFieldKey> fields_;
};

#define MRZ_DECLARE_CHECKSUM_CORRECTOR(Name)                                                     \
  class Name : public AbstractChecksumCorrector {                                                \
   public:                                                                                       \
    using AbstractChecksumCorrector::AbstractChecksumCorrector;                                  \
    int32_t calculate(const std::string& text) const override;                                   \
    std::string getCheckedText(const MrzText& text) const override;                              \
    std::shared_ptr<IChecksumCorrector> create(const MrzFieldKey& checkDigitKey,                 \
                                               std::vector<MrzFieldKey> fields) const override { \
      return std::make_shared<Name>(checkDigitKey, std::move(fields));                           \
    }                                                                                            \
                                                                                                 \
   protected:                                                                                    \
    bool limitsCombinations() const override;                                                    \
  };

MRZ_DECLARE_CHECKSUM_CORRECTOR(CIcaoChecksumCorrector)
MRZ_DECLARE_CHECKSUM_CORRECTOR(CLuhnFormulaChecksumCorrector)
MRZ_DECLARE_CHECKSUM_CORRECTOR(CRomaniaChecksumCorrector)
MRZ_DECLARE_CHECKSUM_CORRECTOR(CKuwaitChecksumCorrector)
#undef MRZ_DECLARE_CHECKSUM_CORRECTOR

// The corrector of a "checksumCorrector" description; empty for
// "CAlwaysTrueChecksumCorrector" and for "e_arguments" that is not an array;
// std::invalid_argument "Unknown checksum corrector: <name>" otherwise.
std::shared_ptr<IChecksumCorrector> createChecksumCorrector(const Json::Value& description,
                                                            const MrzFieldKey& checkDigitKey);

}  // namespace mrz_error_corrector
