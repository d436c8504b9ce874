// Readers of document descriptions over the hand-written Utopia documents.
#include <filesystem>

#include <gtest/gtest.h>

#include <json/json.h>

#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "procmgr/helpers/description_helpers.h"
#include "HelperFixtures.h"
#include "common/resources/ResourceFixture.h"
#include "procmgr/json_utils.h"
#include "procmgr/document_descriptions.h"
#include "Scratch.h"

using common::container::RclHolder;

namespace {

Json::Value parse(const std::string& text) { return rclhelp::jsonFromStdString(text); }

}  // namespace

// A missing member gives 0, false or an empty list, except the photo embed type, whose default is
// -1. A "childDocuments" that is not an array reads as an empty list.
TEST(DescriptionHelpers, MemberReadersAndDefaults) {
  struct Case {
    const char* json;
    float w, h;
    int32_t dType, embed;
    bool replacement;
    std::vector<int32_t> children;
  };
  // Unsigned numbers wrap into the signed type: 3069557249 - 4294967296 = -1225410047, and
  // 4294967295 becomes -1.
  const Case cases[] = {
      {"{}", 0, 0, 0, -1, false, {}},
      {R"({"document":{}})", 0, 0, 0, -1, false, {}},
      {R"({"document":{"authenticity":{"photoReplacementCheck":true}}})", 0, 0, 0, -1, true, {}},
      {R"({"document":{"dType":3,"docSizeMM":{"w":125,"h":88},"authenticity":{"photoEmbedType":2},
          "childDocuments":[4,5]}})", 125, 88, 3, 2, false, {4, 5}},
      {R"({"document":{"childDocuments":7}})", 0, 0, 0, -1, false, {}},
      // Document numbers are unsigned: one above the signed range keeps its
      // bits, as the candidates carry it.
      {R"({"document":{"childDocuments":[3069557249,4294967295,2147483647]}})", 0, 0, 0, -1, false,
       {static_cast<int32_t>(3069557249u), -1, 2147483647}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Json::Value d = parse(c.json);
    EXPECT_EQ(rclhelp::getDocSizeMM(d), std::make_pair(c.w, c.h));
    EXPECT_EQ(rclhelp::getDType(d), c.dType);
    EXPECT_EQ(rclhelp::getPhotoEmbedType(d), c.embed);
    EXPECT_EQ(rclhelp::getPhotoReplacementCheck(d), c.replacement);
    // The 99 shows that the reader replaces the list and does not append to it, even when the
    // description has no children.
    std::vector<int32_t> children{99};
    rclhelp::getChildDocumentIds(d, children);
    EXPECT_EQ(children, c.children);
  }
  // This reader takes the text itself, not a parsed value, and answers false when the text does
  // not parse.
  EXPECT_TRUE(rclhelp::getHandwrittenOption(R"({"document":{"dHandwrittenOption":true}})"));
  EXPECT_FALSE(rclhelp::getHandwrittenOption("not json"));
}

// The two records disagree on purpose, 1 in the parsed one and 4 in the text, so the result tells
// which was read.
TEST(DescriptionHelpers, DescriptionRecordWithoutLengthFallsBackToText) {
  Json::Value parsed = parse(R"({"document":{"dAuthenticity":1}})");
  std::string text = R"({"document":{"dAuthenticity":4}})";
  RclHolder holder;
  TResultContainer json{};
  json.result_type = 63;
  // A record of type 63 carries the address of a Json::Value object, not characters.
  json.buffer = reinterpret_cast<uint8_t*>(&parsed);
  // The zero length is what makes the reader pass this record over, although its buffer is valid.
  json.buf_length = 0;
  holder.add(json);
  TResultContainer desc{};
  desc.result_type = 68;
  desc.buffer = reinterpret_cast<uint8_t*>(text.data());
  desc.buf_length = static_cast<uint32_t>(text.size());
  holder.add(desc);
  EXPECT_EQ(rclhelp::getDAuthenticity(holder), 4);
}

