// The country-code module: commands 205 and 13700 (re)load the tables of
// "CountriesUtils.json" that the lookups of CountriesUtils.h read.
#pragma once

#include <cstdint>

#include "modularity/ModuleProcessFunction.h"

namespace countriesUtils_lib {

class CountriesUtils : public moduleprocessgl::IProcessFunction {
 public:
  CountriesUtils();
  ~CountriesUtils() override;
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;
  // 0 when the tables were read with the transliteration and visa tables.
  int32_t load();
};

}  // namespace countriesUtils_lib
