// The comparison object behind the library's exports: reference tables,
// search limits, the allowed-code mask and the working state of the running
// comparison. It takes no lock: calls on one object must not overlap.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "dravlik/reference_symbols.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/records/comparison_records.h"

namespace dravlik {

// Parameter codes of DRAVLIK_SetParam.
inline constexpr int32_t kParamSubFontLimit = 0;
inline constexpr int32_t kParamVariantLimit = 1;
inline constexpr int32_t kParamResultLog = 5;
inline constexpr int32_t kParamAlphabets = 8010;
// Function codes of DRAVLIK_ProcessFunc.
inline constexpr int32_t kFunctionCompareSymbol = 8050;
inline constexpr int32_t kFunctionCompareWord = 8051;

// Exported result codes.
inline constexpr int32_t kErrNullPointer = -8001;
inline constexpr int32_t kErrNoObjectAtInit = -8006;
inline constexpr int32_t kErrException = -8009;
inline constexpr int32_t kErrFailed = -8100;
inline constexpr int32_t kErrNoReferenceFile = -8101;
inline constexpr int32_t kErrNoObject = -8300;
inline constexpr int32_t kErrUnknownCode = -8301;
inline constexpr int32_t kErrBadRange = -8801;
inline constexpr int32_t kErrBadEnumeration = -8802;

inline constexpr char kLogTag[] = "Dravlik.dll";
inline constexpr char kReferenceFileName[] = "OCRBEXT.dat";

// One reference chosen by the candidate search.
struct Candidate {
  int32_t code;
  int32_t subFont;
  int32_t variant;
  int32_t distance;
};

using CodeMask = std::array<uint8_t, 128>;

class CCompareMRZ : public moduleprocessgl::IProcessFunction {
 public:
  CCompareMRZ();
  ~CCompareMRZ() override;

  // Answers 0 whatever it is given: the object serves no module command.
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Loads the references from the bytes of the reference file (-8101 when
  // there are none, -1 for a malformed file) and creates the working image.
  int Init(std::string_view fileBytes);
  // Reads "OCRBEXT.dat" through the data-file look-up, then Init.
  int InitFromDataFile();

  // Internal codes; DRAVLIK_SetParam maps them.
  int SetParam(int32_t code, const void* value);
  // Internal codes; DRAVLIK_ProcessFunc maps them and catches exceptions.
  int ProcessFunc(int32_t function, void* input, void* output);

  // Sets the alphabet set and rebuilds the mask and its reference copy.
  void SetAlphabets(const TAlphabets& alphabets);

  // State read and written by the comparison steps.
  ReferenceTables references;
  cv::Mat workingImage;               // 17 rows by 11 columns once initialised
  CodeMask mask{};                    // codes the running search may return
  CodeMask referenceMask{};           // the mask as set
  TAlphabets alphabets{};
  std::vector<std::string> positionAlphabets;
  std::vector<mrz_compare::TSymbolCandidates> letterResults;
  std::vector<Candidate> candidates;
  uint64_t subFontLimit = 1000;
  uint64_t variantLimit = 1000;
  uint8_t resultLogSwitch = 0;
};

// Function 8050 on the object: internal codes.
int CompareSymbol(CCompareMRZ& object, const mrz_compare::TSymbolImageRef* input,
                  mrz_compare::TSymbolCandidates* output);
// Function 8051 on the object: internal codes.
int CompareWord(CCompareMRZ& object, mrz_compare::TOCR_WordSubField* input, mrz_compare::TWordCandidates* output);

}  // namespace dravlik
