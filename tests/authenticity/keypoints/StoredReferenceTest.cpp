// The stored key-point reference read back through the pattern forms:
// matrices, key points and cell records round-trip, the layouts are checked
// byte by byte with Python's base64 and struct, and texts shorter than they
// declare are refused whole.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/keypoints/Oracle.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "results/codecs/base64.h"

namespace {

using namespace patterns;

// The result is fetched after Encode has run; the constructor takes pointer and length, so zero
// bytes inside the string are encoded like the others.
std::string Encode(const std::string& bytes) {
  Base64Encoder e(bytes.data(), bytes.size());
  e.Encode();
  return e.Result();
}

std::string Decode(const std::string& text) {
  Base64Decoder d(text);
  d.Decode();
  return d.Result();
}

// The two lists belong together entry by entry: stability[i] goes with indices[i]. The fields
// derived from teachMin differ from each other, so a swap of two fields in the stored layout
// becomes visible.
CellRecord Cell(int32_t teachMin, int32_t totalAtMax, std::vector<int32_t> indices, std::vector<int32_t> stability) {
  CellRecord c;
  c.f0 = teachMin;
  c.f1 = teachMin + 4;
  c.f2 = teachMin + 2;
  c.f3 = 20;
  c.f4 = totalAtMax;
  c.flag = 1;
  c.f6 = 3;
  c.f7 = 6;
  c.L1 = std::move(indices);
  c.L2 = std::move(stability);
  return c;
}

TEST(StoredReference, MatricesRoundTrip) {
  cv::RNG rng(5);
  cv::Mat descriptors(500, 32, CV_8UC1);
  rng.fill(descriptors, cv::RNG::UNIFORM, 0, 256);
  cv::Mat wide(7, 9, CV_32FC1);
  rng.fill(wide, cv::RNG::UNIFORM, -100.0, 100.0);
  // This is a view into the larger matrix: a row holds 5 x 4 = 20 bytes of data, but the next one
  // starts 36 bytes later.
  const cv::Mat padded = wide(cv::Rect(1, 1, 5, 4));  // rows keep the stride of 9 floats
  ASSERT_GT(padded.step[0], padded.cols * sizeof(float));
  struct Case {
    const char* name;
    cv::Mat m;
    int step;
    size_t bytes;
  };
  // The stored step is the one in memory, 36 for the padded view, while the text holds the rows
  // packed: 4 x 20 = 80 bytes. A reader that advanced through the text by the stored step would
  // run past its end.
  const Case cases[] = {{"descriptors 500 x 32", descriptors, 32, 500 * 32},
                        {"float rows with padding", padded, static_cast<int>(padded.step[0]), 5 * 4 * 4}};
  for (const Case& c : cases) {
    Json::Value json(Json::objectValue);
    patterns::writeMatToJson(json, "descriptorImg", c.m);
    EXPECT_EQ(json["descriptorImg_CHANNEL"].asInt(), 1) << c.name;
    EXPECT_EQ(json["descriptorImg_STEP"].asInt(), c.step) << c.name;
    EXPECT_EQ(Decode(json["descriptorImg"].asString()).size(), c.bytes) << c.name;
    const cv::Mat back = patterns::readMatFromJson(json, "descriptorImg");
    // The size is asserted before cv::norm, which throws on matrices of different sizes.
    ASSERT_EQ(back.size(), c.m.size()) << c.name;
    EXPECT_EQ(back.type(), c.m.type()) << c.name;
    EXPECT_EQ(cv::norm(back, c.m, cv::NORM_INF), 0.0) << c.name;
  }
}

TEST(StoredReference, ShortOrBrokenMatricesAreRefused) {
  cv::Mat m(10, 32, CV_8UC1, cv::Scalar(9));
  Json::Value good(Json::objectValue);
  patterns::writeMatToJson(good, "descriptorImg", m);
  const std::string bytes = Decode(good["descriptorImg"].asString());
  struct Case {
    const char* name;
    const char* key;
    Json::Value value;
  };
  // A null value means that the key is removed. The complete text is 10 x 32 = 320 bytes, so the
  // second row offers 319; a stride of 31 cannot hold a row of 32 one-byte columns.
  const Case cases[] = {
      {"one row short", "descriptorImg", Json::Value(Encode(bytes.substr(0, 9 * 32)))},
      {"one byte short", "descriptorImg", Json::Value(Encode(bytes.substr(0, 10 * 32 - 1)))},
      {"not Base64", "descriptorImg", Json::Value("@@@@")},
      {"no stride", "descriptorImg_STEP", Json::Value()},
      {"stride below the row", "descriptorImg_STEP", Json::Value(31)},
      {"no rows", "descriptorImg_ROWS", Json::Value()},
      {"depth out of range", "descriptorImg_DEPTH", Json::Value(9)},
  };
  for (const Case& c : cases) {
    // Each case damages its own copy, so one defect cannot hide behind the one before it.
    Json::Value json = good;
    if (c.value.isNull()) json.removeMember(c.key);
    else json[c.key] = c.value;
    EXPECT_TRUE(patterns::readMatFromJson(json, "descriptorImg").empty()) << c.name;
  }
  EXPECT_TRUE(patterns::readMatFromJson(Json::Value(Json::objectValue), "descriptorImg").empty());
  // A float matrix needs rows x columns values.
  Json::Value f(Json::objectValue);
  patterns::writeMatToJson(f, "m", cv::Mat(3, 4, CV_32FC1, cv::Scalar(1.5)));
  // Three rows of four floats take 48 bytes; 44 are left, one value too few. Checking the number
  // of elements against the number of bytes would let this text through.
  f["m"] = Encode(Decode(f["m"].asString()).substr(0, 11 * 4));
  EXPECT_TRUE(patterns::readMatFromJson(f, "m").empty());
}

TEST(StoredReference, KeyPointLayout) {
  std::vector<cv::KeyPoint> points;
  // Position, response and octave change from point to point, so fields stored in the wrong order
  // or taken from a neighbouring point are noticed.
  for (int i = 0; i < 4; ++i) points.emplace_back(cv::Point2f(10.5f + i, 20.25f - i), 7.0f, -1.0f, 0.5f * i, i, -1);
  Json::Value json(Json::objectValue);
  patterns::writeKeyPointsToJson(json, "detectorKeyPoints", points);
  const std::string text = json["detectorKeyPoints"].asString();
  // A point is five floats and two 32-bit integers, 28 bytes without padding, so four points take
  // 112.
  EXPECT_EQ(Decode(text).size(), 4u * 28u);
  std::istringstream py(oracle::Run("keypoints " + text));
  for (const cv::KeyPoint& k : points) {
    float x = 0, y = 0, size = 0, angle = 0, response = 0;
    int octave = 0, classId = 0;
    ASSERT_TRUE(py >> x >> y >> size >> angle >> response >> octave >> classId);
    EXPECT_FLOAT_EQ(x, k.pt.x);
    EXPECT_FLOAT_EQ(y, k.pt.y);
    EXPECT_FLOAT_EQ(size, 7.0f);
    EXPECT_FLOAT_EQ(angle, -1.0f);
    EXPECT_FLOAT_EQ(response, k.response);
    EXPECT_EQ(octave, k.octave);
    EXPECT_EQ(classId, -1);
  }
  // 28k + 5 bytes: the incomplete tail is ignored.
  struct Case {
    size_t extra;
    size_t expected;
  };
  // With 27 extra bytes the text has 139, and 139 / 28 still gives 4 points. Unlike matrices and
  // cell records, key points with a cut tail are not refused.
  for (const Case& c : {Case{0, 4}, Case{5, 4}, Case{27, 4}}) {
    Json::Value j(Json::objectValue);
    j["detectorKeyPoints"] = Encode(Decode(text) + std::string(c.extra, '\x01'));
    EXPECT_EQ(patterns::readKeyPointsFromJson(j, "detectorKeyPoints").size(), c.expected) << c.extra;
  }
  EXPECT_TRUE(patterns::readKeyPointsFromJson(Json::Value(Json::objectValue), "detectorKeyPoints").empty());
}

TEST(StoredReference, CellRecordLayout) {
  const std::vector<CellRecord> cells = {Cell(5, 40, {1, 7, 9}, {90, 85, 61}), Cell(2, 33, {}, {}),
                                         Cell(-3, 50, {4}, {100})};
  Json::Value json(Json::objectValue);
  patterns::writeCellsToJson(json, "cellInliersParams", cells);
  const std::string text = json["cellInliersParams"].asString();
  EXPECT_EQ(patterns::readCellsFromJson(json, "cellInliersParams"), cells);
  std::istringstream py(oracle::Run("cells " + text));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(py, line)) lines.push_back(line);
  // The count is asserted first because the checks below index into the lines.
  ASSERT_EQ(lines.size(), 3u);
  // The eight header numbers come first, in the order f0 to f4, flag, f6, f7, then the two lists.
  // Here 5 gives 9 and 7 through the offsets 4 and 2 in Cell.
  EXPECT_EQ(lines[0], "5 9 7 20 40 1 3 6 | 1 7 9 | 90 85 61");
  EXPECT_EQ(lines[1], "2 6 4 20 33 1 3 6 |  | ");
  EXPECT_EQ(lines[2], "-3 1 -1 20 50 1 3 6 | 4 | 100");

