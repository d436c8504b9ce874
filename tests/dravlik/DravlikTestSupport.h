// Rendered OCR-B lines and the records of the comparison library for the
// tests: images are loaded top row first and handed to the library as
// bottom-up grey bitmaps, with the boxes turned into stored-row coordinates.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/comparison_records.h"

namespace dravlik_test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string ReferenceFileBytes() { return ReadFile(std::string(TAVRIN_DATA_DIR) + "/OCRBEXT.dat"); }

struct RenderedLine {
  std::string text;
  cv::Mat image;            // top row first
  std::vector<TRect> boxes; // top-down coordinates
};

// tests/data/dravlik/<name>.pgm and .txt.
inline RenderedLine LoadRendered(const std::string& name) {
  const std::string base = std::string(TAVRIN_TEST_DATA_DIR) + "/dravlik/" + name;
  RenderedLine line;
  const std::string pgm = ReadFile(base + ".pgm");
  std::istringstream header(pgm);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  header >> magic >> width >> height >> maxval;
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  if (magic != "P5" || width <= 0 || height <= 0 || pgm.size() < start + size_t(width) * height) {
    ADD_FAILURE() << "unreadable " << base << ".pgm";
    return line;
  }
  line.image = cv::Mat(height, width, CV_8UC1, const_cast<char*>(pgm.data() + start)).clone();
  std::ifstream boxes(base + ".txt");
  std::getline(boxes, line.text);
  TRect r{};
  while (boxes >> r.left >> r.top >> r.right >> r.bottom) line.boxes.push_back(r);
  EXPECT_EQ(line.boxes.size(), line.text.size()) << name;
  return line;
}

// A bottom-up 8-bit bitmap of a top-down image, freed with the object.
class Bitmap {
 public:
  explicit Bitmap(const cv::Mat& topDown) : height_(topDown.rows) {
    cv::Mat flipped;
    cv::flip(topDown, flipped, 0);
    raw_ = rawImageFromMat(flipped, 0, 0);
  }
  ~Bitmap() { FreeRawImageBlocks(raw_); }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  TRawImageContainer* raw() { return &raw_; }
  // A top-down box in the stored rows' coordinates.
  TRect Stored(const TRect& box) const { return {box.left, height_ - box.bottom, box.right, height_ - box.top}; }
  // The stored pixels as a matrix (bottom row first).
  cv::Mat Pixels() const { return matFromRawImage(raw_); }

 private:
  int height_;
  TRawImageContainer raw_{};
};

// The standard alphabets of the MRZ reader: capitals, none, digits, filler.
inline TAlphabets StandardAlphabets() {
  TAlphabets a{};
  a.Parts[0].apName = 'C';
  std::strcpy(a.Parts[0].apValues, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  a.Parts[1].apName = 'c';
  a.Parts[2].apName = 'D';
  std::strcpy(a.Parts[2].apValues, "0123456789");
  a.Parts[3].apName = 'S';
  std::strcpy(a.Parts[3].apValues, "<");
  return a;
}

// A word record over a bitmap: the letters' boxes, the mask and the
// standard alphabets.
inline mrz_compare::TOCR_WordSubField MakeWord(Bitmap& bitmap, const std::vector<TRect>& topDownBoxes,
                                               const std::string& mask) {
  mrz_compare::TOCR_WordSubField word{};
  std::strncpy(word.wdSubField.sfMask, mask.c_str(), sizeof(word.wdSubField.sfMask) - 1);
  word.wdSubField.sfAlphabet = StandardAlphabets();
  word.wdSrcImage = bitmap.raw();
  const size_t n = std::min<size_t>(topDownBoxes.size(), mrz_compare::kMaxWordLetters);
  TRect all{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (size_t i = 0; i < n; ++i) {
    word.wdRecttLetter[i] = bitmap.Stored(topDownBoxes[i]);
    all.left = std::min(all.left, word.wdRecttLetter[i].left);
    all.top = std::min(all.top, word.wdRecttLetter[i].top);
    all.right = std::max(all.right, word.wdRecttLetter[i].right);
    all.bottom = std::max(all.bottom, word.wdRecttLetter[i].bottom);
  }
  word.wdRect = n ? all : TRect{0, 0, 10, 10};
  word.wdLetterCount = static_cast<uint32_t>(topDownBoxes.size());
  return word;
}

// The slot-0 codes of a word result.
inline std::string Text(const mrz_compare::TWordCandidates& result) {
  std::string text;
  for (int i = 0; i < result.count; ++i) text += static_cast<char>(result.letters[i].slots[0].code);
  return text;
}

// The MRZ class letter of each character: D for digits, S for the filler,
// C for capitals.
inline std::string MaskOf(const std::string& text) {
  std::string mask;
  for (char c : text) mask += (c >= '0' && c <= '9') ? 'D' : c == '<' ? 'S' : 'C';
  return mask;
}

}  // namespace dravlik_test
