// Feeds arbitrary 16-bit texts (embedding and isolate controls, brackets,
// "^" separators, unpaired surrogates) through display-order reordering with
// the shipped property tables ("DNNBCT.json" of the source tree). The output
// never holds more units than the input, and holds exactly as many when the
// text has no explicit control, boundary neutral or empty line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <json/json.h>

#include "imseg/BidiSettings.h"

namespace {

const imseg::BidiSettings& settings() {
  static const imseg::BidiSettings loaded = [] {
    std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/data/DNNBCT.json");
    Json::Value document;
    in >> document;
    imseg::BidiSettings s;
    if (!s.initialize(document)) std::abort();
    return s;
  }();
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const imseg::BidiSettings& s = settings();
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  const std::u16string out = s.reorderText(text);
  if (out.size() > text.size()) std::abort();
  bool removable = false;
  for (size_t i = 0; i < text.size(); ++i) {
    auto cls = s.classes->find(text[i]);
    const int32_t c = cls == s.classes->end() ? 0 : cls->second;
    if (c == 9 || (c >= 14 && c <= 18) || text[i] == u'^') removable = true;
  }
  if (!removable && out.size() != text.size()) std::abort();
  return 0;
}
