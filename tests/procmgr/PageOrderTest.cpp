// Page ordering by the main page and the page reassignments.
#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "procmgr/page_order.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/graphic_records.h"
#include "results/records/main_document_records.h"
#include "results/records/mrz_detector_records.h"

namespace {

using common::container::RclHolder;

TResultContainer PageContainer(uint32_t type, void* buffer, uint32_t page) {
  TResultContainer c{};
  c.result_type = type;
  c.buffer = static_cast<uint8_t*>(buffer);
  c.buf_length = 8;
  c.page_idx = page;
  return c;
}

struct NamedCandidate {
  std::string name;
  TOneCandidate one{};
  NamedCandidate(const char* text, int32_t id) : name(text) {
    one.DocumentName = name.data();
    one.ID = id;
  }
};

std::vector<uint32_t> Pages(RclHolder& holder) {
  std::vector<uint32_t> pages;
  for (TResultContainer* c : holder.getAll()) pages.push_back(c->page_idx);
  return pages;
}

}  // namespace

TEST(PageOrder, DocumentNameRule) {
  struct Case {
    const char* first;
    const char* second;
    int32_t expected;
  } cases[] = {
      {"Passport Data Page", "ID card", 1},
      {"ID card side B", "ID card", 1},
      {"ID card back side", "ID card", 1},
      {"Passport cover", "Passport", 1},
      {"ID card coverage", "ID card", 1},   // " COVER" is a substring test
      {"ID card xcoverage", "ID card", 0},  // no space before COVER
      {"Data page", "Passport", 1},         // a word at the end counts
      {"Pageant card", "Passport", 0},      // " PAGE" inside a word does not
  };
  for (const Case& c : cases) {
    NamedCandidate a(c.first, 10), b(c.second, 11);
    RclHolder holder;
    holder.add(PageContainer(9, &a.one, 0));
    holder.add(PageContainer(9, &b.one, 1));
    EXPECT_EQ(rclhelp::findMainPageByDocumentName(holder), c.expected) << c.first;
  }
  RclHolder none;
  EXPECT_EQ(rclhelp::findMainPageByDocumentName(none), -1);
}

TEST(PageOrder, RecognTagRuleNeedsTwoPagesAndOneMatch) {
  // Descriptions come from the page's parsed description record (63).
  Json::Value withTag, withoutTag;
  withTag["document"]["recognTag"] = 4;
  withoutTag["document"]["name"] = "x";
  NamedCandidate a("A", 10), b("B", 11);
  RclHolder holder;
  holder.add(PageContainer(9, &a.one, 0));
  holder.add(PageContainer(63, &withTag, 0));
  holder.add(PageContainer(9, &b.one, 1));
  holder.add(PageContainer(63, &withoutTag, 1));
  EXPECT_EQ(rclhelp::findMainPageByRecognTag(holder), 1);
  // Both without a tag: no decision, rule 2 decides.
  RclHolder both;
  both.add(PageContainer(9, &a.one, 0));
  both.add(PageContainer(63, &withoutTag, 0));
  both.add(PageContainer(9, &b.one, 1));
  both.add(PageContainer(63, &withoutTag, 1));
  EXPECT_EQ(rclhelp::findMainPageByRecognTag(both), -1);
  RclHolder single;
  single.add(PageContainer(9, &a.one, 0));
  single.add(PageContainer(63, &withoutTag, 0));
  EXPECT_EQ(rclhelp::findMainPageByRecognTag(single), -1);
}

TEST(PageOrder, FaceAndPortraitRules) {
  TFaceDetectionItem small{}, large{};
  small.Probability = 50;
  small.FaceRect = {0, 10, 10, 0};
  large.Probability = 40;
  large.FaceRect = {0, 50, 50, 0};
  TFaceDetectionResult first{1, &small, 0, 0, 0}, second{1, &large, 0, 0, 0};
  RclHolder holder;
  holder.add(PageContainer(97, &first, 0));
  holder.add(PageContainer(97, &second, 2));
  // The larger face raises the relative-size maximum (no image: size 0, so
  // the probability decides here).
  EXPECT_EQ(rclhelp::findMainPageByFace(holder), 0);
  RclHolder none;
  EXPECT_EQ(rclhelp::findMainPageByFace(none), -1);

  TDocGraphicField fields[2]{};
  fields[0].FieldType = 204;
  fields[1].FieldType = 201;
  TDocGraphicsInfo graphics{2, fields};
  TDocGraphicsInfo signatureOnly{1, fields};
  RclHolder portraits;
  portraits.add(PageContainer(6, &signatureOnly, 0));
  portraits.add(PageContainer(6, &graphics, 3));
  EXPECT_EQ(rclhelp::findPageWithPortraitField(portraits), 3);
}

TEST(PageOrder, ThreeRowMrzSideOfACardGoesSecond) {
  TResultMRZDetector detector{};
  detector.MRZFormat = 0;
  detector.MRZRowsNum = 3;
  uint8_t image0[8] = {}, image1[8] = {};
  RclHolder holder;
  holder.add(PageContainer(87, &detector, 0));
  holder.add(PageContainer(1, image0, 0));
  holder.add(PageContainer(1, image1, 1));
  rclhelp::reorderPagesByMainPage(holder);
  EXPECT_EQ(Pages(holder), (std::vector<uint32_t>{1, 1, 0}));
}

