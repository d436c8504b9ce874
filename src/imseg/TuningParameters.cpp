#include "imseg/TuningParameters.h"

#include <map>

namespace imseg {
namespace {

using Table = std::map<std::string, std::map<int32_t, double>>;

const Table& ocrTuningParameters() {
  static const Table table = {
      {"m_sigmaCoeff",
       {{1067, 1.81}, {1032, 1.9}, {1059, 3.0}, {1055, 3.0}, {1049, 3.0}, {0, 3.0}, {3079, 1.7}, {13321, 1.7},
        {2070, 1.7}, {-1, 3.0}}},
      {"m_sigmaCoeff2", {{1067, 1.48}, {1032, 1.0}, {1049, 1.0}, {1059, 1.0}, {1055, 1.0}, {0, 1.0}, {-1, 1.0}}},
      {"m_lowProb", {{-1, 0.0}, {1032, 0.4}}},
      {"m_secondHypProbDivisor", {{-1, 10000.0}}},
      {"m_lmAlpha", {{-1, 1.0}}},
      {"minLanguageCharProb", {{-1, 0.034}}},
  };
  return table;
}

}  // namespace

float getTuningParameter(const std::string& name, int32_t lcid) {
  const Table& table = ocrTuningParameters();
  auto entry = table.find(name);
  if (entry == table.end()) return 0.0f;
  auto value = entry->second.find(lcid);
  if (value == entry->second.end()) value = entry->second.find(-1);
  return value == entry->second.end() ? 0.0f : static_cast<float>(value->second);
}

}  // namespace imseg
