// The mask aligner stage: each line's decoded sequence is aligned with every
// alternative its mask allows for the line; the cheapest alignment replaces
// the sequence, and the placeholders it put in get a column on the network
// output map. The second class reads all lines as one text (masks whose line
// breaks carry no meaning) and cuts the aligned text back into the lines.
#pragma once

#include <vector>

#include "imseg/MaskFitting.h"
#include "imseg/SequenceAlignment.h"
#include "imseg/TextLines.h"

namespace imseg {

class Seq2MaskAligner : public ITextLinesVisitor {
 public:
  explicit Seq2MaskAligner(const FieldRecognitionSetup& maskInfo) : m_maskInfo(maskInfo) {}
  // Aligns the lines' sequences, then hands each to its line's debug dump.
  void visit(RichTextLines& lines) override;
  ~Seq2MaskAligner() override = default;
  // Every sequence aligned in place (the lines' alternatives, past them the
  // default alternatives), then its placeholders placed on the map.
  virtual void process(std::vector<CTCSequence>& sequences);

  // Gives every placeholder after the first symbol a map column: between
  // its predecessor (a) and the next positioned symbol (b) k places on,
  // a + (b - a) / (k + 1); with none after it, its predecessor's column plus
  // the line's average column step.
  static void correctXOnMap(CTCSequence& sequence);
  // The alternative with every run made a position per symbol of the
  // sequence, the last of them required (runs) or optional (trash runs).
  static std::vector<SymbolConstraint> expandMask(const CTCSequence& sequence,
                                                  const std::vector<SymbolConstraint>& alternative);

  const FieldRecognitionSetup& maskInfo() const { return m_maskInfo; }

 protected:
  void alignLines(std::vector<CTCSequence>& sequences);

  FieldRecognitionSetup m_maskInfo;
};

class Seq2MaskAlignerLineBreaksDoesNotMatter : public Seq2MaskAligner {
 public:
  using Seq2MaskAligner::Seq2MaskAligner;
  ~Seq2MaskAlignerLineBreaksDoesNotMatter() override = default;
  // The lines united, aligned as one line, cut back into as many lines.
  void process(std::vector<CTCSequence>& sequences) override;

  static std::vector<CTCSequence> uniteSeqs(const std::vector<CTCSequence>& sequences);
  // The aligned united sequence cut into the input's lines by the edit
  // operations from the united input text to the aligned text.
  static std::vector<CTCSequence> splitSeqs(const CTCSequence& aligned, const std::vector<CTCSequence>& input);
};

}  // namespace imseg
