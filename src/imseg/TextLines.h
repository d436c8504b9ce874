// The recognition object of one text field and the interfaces of the
// pipeline stages that work on it. Text decoding and correction use the same
// types; the names they know them by are noted beside the members.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "imseg/DumpContext.h"
#include "imseg/SymbolConstraint.h"

namespace imseg {

class RichTextLines;

// A pipeline stage (normaliser, recogniser, corrector chain, vouter,
// aligner, post-corrector, ensemble, detector).
class ITextLinesVisitor {
 public:
  virtual void visit(RichTextLines& lines) = 0;
  virtual ~ITextLinesVisitor() = default;
};

class IVisitable {
 public:
  virtual void accept(ITextLinesVisitor& visitor) = 0;
  virtual ~IVisitable() = default;
};

// One candidate of a recognised symbol: the symbol itself first, then its
// secondary hypotheses; every candidate of a symbol carries its box.
struct SymbolCandidate {
  int32_t code = 0;
  float probability = 0.0f;
  int32_t classId = 0;
  int32_t subClass = 0;
  int32_t reserved = 0;
  cv::Rect rect;
};

using SymbolCandidates = std::vector<SymbolCandidate>;
// Per line, per symbol in reading order, the candidates.
using LineSymbols = std::vector<std::vector<SymbolCandidates>>;

// The symbol code that stands for "no symbol" (the network's blank).
inline constexpr int64_t kNullSymbol = 0x10FFFF;

// One decoded symbol, or one secondary hypothesis of a symbol.
struct CTCHypoth {
  char16_t character = 0;      // low 16 bits of `symbol`
  int64_t symbol = 0;
  uint64_t label = UINT64_MAX;  // network output class; all ones when none
  uint64_t column = 0;          // network output column (time step)
  float position = 0.0f;        // column times the line's scale
  float probability = 0.0f;
  cv::Rect rect;
  int64_t extentBefore = 0;
  int64_t extentAfter = 0;
  // Alternative readings of the same column, most probable first
  // (the decoding stages' "alternatives").
  std::list<CTCHypoth> secondaryHypoth;
  // Set on the symbols the mask alignment puts where a mask position got no
  // recognised symbol; their map column is estimated afterwards.
  bool placeholder = false;

  // Lowers the probability of the symbol and, depth first, of every
  // hypothesis to at most 1.
  void clampProbability() {
    probability = std::min(probability, 1.0f);
    for (CTCHypoth& h : secondaryHypoth) h.clampProbability();
  }

  // Writes the symbol and, one tab deeper each time, its hypotheses; `depth`
  // 1 also writes the column in brackets first.
  void dump(std::ostream& out, uint32_t depth) const;
};

using CTCSequence = std::vector<CTCHypoth>;

// The sequence's symbols as UTF-16 units (the low 16 bits of each code).
inline std::u16string unitsOf(const CTCSequence& sequence) {
  std::u16string text;
  text.reserve(sequence.size());
  for (const CTCHypoth& s : sequence) text.push_back(static_cast<char16_t>(s.symbol & 0xFFFF));
  return text;
}

// What goes into a recognition and comes out of it (the decoding stages'
// "RecognizedField"): the field image (top-down, 8-bit grey), the same field
// from the white-light image ("second image"), one rectangle per line, and
// the recognised symbols ("output lines").
struct TextLinesData {
  cv::Mat image;
  cv::Mat whiteImage;
  std::vector<cv::Rect> lineRects;
  LineSymbols lineSymbols;
};

class TextLines : public IVisitable {
 public:
  cv::Mat image;
  cv::Mat whiteImage;
  std::vector<cv::Rect> lineRects;
  LineSymbols lineSymbols;
};

// The working object of one recognition call. Every member is held by value:
// a copy copies the nested variants and every hypothesis list.
class RichTextLines : public TextLines {
 public:
  RichTextLines() = default;
  // Copies the four members of `data`, takes the alphabet, makes one line
  // dump context per line rectangle from `fieldContext`; scales 1.0, steps
  // and offsets 0 per line.
  RichTextLines(const TextLinesData& data, std::vector<int64_t>&& alphabet, const DumpContext& fieldContext,
                int64_t topPriorityLcid);
  RichTextLines(const RichTextLines&) = default;
  RichTextLines(RichTextLines&&) = default;
  RichTextLines& operator=(const RichTextLines&) = default;
  RichTextLines& operator=(RichTextLines&&) = default;
  ~RichTextLines() override = default;