  // Two records without lists take 2 x (32 + 4 + 4) bytes.
  Json::Value two(Json::objectValue);
  patterns::writeCellsToJson(two, "k", {Cell(1, 9, {}, {}), Cell(2, 9, {}, {})});
  EXPECT_EQ(Decode(two["k"].asString()).size(), 80u);
  EXPECT_EQ(patterns::readCellsFromJson(two, "k").size(), 2u);
}

TEST(StoredReference, CellTextsCutOrWithEmptyHeaders) {
  Json::Value json(Json::objectValue);
  patterns::writeCellsToJson(json, "k", {Cell(5, 40, {1, 2}, {80, 81}), Cell(6, 41, {3}, {90})});
  // The first record takes 32 + 4 + 8 + 4 + 8 = 56 bytes and the second 32 + 4 + 4 + 4 + 4 = 48.
  // The cuts below rest on these sizes, so other lists in the two cells need other offsets.
  const std::string bytes = Decode(json["k"].asString());
  // A record whose totalAtMax is 0 is written with its lists and read back
  // with them; a bare header is a record cut short.
  Json::Value zero(Json::objectValue);
  const CellRecord unset = Cell(7, 0, {4}, {99});
  patterns::writeCellsToJson(zero, "k", {unset});
  const std::string zeroBytes = Decode(zero["k"].asString());
  std::string empty(32, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    size_t records;
  };
  // A cut anywhere gives 0 records, even where the first one is complete: a partial list is never
  // returned. Byte 58 lies two bytes into the second header, and byte 36 directly after the first
  // list's count.
  const Case cases[] = {
      {"whole", bytes, 2},
      {"cut inside the last list", bytes.substr(0, bytes.size() - 2), 0},
      {"cut inside the second header", bytes.substr(0, 48 + 10), 0},
      {"cut after a count", bytes.substr(0, 36), 0},
      {"zero total first", zeroBytes + bytes, 3},
      {"zero total between", bytes.substr(0, 56) + zeroBytes + bytes.substr(56), 3},
      {"only an empty header", empty, 0},
      {"nothing", std::string(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(patterns::decodeCellRecords(c.bytes).size(), c.records) << c.name;
    Json::Value j(Json::objectValue);
    j["k"] = Encode(c.bytes);
    EXPECT_EQ(patterns::readCellsFromJson(j, "k").size(), c.records) << c.name;
  }
  // The size alone would not show a record whose lists were skipped; comparing the whole record
  // shows that reading went on at the right byte.
  EXPECT_EQ(patterns::decodeCellRecords(bytes.substr(0, 56) + zeroBytes + bytes.substr(56))[1], unset);
  // A count larger than what follows is refused, not read past the text.
  std::string huge = bytes.substr(0, 32);
  // With four bytes an entry this count asks for 2^32 bytes, which is 0 in 32-bit arithmetic. The
  // length check has to hold without such a wrap.
  const uint32_t n = 0x40000000u;
  huge.append(reinterpret_cast<const char*>(&n), 4);
  EXPECT_TRUE(patterns::decodeCellRecords(huge).empty());
  // Reading adds no member.
  const Json::Value before = json;
  patterns::readCellsFromJson(json, "absent");
  patterns::readMatFromJson(json, "absent");
  patterns::readKeyPointsFromJson(json, "absent");
  EXPECT_EQ(json, before);
}

}  // namespace
