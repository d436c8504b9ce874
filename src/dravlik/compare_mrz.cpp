#include "dravlik/compare_mrz.h"

#include <cstring>

#include "common/resources/DataFiles.h"
#include "dravlik/character_prep.h"
#include "dravlik/final_ranking.h"
#include "dravlik/word_compare.h"

namespace dravlik {

CCompareMRZ::CCompareMRZ() : IProcessFunction(std::vector<moduleprocessgl::eProcessGlCommands>{}) {}

CCompareMRZ::~CCompareMRZ() = default;

int CCompareMRZ::process(int, const TResultContainerList*, const char*, TResultContainerList**, char**) { return 0; }

int CCompareMRZ::Init(std::string_view fileBytes) {
  if (fileBytes.empty()) return kErrNoReferenceFile;
  const int result = LoadReferenceSymbols(fileBytes, references);
  if (result != 0) return result;
  workingImage.create(kReducedRows, kReducedColumns, CV_8UC1);
  if (workingImage.empty()) return -2;
  workingImage.setTo(0);
  return 0;
}

int CCompareMRZ::InitFromDataFile() {
  std::string bytes;
  readConfigFile(kReferenceFileName, bytes);
  return Init(bytes);
}

void CCompareMRZ::SetAlphabets(const TAlphabets& set) {
  std::memcpy(&alphabets, &set, sizeof(TAlphabets));
  CConvertAlfabetToMask::Convert(alphabets, mask);
  referenceMask = mask;
}

int CCompareMRZ::SetParam(int32_t code, const void* value) {
  switch (code) {
    case kParamSubFontLimit:
    case kParamVariantLimit: {
      if (value == nullptr) return kErrNullPointer;
      int32_t n = 0;
      std::memcpy(&n, value, sizeof(n));
      const uint64_t limit = static_cast<uint64_t>(static_cast<int64_t>(n == 0 ? 1000 : n) + 1);
      (code == kParamSubFontLimit ? subFontLimit : variantLimit) = limit;
      return 0;
    }
    case kParamResultLog:
      if (value == nullptr) return kErrNullPointer;
      resultLogSwitch = *static_cast<const uint8_t*>(value);
      return 0;
    case kParamAlphabets: {
      if (value == nullptr) return kErrNullPointer;
      TAlphabets set;
      std::memcpy(&set, value, sizeof(TAlphabets));
      SetAlphabets(set);
      return 0;
    }
    default:
      return kErrUnknownCode;
  }
}

int CCompareMRZ::ProcessFunc(int32_t function, void* input, void* output) {
  switch (function) {
    case kFunctionCompareSymbol:
      return CompareSymbol(*this, static_cast<const mrz_compare::TSymbolImageRef*>(input),
                           static_cast<mrz_compare::TSymbolCandidates*>(output));
    case kFunctionCompareWord:
      return CompareWord(*this, static_cast<mrz_compare::TOCR_WordSubField*>(input),
                         static_cast<mrz_compare::TWordCandidates*>(output));
    default:
      return kErrUnknownCode;
  }
}

int CompareSymbol(CCompareMRZ& object, const mrz_compare::TSymbolImageRef* input,
                  mrz_compare::TSymbolCandidates* output) {
  if (input == nullptr || output == nullptr || input->rect == nullptr) return kErrNullPointer;
  cv::Mat prepared;
  int result = PrepareCharacter(object, input->image, *input->rect, prepared);
  if (result == 1) return 0;
  if (result != 0) return result;
  mrz_compare::TSymbolCandidates candidates{};
  result = RankCharacter(object, prepared, candidates);
  if (result != 0) return result;
  std::memcpy(output, &candidates, sizeof(candidates));
  return 0;
}

}  // namespace dravlik
