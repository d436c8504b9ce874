// Processing options of a request.
#include "procmgr/scenario/ProcessingOptions.h"

#include <iterator>

namespace {

// Answers lookups between option names and codes from one constant table. The lookup functions
// build a fresh map from it on each call, so calls share no mutable state, and a name or code
// without a row gives 0 or an empty string.
struct OptionEntry {
  const char* name;
  int32_t code;
};

// Codes start at 1, which leaves 0 free to mean an unknown name. Both columns must stay free of
// duplicates: emplace would drop the second row of a repeated name, and for a repeated code the
// name that sorts first would win.
constexpr OptionEntry kOptions[] = {
    {"creditcard", 1},
    {"debugSaveLogs", 2},
    {"debugSaveImages", 3},
    {"debugSaveImagesCroppedByFrame", 4},
    {"debugSaveCroppedImages", 5},
    {"rfid", 6},
    {"lex", 7},
    {"id3Rus", 8},
    {"multipageProcessing", 9},
    {"uvTorchPresent", 10},
    {"disableFocusingCheck", 11},
    {"switchToUvProcessImage", 12},
    {"returnUncroppedImage", 13},
    {"doublePageSpread", 14},
    {"manualCrop", 15},
    {"checkHologram", 16},
    {"generateDoublePageSpreadImage", 17},
    {"encryptResults", 18},
    {"respectImageQuality", 19},
    {"returnPackageForReprocess", 20},
    {"authSafeMode", 21},
    {"uvBackgroundCompensated", 22},
    {"checkAndFilterImages", 23},
    {"limitAuthToDeviceImages", 24},
    {"checkVDS", 25},
    {"respectStopList", 26},
    {"useFaceApi", 27},
    {"oneShotIdentification", 28},
    {"checkLiveness", 29},
    {"requestContainsPdf", 30},
    {"debugGetImageHash", 31},
    {"strictImageQuality", 32},
    {"generateDTCVC", 33},
    {"useFrameAsFilter", 34},
    {"returnTransliteratedFields", 35},
    {"generateRussianDataSpecificLcid", 36},
};

}  // namespace

std::map<std::string, int32_t> getProcessingOptionCodes() {
  std::map<std::string, int32_t> table;
  for (const OptionEntry& entry : kOptions) table.emplace(entry.name, entry.code);
  return table;
}

std::map<std::string, int32_t> getProcessParamFlagTable() { return getProcessingOptionCodes(); }

std::string getProcessingOptionName(int32_t code) {
  // The map is keyed by name, so finding a code takes a linear walk; 6 ends at "rfid".
  for (const auto& [name, value] : getProcessingOptionCodes()) {
    if (value == code) return name;
  }
  return {};
}

int32_t getProcessingOptionCode(const std::string& name) {
  const auto table = getProcessingOptionCodes();
  const auto it = table.find(name);
  return it == table.end() ? 0 : it->second;
}
