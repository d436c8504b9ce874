// Binary data in pattern descriptions: Base64 forms of matrices, key points,
// cell records and byte lists, and the corner texts of rectangles.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "authenticity/patterns/PatternJsonForms.h"

namespace {

using namespace patterns;

// RFC 4648, section 10.
const std::pair<const char*, const char*> kRfcVectors[] = {
    {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"}};

// The same vectors go through both encoders, which must agree, and back through both decoders.
// Lengths of 0 to 6 bytes cover the endings with two, one and no padding characters.
TEST(PatternJsonForms, RfcVectorsThroughByteListsAndMatrices) {
  for (const auto& [plain, encoded] : kRfcVectors) {
    const std::string text(plain);
    std::vector<int32_t> values(text.begin(), text.end());
    EXPECT_EQ(bytesToBase64(values), encoded) << plain;
    EXPECT_EQ(base64ToBytes(encoded), values) << plain;
    // Empty text would make a matrix without columns, so it is checked as a byte list only.
    if (text.empty()) continue;
    // A header over the string's own memory without a copy. The const_cast is needed because
    // cv::Mat takes a non-const pointer; the row is only read.
    cv::Mat row(1, static_cast<int>(text.size()), CV_8UC1, const_cast<char*>(text.data()));
    EXPECT_EQ(matToBase64(row), encoded) << plain;
    // The decoder fills a matrix that the caller has already allocated, so it has to have the
    // right size beforehand.
    cv::Mat back(1, row.cols, CV_8UC1, cv::Scalar(0));
    base64ToMat(encoded, back, row.cols);
    EXPECT_EQ(cv::countNonZero(back != row), 0) << plain;
  }
}

// The inputs hold a character outside the alphabet, a letter after padding, too much padding and
// padding at the start. The first begins with a valid group, yet not even that part is delivered.
TEST(PatternJsonForms, BadBase64GivesNothing) {
  for (const char* bad : {"Zm9v!mFy", "Zg=a", "Z===", "=Zg="}) {
    EXPECT_TRUE(base64ToBytes(bad).empty()) << bad;
    EXPECT_TRUE(base64ToKeyPoints(bad).empty()) << bad;
    EXPECT_TRUE(base64ToCells(bad).empty()) << bad;
    // The 7s show that a failed decode leaves the target's pixels alone.
    cv::Mat m(1, 3, CV_8UC1, cv::Scalar(7));
    base64ToMat(bad, m, 3);
    EXPECT_EQ(cv::countNonZero(m != 7), 0) << bad;
  }
  // Whole records only: "foobar" is six bytes, short of one key point or cell.
  EXPECT_TRUE(base64ToKeyPoints("Zm9vYmFy").empty());
  EXPECT_TRUE(base64ToCells("Zm9vYmFy").empty());
}

// A matrix is spread over several members: the key itself holds the data, and the suffixed ones
// hold the shape that readMatFromJson needs to rebuild it.
TEST(PatternJsonForms, MatrixMembers) {
  Json::Value j(Json::objectValue);
  const uint8_t data[] = {1, 2, 3, 4, 5, 6};
  cv::Mat m(2, 3, CV_8UC1, const_cast<uint8_t*>(data));
  writeMatToJson(j, "M", m);
  EXPECT_EQ(j["M_COLS"].asInt(), 3);
  EXPECT_EQ(j["M_ROWS"].asInt(), 2);
  EXPECT_EQ(j["M_DEPTH"].asInt(), 0);
  EXPECT_EQ(j["M_CHANNEL"].asInt(), 1);
  EXPECT_EQ(j["M_STEP"].asInt(), 3);
  EXPECT_EQ(j["M"].asString(), "AQIDBAUG");
  cv::Mat back = readMatFromJson(j, "M");
  ASSERT_EQ(back.size(), m.size());
  EXPECT_EQ(cv::countNonZero(back != m), 0);

  // 32-bit floats go element by element, also from a matrix with padded rows.
  cv::Mat wide(2, 4, CV_32FC1);
  for (int i = 0; i < 8; ++i) wide.at<float>(i / 4, i % 4) = 0.5f * static_cast<float>(i) - 1.0f;
  // Takes columns 1 and 2 of both rows. A row of the part has 8 bytes of its own but starts 16
  // bytes after the previous one, so copying the memory in one run would pick up foreign elements.
  cv::Mat part = wide(cv::Rect(1, 0, 2, 2));
  writeMatToJson(j, "F", part);
  cv::Mat floats = readMatFromJson(j, "F");
  ASSERT_EQ(floats.type(), CV_32FC1);
  ASSERT_EQ(floats.size(), part.size());
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_FLOAT_EQ(floats.at<float>(r, c), part.at<float>(r, c));

  // Nothing is written for an empty key or matrix; an absent key reads empty
  // and reading adds no member.
  Json::Value none(Json::objectValue);
  writeMatToJson(none, "", m);
  writeMatToJson(none, "E", cv::Mat());
  EXPECT_TRUE(none.empty());
  // Goes through a const reference because the non-const operator[] of Json::Value creates the
  // member it is asked for.
  const Json::Value& constant = none;
  EXPECT_TRUE(readMatFromJson(constant, "E").empty());
  EXPECT_TRUE(none.empty());
  // Data shorter than rows x step is not read at all.
  j["M"] = "AQID";
  // The shape members still say 2 rows of 3 bytes, but the new text decodes to 3 bytes instead of
  // 6.
  EXPECT_TRUE(readMatFromJson(j, "M").empty());
}

TEST(PatternJsonForms, KeyPointsAndCells) {
  std::vector<cv::KeyPoint> points;
  // Octaves run from -2 to 2, so the sign has to survive as well.
  for (int i = 0; i < 5; ++i) points.emplace_back(1.5f * i, 2.0f + i, 7.0f, 45.0f * i, 0.25f * i, i - 2, 100 + i);
  Json::Value j(Json::objectValue);
  writeKeyPointsToJson(j, "kp", points);
  const std::string text = j["kp"].asString();
  // A key point takes 28 bytes, five floats and two 32-bit integers. Five of them make 140 bytes,
  // which Base64 turns into 47 groups of 4, or 188 characters.
  EXPECT_EQ(text.size(), (5u * 28 + 2) / 3 * 4);
  const std::vector<cv::KeyPoint> back = readKeyPointsFromJson(j, "kp");
  ASSERT_EQ(back.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(back[i].pt, points[i].pt);
    EXPECT_EQ(back[i].size, points[i].size);
    EXPECT_EQ(back[i].angle, points[i].angle);
    EXPECT_EQ(back[i].response, points[i].response);
    EXPECT_EQ(back[i].octave, points[i].octave);
    EXPECT_EQ(back[i].class_id, points[i].class_id);
  }
  // An empty list leaves no member behind, so a reader cannot tell it from an absent one.
  writeKeyPointsToJson(j, "none", {});
  EXPECT_FALSE(j.isMember("none"));

  // The lists differ in length on purpose: 3 and 3, none, then 1 and 0, together 7 entries of 4
  // bytes. With a 32-byte head and two 4-byte counts per cell, the three cells take 3 * 40 + 28 =
  // 148 bytes.
  std::vector<CellRecord> cells(3);
  cells[0] = {10, 20, 15, 3, 0, 1, 0, 4, {1, 2, 3}, {90, 85, 100}};
  cells[1] = {-1, 0, 0, 0, 0, 0, 7, 0, {}, {}};
  cells[2] = {5, 6, 7, 8, 9, 255, 2, 1, {42}, {}};
  writeCellsToJson(j, "cells", cells);
  EXPECT_EQ(readCellsFromJson(j, "cells"), cells);
  // One head is 32 bytes, then the two counted lists.
  EXPECT_EQ(base64ToBytes(j["cells"].asString()).size(), 3u * 40 + 4u * 7);
  EXPECT_TRUE(readCellsFromJson(j, "absent").empty());
}

TEST(PatternJsonForms, ByteList) {
  Json::Value j(Json::objectValue);
  // Only the low byte is stored and it is read back as signed: 130 becomes 0x82 and returns as
  // -126, while -3 survives. Values above 127 therefore do not come back unchanged.
  j["b"] = bytesToBase64({130, -3});
  EXPECT_EQ(j["b"].asString(), "gv0=");  // 0x82 0xFD
  EXPECT_EQ(readByteListFromJson(j, "b"), (std::vector<int32_t>{-126, -3}));
  EXPECT_TRUE(readByteListFromJson(j, "missing").empty());
}

// The texts hold two corners, not a size: "10,20,110,70" is a 100 x 50 rectangle at (10, 20).
// Writing adds the size to the corner again.
TEST(PatternJsonForms, RectanglesAndQuads) {
  Json::Value j(Json::objectValue);
  j["rect"] = "10,20,110,70";
  j["three"] = "1,2,3";
  j["rects"] = Json::Value(Json::arrayValue);
  j["rects"].append("1,1,2,2");
  j["rects"].append("10,20,110,70");
  j["spaced"] = "10 20 110 70";
  // Left unset because the reader must fill all four values itself: -1 for an absent key, 0 when
  // the text does not have four numbers.
  int32_t q[4];
  readIntQuadFromJson(j, "shiftLimits", q);
  EXPECT_EQ(std::vector<int32_t>(q, q + 4), (std::vector<int32_t>{-1, -1, -1, -1}));
  readIntQuadFromJson(j, "three", q);
  EXPECT_EQ(std::vector<int32_t>(q, q + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  readIntQuadFromJson(j, "rect", q);
  EXPECT_EQ(std::vector<int32_t>(q, q + 4), (std::vector<int32_t>{10, 20, 110, 70}));

  struct Case {
    const char* key;
    cv::Rect expected;
  };
  // An array yields its last entry, so "rects" gives the second rectangle and not {1, 1, 1, 1}.
  // Spaces separate numbers as well as commas do.
  const Case cases[] = {{"rect", {10, 20, 100, 50}},
                        {"rects", {10, 20, 100, 50}},
                        {"spaced", {10, 20, 100, 50}},
                        {"three", {0, 0, 0, 0}},
                        {"missing", {-1, -1, -1, -1}}};
  for (const Case& c : cases) EXPECT_EQ(ReadRectFromJson(j, c.key), c.expected) << c.key;
  EXPECT_FALSE(j.isMember("missing"));

  Json::Value out(Json::objectValue);
  EXPECT_EQ(writeRectListToJson(out, "excludeRects", {{10, 20, 100, 50}}), 0);
  // A space follows each rectangle, the last one included. The list reader has to cope with that
  // trailing space.
  EXPECT_EQ(out["excludeRects"].asString(), "10,20,110,70 ");
  EXPECT_EQ(writeRectListToJson(out, "two", {{10, 20, 100, 50}, {5, 5, 10, 10}}), 0);
  EXPECT_EQ(out["two"].asString(), "10,20,110,70 5,5,15,15 ");
  EXPECT_EQ(writeRectListToJson(out, "", {{1, 1, 1, 1}}), -1);
  EXPECT_EQ(writeRectListToJson(out, "empty", {}), -1);
  EXPECT_FALSE(out.isMember("empty"));

  // Starts with one entry to show that reading appends: 1 + 2 from the text form makes 3, and 2
  // more from the array form make 5. A missing key adds nothing.
  std::vector<cv::Rect> list{{0, 0, 1, 1}};
  EXPECT_EQ(readRectListFromJson(out, "two", list), 0);
  EXPECT_EQ(list, (std::vector<cv::Rect>{{0, 0, 1, 1}, {10, 20, 100, 50}, {5, 5, 10, 10}}));
  EXPECT_EQ(readRectListFromJson(j, "rects", list), 0);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(readRectListFromJson(j, "missing", list), -1);
  EXPECT_EQ(list.size(), 5u);
}

TEST(PatternJsonForms, PointsAndDescriptionsById) {
  Json::Value j(Json::objectValue);
  std::vector<cv::Point> points;
  // An absent key and an empty array are both reported as -1.
  EXPECT_EQ(readPointsFromJson(j, "pts", points), -1);
  j["pts"] = Json::Value(Json::arrayValue);
  EXPECT_EQ(readPointsFromJson(j, "pts", points), -1);
  for (int i = 0; i < 3; ++i) {
    Json::Value p(Json::objectValue);
    p["x"] = i;
    p["y"] = 10 * i;
    j["pts"].append(p);
  }
  EXPECT_EQ(readPointsFromJson(j, "pts", points), 0);
  EXPECT_EQ(points, (std::vector<cv::Point>{{0, 0}, {1, 10}, {2, 20}}));
  // Writing fills the entries the array already has and does not extend it: of four points, the
  // fourth is dropped because "pts" holds three.
  EXPECT_EQ(writePointsToJson(j, "pts", {{7, 8}, {9, 9}, {1, 1}, {5, 5}}), 0);
  EXPECT_EQ(j["pts"].size(), 3u);
  EXPECT_EQ(j["pts"][1]["x"].asInt(), 9);
  EXPECT_EQ(j["pts"][2]["y"].asInt(), 1);
  EXPECT_EQ(writePointsToJson(j, "pts", {}), -1);

  Json::Value target(Json::objectValue);
  Json::Value d(Json::objectValue);
  d["id"] = 12;
  d["mode"] = 2;
  storeDescriptionById(target, d);
  // A description without an id is ignored, so "12" stays the only member. The numeric id becomes
  // the member name as decimal text.
  storeDescriptionById(target, Json::Value(Json::objectValue));
  EXPECT_EQ(target.getMemberNames(), (std::vector<std::string>{"12"}));
  EXPECT_EQ(target["12"]["mode"].asInt(), 2);
}

}  // namespace
