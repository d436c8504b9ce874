// Feeds arbitrary bytes to the reference-symbol loader of the comparison
// library, then compares a fixed character against whatever it loaded: no
// record may land outside the tables, and the search must stay within them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "dravlik/compare_mrz.h"
#include "dravlik/final_ranking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravlik::CCompareMRZ object;
  if (object.Init(std::string_view(reinterpret_cast<const char*>(data), size)) != 0) return 0;
  TAlphabets all{};
  for (int c = 1; c < 128; ++c) all.Parts[0].apValues[c - 1] = static_cast<char>(c);
  object.SetAlphabets(all);
  cv::Mat character(37, 24, CV_8UC1, cv::Scalar(255));
  cv::rectangle(character, cv::Rect(6, 4, 12, 29), cv::Scalar(0), cv::FILLED);
  mrz_compare::TSymbolCandidates out{};
  dravlik::RankCharacter(object, character, out);
  return 0;
}
