#include "imseg/Ensemble.h"

#include "common/log/logger.h"

namespace imseg {

void Ensemble::visit(RichTextLines& lines) {
  const size_t n = m_recognizers.size();
  if (n == 0) {
    common::log::get_logger()->log("imseg::Ensemble", common::log::level::Warning,
                                   "No recogniser for the language: nothing recognised");
    lines.ensembleResults.clear();
    return;
  }
  std::vector<RichTextLines> variants =
      lines.ensembleVariants.empty() ? std::vector<RichTextLines>(n, lines) : lines.ensembleVariants;
  for (size_t i = 0; i < variants.size(); ++i) m_recognizers[i % n]->visit(variants[i]);
  lines.ensembleResults = std::move(variants);
}

}  // namespace imseg
