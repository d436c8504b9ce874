/*
 * Tests four separate helpers: turning detector boxes and scores into pixel rectangles, picking
 * the second output vector, recognising bank card document numbers, and packing chip files into a
 * DER package. The package tests fill a Session, call finish to connect its pointers, and compare
 * the output as hex text. One package is also parsed back with the DER node reader to show that
 * its lengths and nesting agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dochelpers/der/der_node.h"
#include "dochelpers/records/bank_card_document.h"
#include "dochelpers/records/chip_data_package.h"
#include "dochelpers/records/detection_output.h"

namespace {

std::string hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte such as 0x90 held in a signed char would give a negative
  // index after the shift.
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(DetectionOutputTest, RectanglesAboveThreshold) {
  // ymin, xmin, ymax, xmax
  cv::Mat boxes = (cv::Mat_<float>(4, 4) << 0.1f, 0.2f, 0.5f, 0.6f,   // kept
                   0.1f, 0.3f, 0.2f, 0.3f,                              // no width
                   0.0f, 0.0f, 1.0f, 1.0f,                              // below threshold
                   0.5f, 0.5f, 0.75f, 1.0f);                            // kept, at threshold
  // The second score is the highest, so only the missing width can drop that box. The last one
  // equals the threshold of 0.5 and is kept.
  cv::Mat scores = (cv::Mat_<float>(1, 4) << 0.9f, 0.99f, 0.2f, 0.5f);
  std::vector<float> kept;
  const auto rects = CollectRectsAboveThreshold(boxes, scores, 4, 0.5f, cv::Size(200, 100), kept, 1.0f, 1.0f);
  ASSERT_EQ(rects.size(), 2u);
  // Coordinates are fractions of the 200 x 100 size: x = 0.2 * 200 = 40, y = 0.1 * 100 = 10, width
  // = 0.4 * 200 = 80, height = 0.4 * 100 = 40. The scores in kept follow the order of the
  // rectangles.
  EXPECT_EQ(rects[0], cv::Rect(40, 10, 80, 40));
  EXPECT_EQ(rects[1], cv::Rect(100, 50, 100, 25));
  EXPECT_EQ(kept, (std::vector<float>{0.9f, 0.5f}));

  // Scale factors apply to both position and size.
  kept.clear();
  const auto scaled = CollectRectsAboveThreshold(boxes, scores, 1, 0.5f, cv::Size(200, 100), kept, 0.5f, 2.0f);
  ASSERT_EQ(scaled.size(), 1u);
  // The first factor acts on x and width (40 to 20, 80 to 40), the second on y and height (10 to
  // 20, 40 to 80).
  EXPECT_EQ(scaled[0], cv::Rect(20, 20, 40, 80));

  // A count beyond the matrices reads only what they hold.
  kept.clear();
  // With a threshold of 0 all four scores pass, and the box without width is still left out, which
  // gives 3.
  EXPECT_EQ(CollectRectsAboveThreshold(boxes, scores, 1000, 0.0f, cv::Size(200, 100), kept, 1, 1).size(), 3u);
  EXPECT_TRUE(CollectRectsAboveThreshold(cv::Mat(), scores, 4, 0.0f, cv::Size(200, 100), kept, 1, 1).empty());
  cv::Mat doubles(4, 4, CV_64F, cv::Scalar(0.5));
  EXPECT_TRUE(CollectRectsAboveThreshold(doubles, scores, 4, 0.0f, cv::Size(200, 100), kept, 1, 1).empty());
}

TEST(DetectionOutputTest, SecondOutput) {
  EXPECT_TRUE(GetSecondVectorOrEmpty({}).empty());
  EXPECT_TRUE(GetSecondVectorOrEmpty({{1.0f}}).empty());
  EXPECT_TRUE(GetSecondVectorOrEmpty({{1.0f}, {}}).empty());
  // The second vector is returned by position; a third one is ignored.
  EXPECT_EQ(GetSecondVectorOrEmpty({{1.0f}, {2.0f, 3.0f}, {4.0f}}), (std::vector<float>{2.0f, 3.0f}));
}

TEST(BankCardDocumentTest, Identifiers) {
  EXPECT_TRUE(IsBankCardDocument(643060834));
  EXPECT_TRUE(IsBankCardDocument(643060835));
  EXPECT_FALSE(IsBankCardDocument(643060833));
  EXPECT_FALSE(IsBankCardDocument(643060836));
  EXPECT_FALSE(IsBankCardDocument(0));
}

// Owns the file entries and the pointer list that the application struct refers to. Call finish
// after the last change to files: growing that vector can move its entries and leave the list
// pointing at old memory. The file bytes belong to the test and must outlive the session.
struct Session {
  std::vector<ChipPackageFile> files;
  std::vector<const ChipPackageFile*> list;
  ChipPackageApplication app{kChipApplicationDocument, nullptr, 0};
  void finish() {
    list.clear();
    for (const auto& f : files) list.push_back(&f);
    app.files = list.data();
    app.fileCount = static_cast<uint32_t>(list.size());
  }
};

TEST(ChipDataPackageTest, PacksDataGroupsAndSecurityObject) {
  const uint8_t dg1[] = {0x61, 0x00};
  Session s;
  s.files = {{1, 2, dg1}};
  s.finish();
  std::string out;
  BuildChipDataPackage(&s.app, out);
  // Outer SEQUENCE of 9 bytes: INTEGER 1 takes 3, the inner SEQUENCE 6. Inside, file 1 gets tag
  // 0x80 + 1 = 81, then its length and its bytes.
  EXPECT_EQ(hex(out), "30 09 02 01 01 30 04 81 02 61 00");

  const uint8_t com[] = {0x60, 0x00};
  const uint8_t dg2[] = {0x75, 0x01, 0xAA};
  const uint8_t sod[] = {0x77, 0x00};
  Session mixed;
  mixed.files = {{23, 2, com}, {2, 3, dg2}, {16, 0, nullptr}, {21, 2, sod}, {1000, 2, com}};
  mixed.finish();
  mixed.list.insert(mixed.list.begin() + 1, nullptr);  // a missing entry is skipped
  // The insert may have reallocated the list, so pointer and count are set again by hand. Calling
  // finish here would rebuild the list and lose the null entry.
  mixed.app.files = mixed.list.data();
  mixed.app.fileCount = static_cast<uint32_t>(mixed.list.size());
  std::vector<uint8_t> bytes;
  ChipDataPackageBytes(&mixed.app, bytes);
  // File 2 becomes tag 82, the empty file 16 becomes 90 with length 0, and file 21 becomes 80.
  // Files 23 and 1000 are left out. The inner length is 5 + 2 + 4 = 11 (0B), the outer 3 + 2 + 11
  // = 16 (10).
  EXPECT_EQ(hex(std::string(bytes.begin(), bytes.end())), "30 10 02 01 01 30 0B 82 03 75 01 AA 90 00 80 02 77 00");

  // The package is DER: it parses with the SEQUENCE of files as second child.
  ASN_DER_Node node{};
  ASSERT_EQ(ASN_DER_Node_Init(&node, bytes.data(), bytes.size()), ASN_DER_Good);
  ASSERT_EQ(node.childCount, 2u);
  EXPECT_EQ(node.children[1].childCount, 3u);
  ASN_DER_Node_Free(&node);
}

TEST(ChipDataPackageTest, NothingWithoutADocumentApplication) {
  std::string out = "unchanged";
  BuildChipDataPackage(nullptr, out);
  EXPECT_EQ(out, "unchanged");
  const uint8_t dg1[] = {0x61, 0x00};
  Session other;
  other.files = {{1, 2, dg1}};
  other.finish();
  other.app.kind = 2;
  BuildChipDataPackage(&other.app, out);
  EXPECT_EQ(out, "unchanged");
  // Claims three files but has no list, so the pointer has to be checked as well as the count.
  ChipPackageApplication noList{kChipApplicationDocument, nullptr, 3};
  BuildChipDataPackage(&noList, out);
  EXPECT_EQ(out, "unchanged");
  std::vector<uint8_t> bytes = {1, 2};
  // Unlike the string version, which leaves its output untouched, the byte version empties the
  // vector when there is nothing to pack.
  ChipDataPackageBytes(nullptr, bytes);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