// The authenticity bit set of the description, bit 31 and the liveness and
// hologram bits kept whether it is written unsigned or signed.
TEST(DescriptionHelpers, AuthenticityBitSet) {
  struct Case {
    const char* text;
    // The set as a signed 32-bit value with the same bits: 2148007936 is 0x80080000, -2147221504
    // is 0x80040000, and 4294967295 has every bit set and reads as -1.
    int32_t mask;
  } cases[] = {
      {R"({"document":{"dAuthenticity":4}})", 4},
      {R"({"document":{"dAuthenticity":2148007936}})", static_cast<int32_t>(0x80080000u)},
      {R"({"document":{"dAuthenticity":-2147221504}})", static_cast<int32_t>(0x80040000u)},
      {R"({"document":{"dAuthenticity":4294967295}})", -1},
      {R"({"document":{}})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A local copy, because the container's buffer pointer is not const and the literal is.
    std::string text = c.text;
    RclHolder holder;
    TResultContainer desc{};
    desc.result_type = 68;
    desc.buffer = reinterpret_cast<uint8_t*>(text.data());
    desc.buf_length = static_cast<uint32_t>(text.size());
    holder.add(desc);
    EXPECT_EQ(rclhelp::getDAuthenticity(holder), c.mask);
  }
}

TEST(DescriptionHelpers, ByIdentifier) {
  // Has to stay in scope through the test, since the lookups by identifier read the descriptions
  // it provides.
  helpers_test::ScopedDescriptions module;
  struct MrzCase {
    std::vector<int32_t> ids;
    bool byDefault, expected;
  };
  // A known description overrides the default: 101 has no MRZ and gives false although the default
  // is true. The default counts only when none of the identifiers is known, as with 999, and an
  // empty list gives false whatever the default. One description with an MRZ is enough, even after
  // an unknown identifier.
  const MrzCase mrz[] = {
      {{}, true, false},       {{101}, true, false},  {{999, 102}, false, true},
      {{999}, true, true},     {{999}, false, false}, {{103}, false, true},
  };
  for (const MrzCase& c : mrz) EXPECT_EQ(rclhelp::hasMrzByDescription(c.ids, c.byDefault), c.expected);

  std::vector<int32_t> pages;
  rclhelp::getPairPages(101, pages);
  EXPECT_EQ(pages, std::vector<int32_t>{102});
  // The list still holds 102 from the call before, so this shows that an unknown identifier
  // empties it.
  rclhelp::getPairPages(999, pages);
  EXPECT_TRUE(pages.empty());

  std::map<int32_t, std::pair<int32_t, int32_t>> periods;
  rclhelp::collectIssuedPeriods({101, 102, 103}, periods);
  // Has to come before the lookups below, because operator[] would add a missing key with zeros.
  // Only two of the three documents have a period; 102 gets no entry.
  ASSERT_EQ(periods.size(), 2u);
  EXPECT_EQ(periods[101], std::make_pair(20150101, 20291231));
  // A period can have 0 as its start and still be collected.
  EXPECT_EQ(periods[103], std::make_pair(0, 20201231));
}

// With UVExp 0 the factor depends on the identifier, 0.5 for 101 and 0 for the others, while UVExp
// 2 on the same document gives 1. The chip page is -1 when no candidate has a positive identifier,
// and 0 when there is one but its description yields no chip page.
TEST(DescriptionHelpers, UvExposureAndChipPage) {
  helpers_test::ScopedDescriptions module;
  struct Case {
    std::vector<std::pair<int32_t, uint16_t>> chosen;  // id, UVExp
    double factor;
    int32_t chipPage;
  };
  const Case cases[] = {
      {{}, 0.0, -1},
      {{{1, 0}}, 0.0, 0},
      {{{101, 2}}, 1.0, 1},
      {{{101, 0}}, 0.5, 1},
      {{{102, 0}, {103, 0}}, 0.0, 0},
      {{{0, 0}, {-1, 0}}, 0.0, -1},
  };
  for (const Case& c : cases) {
    helpers_test::Buffers buffers;
    RclHolder holder;
    for (const auto& [id, uv] : c.chosen) holder.add(buffers.candidate(id, uv));
    EXPECT_DOUBLE_EQ(rclhelp::getUvExposureFactor(holder), c.factor);
    EXPECT_EQ(rclhelp::getChipPage(holder), c.chipPage);
  }
}

// The call returns false when it has filled the strings, and true when the document number is 0 or
// the holder is empty.
TEST(DescriptionHelpers, AuthenticityDataFilesBySource) {
  helpers_test::ScopedDescriptions module;
  const std::filesystem::path work = tavrin_test::RemoveAtExit(std::filesystem::path(testing::TempDir()) / "auth_data_files");
  tavrin_test::ArchiveFiles files;
  // Each file contains its own name, so a string that was read tells which file it came from. 5
  // and 9 both exist with all three extensions; picking the wrong one of the two would therefore
  // show up as a wrong name and not as a missing file.
  for (const char* name : {"auth/5.uv", "auth/9.au", "auth/5.ext", "auth/5.au", "auth/9.uv", "auth/9.ext",
                           "auth/-1225410047.uv", "auth/-1.au", "auth/-1225410047.ext"})
    files.emplace_back(name, name);
  std::string zip = tavrin_test::MakeZip(work, files, true);
  common::log::function_scope log("readAuthenticityDataFiles");
  helpers_test::Buffers buffers;
  RclHolder holder;
  holder.add(buffers.candidate(101));
  TResultContainer archive{};
  archive.result_type = 64;
  archive.buffer = reinterpret_cast<uint8_t*>(zip.data());
  archive.buf_length = static_cast<uint32_t>(zip.size());
  holder.add(archive);
  std::string uv, au, ext;
  EXPECT_FALSE(rclhelp::readAuthenticityDataFiles(holder, uv, au, ext, log));
  // One document can draw on two numbers: for candidate 101 the uv and ext files come from 5, the
  // au file from 9.
  EXPECT_EQ(uv, "auth/5.uv");
  EXPECT_EQ(au, "auth/9.au");
  EXPECT_EQ(ext, "auth/5.ext");

  std::string zero = R"({"document":{"number":0}})";
  RclHolder numberless;
  TResultContainer desc{};
  desc.result_type = 68;
  desc.buffer = reinterpret_cast<uint8_t*>(zero.data());
  desc.buf_length = static_cast<uint32_t>(zero.size());
  numberless.add(desc);
  // A marker, to show that the call leaves the output alone when it returns true.
  uv = "untouched";
  EXPECT_TRUE(rclhelp::readAuthenticityDataFiles(numberless, uv, au, ext, log));
  EXPECT_EQ(uv, "untouched");
  RclHolder empty;
  EXPECT_TRUE(rclhelp::readAuthenticityDataFiles(empty, uv, au, ext, log));

  // Numbers above the signed range (the database's unsigned numbers) name
  // their files as the candidates carry them, with their bits kept.
  std::string large =
      R"({"document":{"number":3069557249,"AuthSourceType":2,"AuthSourceDocumentID":4294967295}})";
  RclHolder unsignedNumbers;
  desc.buffer = reinterpret_cast<uint8_t*>(large.data());
  desc.buf_length = static_cast<uint32_t>(large.size());
  unsignedNumbers.add(desc);
  unsignedNumbers.add(archive);
  // Cleared so that names left from the first read cannot be taken for results of this one.
  uv = au = ext = "";
  EXPECT_FALSE(rclhelp::readAuthenticityDataFiles(unsignedNumbers, uv, au, ext, log));
  EXPECT_EQ(uv, "auth/-1225410047.uv");
  // With source type 2, only the au file is taken from the source document, 4294967295 read as -1;
  // the other two use the document's own number.
  EXPECT_EQ(au, "auth/-1.au");
  EXPECT_EQ(ext, "auth/-1225410047.ext");
}

TEST(DescriptionHelpers, RelRectToPixels) {
  struct Case {
    // Left, top, right, bottom, with a million units to the millimetre and the vertical axis
    // upwards. 10000000 is 10 mm, which is 100 pixels at 10000 pixels per metre.
    int32_t rel[4];
    int32_t ppm, height;
    TRect expected;
  };
  // The vertical sides are subtracted from the height: 50000000 is 500 pixels, and 600 - 500 = 100
  // becomes the top, while 10000000 gives 600 - 100 = 500 as the bottom. With height 0 the
  // distances are not turned over, and the smaller one is the top.
  const Case cases[] = {
      {{0, 0, 0, 0}, 11811, 638, {0, 638, 0, 638}},
      {{10000000, 50000000, 20000000, 10000000}, 10000, 600, {100, 100, 200, 500}},
      {{10000000, 50000000, 20000000, 10000000}, 10000, 0, {100, 100, 200, 500}},
  };
  for (const Case& c : cases) {
    const TRect r = rclhelp::relRectToPixels(c.rel, c.ppm, c.height);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

TEST(DescriptionHelpers, PortraitAreas) {
  helpers_test::ScopedDescriptions module;
  Json::Value d101, d103;
  getDocumentDescriptionJsonById(101, d101);
  getDocumentDescriptionJsonById(103, d103);
  rclhelp::PortraitGraphicRect rect;
  ASSERT_EQ(rclhelp::getPortraitGraphicRect(d101, &rect), 0);
  EXPECT_EQ(rect.rect.left, 3000000);
  EXPECT_EQ(rect.rect.bottom, 18000000);
  EXPECT_EQ(rect.fieldType, 201);
  EXPECT_EQ(rect.lightType, 6);
  // The reader does not go on to the second portrait area of 103, which does have a rectangle. It
  // reports -1 here, as for a null output or a description without a document; success is 0.
  EXPECT_EQ(rclhelp::getPortraitGraphicRect(d103, &rect), -1);  // empty relRect
  EXPECT_EQ(rclhelp::getPortraitGraphicRect(d101, nullptr), -1);
  EXPECT_EQ(rclhelp::getPortraitGraphicRect(parse("{}"), &rect), -1);

  // Counting is less strict than reading: 103 counts 2, its area without a rectangle included.
  for (const auto& [id, count] : std::vector<std::pair<int32_t, int32_t>>{{101, 1}, {103, 2}, {102, 0}}) {
    helpers_test::Buffers buffers;
    RclHolder holder;
    holder.add(buffers.candidate(id));
    EXPECT_EQ(rclhelp::countPortraitGraphicRects(holder), count) << id;
  }
}

TEST(DescriptionHelpers, BarcodeAreaNumber) {
  helpers_test::ScopedDescriptions module;
  // Front: barcode area x 50..82 mm, y 50..30 mm up; at 10000 ppm on a
  // 540-row image: pixels left 500, right 820, top 40, bottom 240.
  struct Case {
    int32_t id;
    TRect rect;
    // A type that matches an area of the description decides by itself: 15 on document 101 gives 3
    // although the rectangle lies far from the area. With 0 only the overlap counts.
    int32_t type, expected;
  };
  // The overlap is measured against the given rectangle, not the area, and has to exceed 55
  // percent. Columns 598 to 998 share 222 of 400 with the area, or 55.5 percent, and match. The
  // rectangle made 10000 rows taller covers the whole area but has only about 2 percent of itself
  // inside it.
  const Case cases[] = {
      {101, {500, 40, 820, 240}, 0, 3},
      {101, {500, 40, 820, 240 + 10000}, 0, 0},
      // the area covers exactly 55 percent of the rectangle (220 of 400 columns)
      {101, {600, 40, 1000, 240}, 0, 0},
      {101, {598, 40, 998, 240}, 0, 3},
      {101, {0, 0, 10, 10}, 15, 3},
      {102, {0, 0, 10, 10}, 14, 7},
      {102, {0, 0, 10, 10}, 15, 0},
      {102, {0, 0, 0, 0}, 7, 0},
  };
  for (const Case& c : cases) {
    helpers_test::Buffers buffers;
    RclHolder holder;
    holder.add(buffers.candidate(c.id));
    holder.add(buffers.image(860, 540, 10000));
    EXPECT_EQ(rclhelp::findBarcodeRectNumber(holder, c.rect, c.type), c.expected)
        << c.id << " " << c.rect.bottom << " " << c.type;
  }
  helpers_test::Buffers buffers;
  RclHolder noResolution;
  noResolution.add(buffers.candidate(101));
  noResolution.add(buffers.image(860, 540, 0));
  // Type 15 matched document 101 in the table, but without a resolution the answer is 0 even so.
  EXPECT_EQ(rclhelp::findBarcodeRectNumber(noResolution, {500, 40, 820, 240}, 15), 0);
  RclHolder back;
  back.add(buffers.candidate(102));
  // Needs no page image, only the candidate.
  EXPECT_EQ(rclhelp::getPdf417Codecs(back), std::vector<int32_t>{4});
}

// A match needs more than half of the face's own rectangle inside the area: exactly half, 125 of
// 250 columns, fails. The face larger than the area fails too, since 250 x 320 shared pixels are
// only 49 percent of its 300 x 540.
TEST(DescriptionHelpers, PortraitMatchedToItsArea) {
  helpers_test::ScopedDescriptions module;
  // Front portrait area x 3..28 mm, y 50..18 mm up: at 10000 ppm on a 540-row
  // image pixels left 30, right 280, top 40, bottom 360 (rows from the top).
  // The passport's first portrait area has no rectangle; its second (type
  // 212) lies at left 900, right 1180, top 280, bottom 480 of 880 rows.
  struct Case {
    const char* what;
    int32_t id, height;
    // Face and field rectangles count rows from the foot, with the smaller value as top. The front
    // area, rows 40 to 360 of 540, is therefore expected as 540 - 360 = 180 to 540 - 40 = 500.
    TRect face;
    // True only where there were areas to compare and none fitted. A document without portrait
    // areas gives false, with the field rectangle left at zeros.
    bool expectedNoMatch;
    TRect expectedRect;
    int32_t expectedNumber;
  };
  const Case cases[] = {
      {"inside", 101, 540, {50, 200, 250, 480}, false, {30, 180, 280, 500}, 1},
      {"40 percent inside", 101, 540, {200, 200, 400, 480}, true, {0, 0, 0, 0}, 0},
      {"half inside", 101, 540, {155, 200, 405, 480}, true, {0, 0, 0, 0}, 0},
      {"larger than the area", 101, 540, {0, 0, 300, 540}, true, {0, 0, 0, 0}, 0},
      {"zero area", 101, 540, {100, 300, 100, 300}, true, {0, 0, 0, 0}, 0},
      {"second area of another portrait type", 103, 880, {950, 420, 1150, 580}, false, {900, 400, 1180, 600}, 2},
      {"no portrait areas described", 102, 540, {50, 200, 250, 480}, false, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    helpers_test::Buffers buffers;
    RclHolder holder;
    holder.add(buffers.candidate(c.id));
    holder.add(buffers.image(1300, c.height, 10000));
    TFaceDetectionItem face{};
    face.FaceRect = c.face;
    // Starts as the opposite of the expected value, so the case passes only if the call sets the
    // flag.
    bool noMatch = !c.expectedNoMatch;
    rclhelp::matchPortraitToGraphicRect(holder, &face, noMatch);
    EXPECT_EQ(noMatch, c.expectedNoMatch);
    EXPECT_EQ(face.FieldRect.left, c.expectedRect.left);
    EXPECT_EQ(face.FieldRect.top, c.expectedRect.top);
    EXPECT_EQ(face.FieldRect.right, c.expectedRect.right);
    EXPECT_EQ(face.FieldRect.bottom, c.expectedRect.bottom);
    EXPECT_EQ(face.GraphFieldNumber, c.expectedNumber);
  }
}

TEST(DescriptionHelpers, PortraitMatchWithoutWhatItNeeds) {
  helpers_test::ScopedDescriptions module;
  helpers_test::Buffers buffers;
  RclHolder holder;
  holder.add(buffers.candidate(101));
  holder.add(buffers.image(860, 540, 10000));
  const TRect inside{50, 200, 250, 480};

  bool noMatch = false;
  rclhelp::matchPortraitToGraphicRect(holder, nullptr, noMatch);
  // No face at all counts as no match.
  EXPECT_TRUE(noMatch);

  // A face that already carries a match keeps it.
  TFaceDetectionItem matched{};
  // This rectangle lies outside every area of the front, so a new search would fail. The number 7
  // and the empty field rectangle show that none was made.
  matched.FaceRect = {0, 0, 10, 10};
  matched.GraphFieldNumber = 7;
  noMatch = true;
  rclhelp::matchPortraitToGraphicRect(holder, &matched, noMatch);
  EXPECT_FALSE(noMatch);
  EXPECT_EQ(matched.GraphFieldNumber, 7);
  EXPECT_EQ(matched.FieldRect.right, 0);

  struct Case {
    const char* what;
    const char* description;  // null: the holder's own
    bool withImage, withResolution, expectedNoMatch;
  };
  // Where there is nothing to compare with (no document, no resolution, no list of areas) the flag
  // is false. An empty list is still a list in which nothing fitted, so it gives true.
  const Case cases[] = {
      {"empty holder", nullptr, false, false, false},
      {"no resolution", nullptr, true, false, false},
      {"description without document", "{}", true, true, false},
      {"description without areas", R"({"document":{}})", true, true, false},
      {"areas not a list", R"({"document":{"graphicRects":3}})", true, true, false},
      {"empty area list", R"({"document":{"graphicRects":[]}})", true, true, true},
      {"the given description is used",
       R"({"document":{"graphicRects":[{"fieldType":210,"relRect":"3000000,50000000,28000000,18000000","number":9}]}})",
       true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    helpers_test::Buffers local;
    RclHolder h;
    if (c.withImage) {
      // The candidate comes with the image, so the case without one has an empty holder.
      h.add(local.candidate(101));
      h.add(local.image(860, 540, c.withResolution ? 10000 : 0));
    }
    TFaceDetectionItem face{};
    face.FaceRect = inside;
    noMatch = !c.expectedNoMatch;
    Json::Value description;
    if (c.description != nullptr) description = parse(c.description);
    // The null pointer makes the call use the description of the holder's candidate.
    rclhelp::matchPortraitToGraphicRect(h, &face, noMatch, c.description != nullptr ? &description : nullptr);
    EXPECT_EQ(noMatch, c.expectedNoMatch);
  }
  // The given description's own area and number.
  TFaceDetectionItem face{};
  face.FaceRect = inside;
  // The same rectangle as the front's own portrait area, which has number 1. Only the number 9 can
  // show that the given description goes before that of candidate 101.
  const Json::Value given = parse(
      R"({"document":{"graphicRects":[{"fieldType":210,"relRect":"3000000,50000000,28000000,18000000","number":9}]}})");
  rclhelp::matchPortraitToGraphicRect(holder, &face, noMatch, &given);
  EXPECT_EQ(face.GraphFieldNumber, 9);
}
