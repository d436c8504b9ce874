// The line correctors that turn a decoded frame sequence (one symbol per
// network column, blanks and repeats included) into text, and the corrector
// stage that chains them per line.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imseg/TextLines.h"

namespace imseg {

// Runs of one class shrink to their most probable frame; blanks are dropped
// with `dropBlanks`, kept otherwise.
class MergeRepeats : public ICorrector {
 public:
  explicit MergeRepeats(bool dropBlanks, std::unique_ptr<ICorrector> next = nullptr)
      : ICorrector(std::move(next)), m_dropBlanks(dropBlanks) {}
  void correct(CTCSequence& sequence) override;

 private:
  bool m_dropBlanks;
};

// Restores the missing half of a bracket pair from a blank's alternatives.
class TwinSymbolsCorrector : public ICorrector {
 public:
  explicit TwinSymbolsCorrector(std::unique_ptr<ICorrector> next = nullptr) : ICorrector(std::move(next)) {}
  void correct(CTCSequence& sequence) override;
};

// Runs of spaces, full stops or hyphens shrink to one.
class DeleteSequentialSpaces : public ICorrector {
 public:
  explicit DeleteSequentialSpaces(std::unique_ptr<ICorrector> next = nullptr) : ICorrector(std::move(next)) {}
  void correct(CTCSequence& sequence) override;
};

// Trailing spaces (one symbol always stays), then leading spaces.
class DeleteLastSpaces : public ICorrector {
 public:
  explicit DeleteLastSpaces(std::unique_ptr<ICorrector> next = nullptr) : ICorrector(std::move(next)) {}
  void correct(CTCSequence& sequence) override;
};

// Removes symbols (not blanks or spaces) less probable than `lowProb`.
class DeleteLowProbableSymbols : public ICorrector {
 public:
  DeleteLowProbableSymbols(float lowProb, int32_t lcid, std::unique_ptr<ICorrector> next = nullptr)
      : ICorrector(std::move(next)), m_lowProb(lowProb), m_lcid(lcid) {}
  void correct(CTCSequence& sequence) override;

 private:
  float m_lowProb;
  int32_t m_lcid;
};

// The median gap, in frames, between the centres of consecutive symbol runs;
// 0 with fewer than three runs.
float measureSymbolGaps(const CTCSequence& sequence);

// Long stretches of blanks between symbols become a space.
class ReplaceMultiNullBySpace : public ICorrector {
 public:
  explicit ReplaceMultiNullBySpace(int32_t lcid, std::unique_ptr<ICorrector> next = nullptr);
  // With coefficients given (tests, other languages' values).
  ReplaceMultiNullBySpace(int32_t lcid, float sigmaCoeff, float sigmaCoeff2, std::unique_ptr<ICorrector> next = nullptr)
      : ICorrector(std::move(next)), m_lcid(lcid), m_sigmaCoeff(sigmaCoeff), m_sigmaCoeff2(sigmaCoeff2) {}
  void correct(CTCSequence& sequence) override;

 private:
  int32_t m_lcid;
  float m_sigmaCoeff;
  float m_sigmaCoeff2;
  std::vector<int32_t> m_excludedLcids{10000, 1042, 2052, 1041};
};

// Joins letter-spaced text and removes spaces no wider than a letter gap.
class CorrectSparseFont : public ICorrector {
 public:
  explicit CorrectSparseFont(float threshold, std::unique_ptr<ICorrector> next = nullptr)
      : ICorrector(std::move(next)), m_threshold(threshold) {}
  void correct(CTCSequence& sequence) override;

 private:
  float m_threshold;
};

// Empties a card number that starts with the digit 0.
class BankCardNumberForbidDigitsCorrector : public ICorrector {
 public:
  explicit BankCardNumberForbidDigitsCorrector(std::unique_ptr<ICorrector> next = nullptr)
      : ICorrector(std::move(next)) {}
  void correct(CTCSequence& sequence) override;
};

// Empties a line whose mean probability is below `threshold`.
class BankCardLowProbCorrector : public ICorrector {
 public:
  explicit BankCardLowProbCorrector(float threshold, std::unique_ptr<ICorrector> next = nullptr)
      : ICorrector(std::move(next)), m_threshold(threshold) {}
  void correct(CTCSequence& sequence) override;

 private:
  float m_threshold;
};

// Azerbaijani (1068): Cyrillic schwas become the Latin ones.
class ReplaceSymbolsNotFromCodepage : public ICorrector {
 public:
  explicit ReplaceSymbolsNotFromCodepage(int32_t lcid, std::unique_ptr<ICorrector> next = nullptr)
      : ICorrector(std::move(next)), m_lcid(lcid) {}
  void correct(CTCSequence& sequence) override;

 private:
  int32_t m_lcid;
};

// Urdu: a kasra between alef and beh goes.
class CorrectUrduSymbolsSequence : public ICorrector {
 public:
  explicit CorrectUrduSymbolsSequence(std::unique_ptr<ICorrector> next = nullptr) : ICorrector(std::move(next)) {}
  void correct(CTCSequence& sequence) override;
};

// The corrector stage: one chain per line mask, chosen from the mask's
// strictness, the field's language and its properties; then every symbol's
// position in source pixels.
class Corrector : public ITextLinesVisitor {
 public:
  // Throws std::invalid_argument or std::out_of_range when property 27 is not
  // a float number.
  Corrector(int32_t lcid, const std::vector<std::shared_ptr<IFieldMask>>& lineMasks,
            const FieldProperties& properties);
  void visit(RichTextLines& lines) override;

  const std::vector<std::shared_ptr<ICorrector>>& lineCorrectors() const { return m_lineCorrectors; }

 private:
  std::vector<std::shared_ptr<ICorrector>> m_lineCorrectors;
  std::shared_ptr<ICorrector> m_defaultCorrector;
};

}  // namespace imseg