  void accept(ITextLinesVisitor& visitor) override { visitor.visit(*this); }

  // Replaces the line rectangles and extends the per-line vectors to one
  // entry per rectangle (scales 1.0, steps 0, offsets 0; present entries
  // stay). With `remakeContexts` and fewer line contexts than rectangles, a
  // new context list for all rectangles is made from the last context's
  // folder and level (nothing when there is no context to copy).
  void setLineRects(const std::vector<cv::Rect>& rects, bool remakeContexts);

  // Writes the input files of every line folder (mask text, sample
  // information, alphabet, line rectangle, field image, expected text).
  void dumpInputs(const std::string& maskText, const std::string& sampleInfo) const;

  int64_t topPriorityLcid = 0;
  std::vector<int64_t> alphabet;  // allowed-symbol list
  std::vector<DumpContext> lineContexts;  // the per-line debug writers
  std::vector<CTCSequence> lineSequences;  // may be shorter than lineRects
  std::vector<cv::Mat> normalizedImages;
  std::vector<float> lineScales;     // "lineScale": source pixels per column
  std::vector<int32_t> lineSteps;    // "frameWidth": one output column in normalised pixels
  std::vector<int32_t> lineOffsets;  // "linePadding": padding columns added by the normaliser
  std::vector<RichTextLines> ensembleResults;   // nested line sets after their recognisers
  std::vector<RichTextLines> ensembleVariants;  // prepared input variants
  bool polarityOpen = false;  // the field's "invert flag": polarity left open
};

// The constraint on the symbols of one line, asked while decoding.
class IFieldMask {
 public:
  virtual void setSequence(const CTCSequence& sequence) = 0;
  virtual bool isConstrained() = 0;
  virtual bool isSymbolAllowed(int64_t codePoint) = 0;
  virtual uint32_t level() = 0;
  virtual bool isComplete(const CTCSequence& sequence) = 0;
  virtual bool isStrict() = 0;
  virtual ~IFieldMask() = default;
};

// A line corrector; it owns the next corrector of its chain (`inner` in the
// decoding stages).
class ICorrector {
 public:
  explicit ICorrector(std::unique_ptr<ICorrector> next = nullptr) : m_next(std::move(next)) {}
  virtual ~ICorrector() = default;
  ICorrector(const ICorrector&) = delete;
  ICorrector& operator=(const ICorrector&) = delete;

  virtual void correct(CTCSequence& sequence) = 0;
  // The chain from its last member back to its head.
  void apply(CTCSequence& sequence) {
    if (m_next) m_next->apply(sequence);
    correct(sequence);
  }

  std::unique_ptr<ICorrector> m_next;
};

// The texts a field description attaches to a field, by integer key (12 card
// number, 13 card date, 15 spaces kept, 21 stamp kinds, 27 sparse-font
// threshold).
struct FieldProperties {
  std::map<int32_t, std::string> values;

  bool has(int32_t key) const { return values.count(key) != 0; }
  // The text of `key`, empty when absent.
  std::string text(int32_t key) const {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }
};

// Lets every symbol through; beam width 1.
class FieldMaskArbitrarySymbols : public IFieldMask {
 public:
  void setSequence(const CTCSequence&) override {}
  bool isConstrained() override { return false; }
  bool isSymbolAllowed(int64_t) override { return true; }
  uint32_t level() override { return 1; }
  bool isComplete(const CTCSequence&) override { return true; }
  bool isStrict() override { return false; }
};

// One positional constraint per symbol of the line's text; beam width 3.
// A fed sequence is read after its normaliser chain: repeats merged and
// blanks dropped, then runs of spaces, full stops or hyphens shrunk to one.
class FieldMaskConstrained : public IFieldMask {
 public:
  explicit FieldMaskConstrained(std::vector<SymbolConstraint> constraints);
  void setSequence(const CTCSequence& sequence) override;
  bool isConstrained() override { return true; }
  // False once the current sequence broke a constraint; true for the blank;
  // else what the next position's constraint says (false past the end).
  // Reads the stored length and one constraint: no allocation.
  bool isSymbolAllowed(int64_t codePoint) override;
  uint32_t level() override { return 3; }
  bool isComplete(const CTCSequence& sequence) override;
  bool isStrict() override { return true; }

