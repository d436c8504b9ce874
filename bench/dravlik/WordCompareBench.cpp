// Function 8051 on a whole 44-letter MRZ line (the rendered TD3 specimen's
// second line at 300 dpi): per line, with the object's default limits, with
// the full search the MRZ reader asks for around damaged characters
// (parameters 0 and 1 set to 0), and with one sub-font and one variant; each
// once with the MRZ class mask and once with a mask that allows every part.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "dravlik/compare_mrz.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace {

// Times dravlik::CompareWord on one stored text line, with everything but the mask copy prepared
// outside the timed loop. LoadLine turns a PGM picture and its companion text file into a Line;
// CompareLine sets the object's limits, points a word record at that Line and runs the loop. The
// BM_ wrappers differ just in the limits and the mask choice they pass. The result of the last
// pass is then compared with the stored text and reported as a counter.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Line {
  std::string text;
  TRawImageContainer raw{};
  std::vector<TRect> boxes;  // stored-row coordinates
};

// A picture that can't be read gives a Line without boxes, which CompareLine notices through its
// box count.
Line LoadLine(const std::string& base) {
  Line line;
  const std::string pgm = ReadFile(base + ".pgm");
  std::istringstream header(pgm);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  header >> magic >> width >> height >> maxval;
  // The stream stands right after the last header digit; the 1 skips the single whitespace byte
  // between header and pixels.
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  if (magic != "P5" || pgm.size() < start + size_t(width) * height) return line;
  // The Mat borrows the bytes of pgm; the flip below writes to a buffer of its own.
  cv::Mat image(height, width, CV_8UC1, const_cast<char*>(pgm.data() + start));
  cv::Mat flipped;
  cv::flip(image, flipped, 0);
  line.raw = rawImageFromMat(flipped, 0, 0);
  std::ifstream boxes(base + ".txt");
  std::getline(boxes, line.text);
  TRect r{};
  // Flipping the rows swaps the roles of top and bottom: at height 100, a box from 10 to 40
  // becomes 60 to 90, so top stays the smaller value.
  while (boxes >> r.left >> r.top >> r.right >> r.bottom)
    line.boxes.push_back({r.left, height - r.bottom, r.right, height - r.top});
  return line;
}

void CompareLine(benchmark::State& state, int32_t subFonts, int32_t variants, bool classMask) {
  dravlik::CCompareMRZ object;
  if (object.Init(ReadFile(std::string(TAVRIN_DATA_DIR) + "/OCRBEXT.dat")) != 0) {
    state.SkipWithError("no reference file");
    return;
  }
  // A negative argument keeps the object's own default, while 0 is a real value and is passed on.
  if (subFonts >= 0) object.SetParam(dravlik::kParamSubFontLimit, &subFonts);
  if (variants >= 0) object.SetParam(dravlik::kParamVariantLimit, &variants);
  uint8_t quiet = 1;
  object.SetParam(dravlik::kParamResultLog, &quiet);
  Line line = LoadLine(std::string(TAVRIN_TEST_DATA_DIR) + "/dravlik/td3_line2_300");
  if (line.boxes.size() != 44) {
    state.SkipWithError("no rendered line");
    return;
  }
  mrz_compare::TOCR_WordSubField word{};
  std::string mask;
  // One mask character stands for each letter: "P<7" gives "CSD" with class masks and "XXX"
  // without.
  for (char c : line.text) mask += !classMask ? 'X' : (c >= '0' && c <= '9') ? 'D' : c == '<' ? 'S' : 'C';
  auto& alphabet = word.wdSubField.sfAlphabet;
  std::strcpy(alphabet.Parts[0].apValues, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  std::strcpy(alphabet.Parts[2].apValues, "0123456789");
  std::strcpy(alphabet.Parts[3].apValues, "<");
  for (size_t i = 0; i < 44; ++i) word.wdRecttLetter[i] = line.boxes[i];
  word.wdRect = {line.boxes.front().left, 0, line.boxes.back().right, 10};
  word.wdLetterCount = 44;
  // The word keeps a pointer into line, so the raw image may be freed only after the last
  // comparison.
  word.wdSrcImage = &line.raw;
  mrz_compare::TWordCandidates out{};
  int correct = 0;
  for (auto _ : state) {
    // Copied anew before each call, so every pass starts from the same mask whatever the previous
    // one left there.
    std::strcpy(word.wdSubField.sfMask, mask.c_str());
    if (dravlik::CompareWord(object, &word, &out) != 0) state.SkipWithError("comparison failed");
    benchmark::DoNotOptimize(out);
  }
  for (int i = 0; i < out.count; ++i) correct += out.letters[i].slots[0].code == static_cast<uint8_t>(line.text[i]);
  state.counters["letters_correct"] = correct;
  state.SetItemsProcessed(state.iterations() * 44);
  FreeRawImageBlocks(line.raw);
}

void BM_Line44_DefaultLimits_ClassMask(benchmark::State& s) { CompareLine(s, -1, -1, true); }
void BM_Line44_DefaultLimits_AllParts(benchmark::State& s) { CompareLine(s, -1, -1, false); }
void BM_Line44_FullSearch_ClassMask(benchmark::State& s) { CompareLine(s, 0, 0, true); }
void BM_Line44_FullSearch_AllParts(benchmark::State& s) { CompareLine(s, 0, 0, false); }
void BM_Line44_OneSubFontOneVariant_AllParts(benchmark::State& s) { CompareLine(s, 1, 1, false); }

BENCHMARK(BM_Line44_DefaultLimits_ClassMask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Line44_DefaultLimits_AllParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Line44_FullSearch_ClassMask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Line44_FullSearch_AllParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Line44_OneSubFontOneVariant_AllParts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
