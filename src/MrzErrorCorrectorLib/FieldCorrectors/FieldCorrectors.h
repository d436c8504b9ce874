// The concrete field correctors: character classes, lists, masks and dates.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "MrzErrorCorrectorLib/FieldCorrectors/IFieldCorrector.h"

namespace mrz_error_corrector {

bool isMrzLetter(char c);
bool isMrzDigit(char c);

class SizedCorrector : public AbstractFieldCorrector {
 public:
  explicit SizedCorrector(size_t fieldSize) : fieldSize_(fieldSize) {}
  size_t fieldSize() const { return fieldSize_; }

 protected:
  size_t fieldSize_;
};

class CAnySymbolCorrector : public SizedCorrector {
 public:
  using SizedCorrector::SizedCorrector;
  std::string correct(const CandidateString& candidates) const override;
  bool check(const std::string& text) const override;
  std::string getMask() const override;
};

#define MRZ_DECLARE_SIZED_CORRECTOR(Name)                                  \
  class Name : public SizedCorrector {                                     \
   public:                                                                 \
    using SizedCorrector::SizedCorrector;                                  \
    std::string correct(const CandidateString& candidates) const override; \
    bool check(const std::string& text) const override;                    \
    std::string getMask() const override;                                  \
  };

MRZ_DECLARE_SIZED_CORRECTOR(CDigitCorrector)
MRZ_DECLARE_SIZED_CORRECTOR(CDigitOrFillerCorrector)
MRZ_DECLARE_SIZED_CORRECTOR(CLetterCorrector)
MRZ_DECLARE_SIZED_CORRECTOR(CLetterOrFillerCorrector)
MRZ_DECLARE_SIZED_CORRECTOR(CFillerCorrector)
MRZ_DECLARE_SIZED_CORRECTOR(CNameCorrector)
MRZ_DECLARE_SIZED_CORRECTOR(CNameWithDigitsCorrector)
#undef MRZ_DECLARE_SIZED_CORRECTOR

class CAlphabetCorrector : public SizedCorrector {
 public:
  CAlphabetCorrector(size_t fieldSize, std::string alphabet)
      : SizedCorrector(fieldSize), alphabet_(std::move(alphabet)) {}
  std::string correct(const CandidateString& candidates) const override;
  bool check(const std::string& text) const override;
  std::string getMask() const override;

 private:
  std::string alphabet_;
};

class CSexCorrector : public AbstractFieldCorrector {
 public:
  std::string correct(const CandidateString& candidates) const override;
  bool check(const std::string& text) const override;
  std::string getMask() const override { return "s"; }
};

class CCountryCodeCorrector : public AbstractFieldCorrector {
 public:
  std::string correct(const CandidateString& candidates) const override;
  bool check(const std::string& text) const override;
  std::string getMask() const override { return "Css"; }
};

class COneOfListCorrector : public AbstractFieldCorrector {
 public:
  explicit COneOfListCorrector(std::set<std::string> values);
  std::string correct(const CandidateString& candidates) const override;
  bool check(const std::string& text) const override { return values_.count(text) != 0; }
  std::string getMask() const override { return std::string(length_, 's'); }
  const std::set<std::string>& values() const { return values_; }

 protected:
  // The list correction over the given candidates; `file` and `line` name
  // the raiser of "Invalid field size".
  std::string correctFromList(const CandidateString& candidates) const;

  std::set<std::string> values_;
  size_t length_ = 0;
};

class CDocumentCodeCorrector : public COneOfListCorrector {
 public:
  static constexpr int32_t pruneLimit = 51;
  explicit CDocumentCodeCorrector(std::set<std::string> values) : COneOfListCorrector(std::move(values)) {}
  std::string correct(const CandidateString& candidates) const override;
  std::string getMask() const override { return "C" + std::string(length_ > 0 ? length_ - 1 : 0, 's'); }
};

class CMaskCorrector : public AbstractFieldCorrector {
 public:
  CMaskCorrector(std::string mask, std::vector<std::shared_ptr<IFieldCorrector>> subCorrectors);
  std::string correct(const CandidateString& candidates) const override;
  bool check(const std::string& text) const override;
  std::string getMask() const override;

  struct MaskSegment {
    std::shared_ptr<IFieldCorrector> corrector;
    CandidateString candidates;
    std::string text;
  };
  // Segments of equal mask characters; candidates and text are optional.
  std::vector<MaskSegment> splitByMask(const CandidateString* candidates, const std::string& text) const;

 private:
  std::string mask_;
  std::vector<std::shared_ptr<IFieldCorrector>> subCorrectors_;
};

// Dates.
class CAbstractDateCorrector : public AbstractFieldCorrector {
 public:
  explicit CAbstractDateCorrector(bool isNextCentury) : isNextCentury_(isNextCentury) {}

 protected:
  // The digit-or-filler reading of the parts (2, 2, 2 / 4, 2, 2 / 2, 2).
  static std::string correctParts(const CandidateString& candidates);
  bool isNextCentury_;
};

#define MRZ_DECLARE_DATE_CORRECTOR(Name)                                   \
  class Name : public CAbstractDateCorrector {                             \
   public:                                                                 \
    using CAbstractDateCorrector::CAbstractDateCorrector;                  \
    std::string correct(const CandidateString& candidates) const override; \
    bool check(const std::string& text) const override;                    \
    std::string getMask() const override;                                  \
  };

MRZ_DECLARE_DATE_CORRECTOR(CDateOrFillersCorrector)
MRZ_DECLARE_DATE_CORRECTOR(CDateOrFillersCorrector_YYMMDD)
MRZ_DECLARE_DATE_CORRECTOR(CDateOrFillersCorrector_DDMMYY)
MRZ_DECLARE_DATE_CORRECTOR(CDateOrFillersCorrector_YYYYMMDD)
MRZ_DECLARE_DATE_CORRECTOR(CDateOrFillersCorrector_YYMM)
MRZ_DECLARE_DATE_CORRECTOR(CExpiryDateCorrector_YYYYMMDD)
#undef MRZ_DECLARE_DATE_CORRECTOR

#define MRZ_DECLARE_EXPIRY_CORRECTOR(Name)                                                 \
  class Name : public CAbstractDateCorrector {                                             \
   public:                                                                                 \
    Name(bool isNextCentury, Json::Value specialDates)                                     \
        : CAbstractDateCorrector(isNextCentury), specialDates_(std::move(specialDates)) {} \
    std::string correct(const CandidateString& candidates) const override;                 \
    bool check(const std::string& text) const override;                                    \
    std::string getMask() const override;                                                  \
                                                                                           \
   private:                                                                                \
    Json::Value specialDates_;                                                             \
  };

MRZ_DECLARE_EXPIRY_CORRECTOR(CExpiryDateCorrector_YYMMDD)
MRZ_DECLARE_EXPIRY_CORRECTOR(CExpiryDateCorrector_DDMMYY)
#undef MRZ_DECLARE_EXPIRY_CORRECTOR

// Factories: a corrector by its JSON description ("name", "arguments",
// "isNextCentury", "specialDates"); empty when the name is unknown or the
// arguments do not fit.
std::shared_ptr<IFieldCorrector> createFieldCorrector(const Json::Value& description, size_t fieldSize);
std::shared_ptr<IFieldCorrector> createSimpleFieldCorrector(const std::string& name, size_t fieldSize,
                                                            bool isNextCentury, const Json::Value& specialDates);

}  // namespace mrz_error_corrector