TEST(PageOrder, SinglePageAndTypeGroups) {
  uint8_t a[8] = {}, b[8] = {}, c[8] = {};
  RclHolder untouched;
  untouched.add(PageContainer(1, a, 0));
  untouched.add(PageContainer(32, b, 0));
  rclhelp::reorderPagesByMainPage(untouched);
  EXPECT_EQ(Pages(untouched), (std::vector<uint32_t>{0, 0}));

  RclHolder moved;
  moved.add(PageContainer(1, a, 2));
  moved.add(PageContainer(32, b, 2));  // a person result
  moved.add(PageContainer(15, c, 2));  // document-wide
  rclhelp::reorderPagesByMainPage(moved);
  EXPECT_EQ(Pages(moved), (std::vector<uint32_t>{0, 255, 0}));
}

TEST(PageOrder, MainPageByNameThenPagesByDocumentId) {
  NamedCandidate back("ID card side B", 30), front("ID card", 20), cover("Passport cover", 10);
  uint8_t image[8] = {};
  RclHolder holder;
  holder.add(PageContainer(9, &back.one, 0));
  holder.add(PageContainer(9, &cover.one, 1));
  holder.add(PageContainer(9, &front.one, 2));
  holder.add(PageContainer(1, image, 3));  // no candidate: last
  rclhelp::reorderPagesByMainPage(holder);
  // Page 2 (the main page) first, then by document id: 10 (page 1), 30
  // (page 0), then the page without a candidate.
  EXPECT_EQ(Pages(holder), (std::vector<uint32_t>{2, 1, 0, 3}));
}

TEST(PageOrder, Reassignments) {
  NamedCandidate candidate("X", 3);
  TChildDocument children[2] = {{7, 1}, {8, 3}};
  TMainDocumentInfo info{0, 2, children};
  uint8_t image[8] = {};
  RclHolder holder;
  holder.add(PageContainer(9, &candidate.one, 1));
  holder.add(PageContainer(98, &info, 1));
  holder.add(PageContainer(1, image, 0));
  rclhelp::setPageIndicesFromCandidateIds(holder);
  EXPECT_EQ(Pages(holder), (std::vector<uint32_t>{3, 3, 0}));
  EXPECT_EQ(children[0].Processed, 3u);
  EXPECT_EQ(children[1].Processed, 1u);

  TFaceDetectionResult faces{};
  RclHolder noCandidate;
  noCandidate.add(PageContainer(97, &faces, 4));
  rclhelp::alignFaceDetectionPage(noCandidate);
  EXPECT_EQ(Pages(noCandidate), (std::vector<uint32_t>{4}));
  noCandidate.add(PageContainer(9, &candidate.one, 2));
  rclhelp::alignFaceDetectionPage(noCandidate);
  EXPECT_EQ(Pages(noCandidate), (std::vector<uint32_t>{2, 2}));

  uint8_t position[8] = {}, text[8] = {};
  RclHolder pdf;
  pdf.add(PageContainer(1, image, 0));
  pdf.add(PageContainer(85, position, 2));
  pdf.add(PageContainer(46, text, 0));
  rclhelp::assignPdfTextPage(pdf);
  EXPECT_EQ(Pages(pdf), (std::vector<uint32_t>{0, 2, 2}));
}

// Recognition retagged the second request entry's page with its document
// identifier (100); the barcode results made afterwards from the same
// images keep the request's page 1. They are one page: two pages in all,
// numbered 0 and 1, the barcode on the page of its images.
TEST(PageOrder, ResultsOfARetaggedPageJoinItsImages) {
  TResultMRZDetector detector{};
  detector.MRZFormat = 0;
  detector.MRZRowsNum = 3;
  uint8_t white0[8] = {}, white1[8] = {}, ir1[8] = {}, code[8] = {}, fields[8] = {}, check[8] = {};
  RclHolder holder;
  TResultContainer image0 = PageContainer(1, white0, 0), image1 = PageContainer(1, white1, 100),
                   image2 = PageContainer(1, ir1, 100);
  image1.list_idx = image2.list_idx = 1;
  holder.add(image0);
  holder.add(PageContainer(87, &detector, 0));
  holder.add(image1);
  holder.add(image2);
  TResultContainer barcode = PageContainer(5, code, 1), converted = PageContainer(18, fields, 1);
  barcode.list_idx = converted.list_idx = 1;
  holder.add(barcode);
  holder.add(converted);
  holder.add(PageContainer(20, check, 1));  // a merged check without its entry's index
  rclhelp::reorderPagesByMainPage(holder);
  // The three-row MRZ side goes second.
  EXPECT_EQ(Pages(holder), (std::vector<uint32_t>{1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(common::container::getPageIndicesOfList(holder.list()).size(), 2u);
}

// A page of its own document (a chosen candidate) stays a page even
// without images, and an entry whose images went to two pages joins none.
TEST(PageOrder, PagesWithoutImagesThatStayApart) {
  NamedCandidate card("ID card", 20);
  uint8_t a[8] = {}, b[8] = {}, c[8] = {}, d[8] = {};
  RclHolder holder;
  TResultContainer first = PageContainer(1, a, 3), second = PageContainer(1, b, 4);
  first.list_idx = second.list_idx = 1;
  holder.add(first);
  holder.add(second);
  holder.add(PageContainer(9, &card.one, 1));
  holder.add(PageContainer(5, c, 1));
  holder.add(PageContainer(5, d, 0));  // entry 0 has no images
  rclhelp::joinPagesOfRequestImages(holder);
  EXPECT_EQ(Pages(holder), (std::vector<uint32_t>{3, 4, 1, 1, 0}));
}