  std::vector<SymbolConstraint> constraints;
  std::shared_ptr<ICorrector> normaliser;
  CTCSequence sequence;  // the last fed sequence after the normaliser
  bool violated = false;
};

// Either of two masks (alternatives of a line).
class FieldMaskLogicalOr : public IFieldMask {
 public:
  FieldMaskLogicalOr(std::shared_ptr<IFieldMask> first, std::shared_ptr<IFieldMask> second)
      : m_first(std::move(first)), m_second(std::move(second)) {}
  void setSequence(const CTCSequence& sequence) override {
    m_first->setSequence(sequence);
    m_second->setSequence(sequence);
  }
  bool isConstrained() override { return true; }
  bool isSymbolAllowed(int64_t codePoint) override {
    return m_first->isSymbolAllowed(codePoint) || m_second->isSymbolAllowed(codePoint);
  }
  uint32_t level() override { return std::max(m_first->level(), m_second->level()); }
  bool isComplete(const CTCSequence& sequence) override {
    return m_first->isComplete(sequence) || m_second->isComplete(sequence);
  }
  bool isStrict() override { return m_first->isStrict() || m_second->isStrict(); }

 private:
  std::shared_ptr<IFieldMask> m_first;
  std::shared_ptr<IFieldMask> m_second;
};

// Per class index of `alphabet`, the code points the class may stand for:
// its own when `allowed` holds it, then every allowed other member of the
// look-alike groups holding it; the single value -1 when none.
std::vector<std::vector<int64_t>> buildClassCodes(const std::vector<int32_t>& alphabet,
                                                  const std::set<int64_t>& allowed);

// The classes whose code points hold a member of the digit/letter
// counterpart set of `codePoint`: per member in ascending order, per class in
// order, once per matching code point; empty when it has no counterpart.
std::vector<size_t> counterpartClasses(const std::vector<std::vector<int64_t>>& classCodes, int64_t codePoint);

// Rows = frames. Every class (below the last column) that may stand for
// nothing hands its scores, column by column as a maximum, to the classes
// standing for a member of its letter/digit look-alike counterpart, and is
// set to the matrix minimum. Columns past the charset (and the blank) stay.
void restrictScores(const std::vector<std::vector<int64_t>>& classCodes, cv::Mat& scores,
                    const std::vector<int32_t>& alphabet);

// Removes spaces the network saw where there is no word gap: a line of one
// space becomes empty; for Armenian (1067) an inner space of the network's
// (with a class) whose column gaps to both neighbours are at most
// `gapFactor` times the line's mean column step goes. Never the first or
// the last symbol.
class DeleteFalseSpaces : public ICorrector {
 public:
  DeleteFalseSpaces(int32_t lcid, float gapFactor, std::unique_ptr<ICorrector> next = nullptr)
      : ICorrector(std::move(next)), m_lcid(lcid), m_gapFactor(gapFactor) {}
  void correct(CTCSequence& sequence) override;

 private:
  int32_t m_lcid;
  float m_gapFactor;
};

// Removes a first or last symbol that stands too far from its neighbour
// (`hardFactor` mean steps, or `softFactor` steps with a probability below
// `probThreshold`); lines of five symbols or more. The mean step is measured
// once, between the second and the second-to-last symbol.
class DeleteFalseSymbolsAtEdges : public ICorrector {
 public:
  DeleteFalseSymbolsAtEdges(float softFactor, float probThreshold, float hardFactor,
                            std::unique_ptr<ICorrector> next = nullptr)
      : ICorrector(std::move(next)), m_softFactor(softFactor), m_probThreshold(probThreshold), m_hardFactor(hardFactor) {}
  void correct(CTCSequence& sequence) override;

 private:
  float m_softFactor;
  float m_probThreshold;
  float m_hardFactor;
};

// The language-model place of the chains; the sequence passes unchanged
// (the vocabulary place is VocabCorrector).
class LingvoCorrector : public ICorrector {
 public:
  explicit LingvoCorrector(int32_t lcid, std::unique_ptr<ICorrector> next = nullptr)
      : ICorrector(std::move(next)), m_lcid(lcid) {}
  void correct(CTCSequence&) override {}

 private:
  int32_t m_lcid;
};


}  // namespace imseg
