// The recognition stage of a language key: its CTC recognisers, run over the
// variants of a field's text lines.
#pragma once

#include <memory>
#include <vector>

#include "imseg/TextLines.h"

namespace imseg {

class Ensemble : public ITextLinesVisitor {
 public:
  // Variant i (the prepared variants, else one copy of the lines per
  // recogniser) goes to recogniser i modulo their number; the visited
  // variants replace `ensembleResults`. Without a recogniser the results are
  // left empty.
  void visit(RichTextLines& lines) override;

  // Shared with the copies of the ensemble stored under the package's other
  // languages.
  std::vector<std::shared_ptr<ITextLinesVisitor>> m_recognizers;
};

}  // namespace imseg
