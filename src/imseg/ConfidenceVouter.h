// The vote of the ensemble's variants: per line, the variants' sequences
// aligned symbol by symbol, agreeing probabilities added, the more probable
// symbol kept where they disagree (the other becoming a hypothesis of it),
// then improbable symbols dropped.
#pragma once

#include "imseg/TextLines.h"

namespace imseg {

class SeqConfidenceVouter : public ITextLinesVisitor {
 public:
  // Merges `ensembleResults` into the lines' sequences (appended) and takes
  // the first result's column widths; nothing without results.
  void visit(RichTextLines& lines) override;

  // The merge of the accumulated sequence `first` with a newer result's
  // `second`; on equal probabilities the newer symbol wins.
  static CTCSequence mergeSequences(const CTCSequence& first, const CTCSequence& second);
  // Removes the symbols less probable than 0.01.
  static void dropUnlikely(CTCSequence& sequence);
};

}  // namespace imseg
