// Geometry statistics over LabelMe samples: shares, heights and fonts, edge
// distances, groups found in the samples, and the samples' classes.
#include <gtest/gtest.h>

#include <cfloat>

#include <json/json.h>

#include "imseg/SampleStatistics.h"

namespace {

// A sample at 1000 pixels per metre (1 pixel = 1 mm), 500 pixels high.
struct Shape {
  int field;
  int left;
  int right;
  // The height is top minus bottom, so the defaults make a field 10 mm high.
  int top = 100;
  int bottom = 90;
  int font = 0;
};

// Builds one sample with each shape as a four-point outline, starting at left and top. The group
// defaults to 1, the group whose samples feed the pair statistics in these tests; a later test
// uses 5 for samples that must not.
Json::Value statisticsSample(const std::string& caption, const std::vector<Shape>& shapes, int group = 1) {
  Json::Value s;
  s["caption"] = caption;
  s["group"] = group;
  s["description"]["resolution"] = 1000;
  s["description"]["imageHeight"] = 500;
  for (const Shape& shape : shapes) {
    Json::Value v;
    v["label"] = "ocrString";
    v["fieldId"] = shape.field;
    // The type is derived from the field number so that the two cannot be confused in the output:
    // field 4 is reported with type 14.
    v["fieldType"] = 10 + shape.field;
    v["fontId"] = shape.font;
    auto point = [](int x, int y) {
      Json::Value p;
      p.append(x);
      p.append(y);
      return p;
    };
    v["points"].append(point(shape.left, shape.top));
    v["points"].append(point(shape.left, shape.bottom));
    v["points"].append(point(shape.right, shape.bottom));
    v["points"].append(point(shape.right, shape.top));
    s["description"]["shapes"].append(v);
  }
  return s;
}

TEST(SampleStatisticsTest, SharesAndNames) {
  EXPECT_EQ(imseg::formatShare(1, 8), "12.5% (1 from 8)");
  EXPECT_EQ(imseg::formatShare(3, 3), "100% (3 from 3)");
  // Zero divided by zero is not a number, and whether it prints with a minus sign depends on the
  // platform, so the text is searched for instead of compared whole.
  const std::string undefined = imseg::formatShare(0, 0);
  EXPECT_NE(undefined.find("nan% (0 from 0)"), std::string::npos) << undefined;
  // An edge is keyed by its field number for the left side and by 1000 times that number for the
  // right, so 2 and 2000 are the two sides of field 2.
  const std::map<int64_t, int32_t> types = {{2, 7}, {2000, 7}};
  EXPECT_EQ(imseg::edgeName(2, types), "indx: 2, type: 7, side: L");
  EXPECT_EQ(imseg::edgeName(2000, types), "indx: 2, type: 7, side: R");
}

// Twelve training samples: field 2 always starts 30 mm right of field 1,
// the right edges vary independently.
Json::Value twelveSamples() {
  Json::Value p;
  for (int i = 0; i < 12; ++i) {
    // The shift keeps the right edges from moving together. Sample 0 has them at 80 and 140, 60
    // apart, and sample 2 at 83 and 156, 73 apart, while the left edges stay 30 apart.
    const int shift = (i % 4) * 3;
    p["list"].append(statisticsSample("s" + std::to_string(i),
                            {{1, 20 + i, 80 + (i * 7) % 11, 100, 90, 5}, {2, 50 + i, 140 + (i * 5) % 13 + shift, 100, 90, i == 0 ? 6 : 5}}));
  }
  return p;
}

TEST(SampleStatisticsTest, PairsAndTheGroupsFoundInTheSamples) {
  imseg::SampleTables tables;
  imseg::readSamples(twelveSamples(), tables);
  const imseg::PairStat pair = imseg::pairDistanceStat(tables, 1, 2);
  EXPECT_NEAR(pair.mean, 30.0f, 1e-4);
  // The distance is the same in all twelve samples, so nothing spreads around the mean.
  EXPECT_NEAR(pair.q95, 0.0f, 1e-4);

  Json::Value out;
  // With a null description no groups are given, so they have to be found from the samples
  // themselves.
  imseg::sampleStatistics(Json::Value(), twelveSamples(), out);
  ASSERT_GE(out["groups"].size(), 1u);
  const Json::Value& first = out["groups"][0];
  EXPECT_EQ(first["index"].asInt(), 1);
  EXPECT_EQ(first["fieldMain"].asInt(), 1);
  ASSERT_EQ(first["fields"].size(), 2u);
  EXPECT_EQ(first["fields"][0]["id"].asInt(), 1);
  EXPECT_EQ(first["fields"][1]["id"].asInt(), 2);
  // A shift is a position within the group, so only the difference between two of them has to
  // equal the 30 mm between the left edges.
  EXPECT_NEAR(first["fields"][1]["shiftL"].asFloat() - first["fields"][0]["shiftL"].asFloat(), 30.0f, 1e-3);
  EXPECT_TRUE(out["errors"].isMember("group 1"));
  // Every sample fits its group.
  for (const std::string& caption : out["samples"].getMemberNames()) EXPECT_EQ(out["samples"][caption].asInt(), 1);
}

TEST(SampleStatisticsTest, TooFewSamplesNeverGroupAnEdge) {
  Json::Value p;
  // The left edges are again exactly 30 mm apart, so only the number of samples, nine instead of
  // twelve, can keep them from being grouped.
  for (int i = 0; i < 9; ++i)
    p["list"].append(statisticsSample("s" + std::to_string(i), {{1, 20 + i, 80}, {2, 50 + i, 140}}));
  imseg::SampleTables tables;
  imseg::readSamples(p, tables);
  const imseg::PairStat pair = imseg::pairDistanceStat(tables, 1, 2);
  // The largest float stands for a distance that could not be measured, so that it cannot pass for
  // a close pair.
  EXPECT_EQ(pair.mean, 3.4028235e38f);
  EXPECT_EQ(pair.q95, 3.4028235e38f);
  Json::Value out;
  imseg::sampleStatistics(Json::Value(), p, out);
  // Each edge is alone in its group: listed, without errors.
  EXPECT_EQ(out["groups"].size(), 2u) << "the left edges; each takes its right edge out with it";
  EXPECT_FALSE(out.isMember("errors"));
}

TEST(SampleStatisticsTest, ClassifiedSamplesDoNotWeigh) {
  Json::Value p = twelveSamples();
  p["list"].append(statisticsSample("fits", {{1, 25, 80}, {2, 55, 140}}, 5));
  // Here the left edges are 50 mm apart instead of 30. The sample therefore misses its group and
  // is reported as 6, while the one that fits keeps its 5.
  p["list"].append(statisticsSample("fails", {{1, 25, 80}, {2, 75, 140}}, 5));
  Json::Value out;
  imseg::sampleStatistics(Json::Value(), p, out);
  EXPECT_EQ(out["samples"]["fits"].asInt(), 5);
  EXPECT_EQ(out["samples"]["fails"].asInt(), 6);
  imseg::SampleTables tables;
  imseg::readSamples(p, tables);
  // If the two samples of group 5 counted, the mean would be (13 * 30 + 50) / 14, about 31.4.
  EXPECT_NEAR(imseg::pairDistanceStat(tables, 1, 2).mean, 30.0f, 1e-4) << "group 5 takes no part";
  EXPECT_EQ(tables.heights[1].size(), 14u) << "heights count every sample";
}

TEST(SampleStatisticsTest, HeightsAndFonts) {
  Json::Value p;
  // Heights 10 mm in eight samples, 30 mm in one: one outlier of nine.
  for (int i = 0; i < 8; ++i) p["list"].append(statisticsSample("h" + std::to_string(i), {{4, 10, 50, 100, 90, 3}}));
  p["list"].append(statisticsSample("tall", {{4, 10, 50, 120, 90, 8}}));
  Json::Value out;
  imseg::sampleStatistics(Json::Value(), p, out);
  ASSERT_EQ(out["HStat"].size(), 1u);
  const Json::Value& h = out["HStat"][0];
  EXPECT_EQ(h["name"].asString(), "indx: 4, type: 14");
  EXPECT_NEAR(h["mean"].asFloat(), 110.0f / 9.0f, 1e-3);
  // The mean is 12.22, so the tall sample lies 17.78 above it. Sigma is about 6.3, and three of
  // them make 18.9, just enough to cover it.
  EXPECT_EQ(h["error"].asString(), "0% (0 from 9)") << "3 sigma covers the one tall sample";
  ASSERT_EQ(out["FontStat"].size(), 1u);
  const Json::Value& fonts = out["FontStat"][0]["fonts"];
  ASSERT_EQ(fonts.size(), 2u);
  // The rarer font comes first and names its samples, so that an odd label can be traced to its
  // source.
  EXPECT_EQ(fonts[0]["id"].asInt(), 8);
  EXPECT_EQ(fonts[0]["samples"][0].asString(), "tall");
  EXPECT_EQ(fonts[1]["id"].asInt(), 3);
  EXPECT_FALSE(fonts[1].isMember("samples")) << "the most frequent font";

  Json::Value one;
  for (int i = 0; i < 3; ++i) one["list"].append(statisticsSample("f" + std::to_string(i), {{4, 10, 50, 100, 90, 3}}));
  Json::Value single;
  imseg::sampleStatistics(Json::Value(), one, single);
  EXPECT_EQ(single["FontStat"][0]["fonts"][0]["prob"].asString(), "100% (3 from 3)");
}

TEST(SampleStatisticsTest, ALaterSampleOfTheSameCaptionReplacesPositionsAndAddsFonts) {
  Json::Value p;
  p["list"].append(statisticsSample("a", {{1, 10, 50, 100, 90, 3}}));
  p["list"].append(statisticsSample("a", {{1, 12, 52, 110, 90, 4}}, 2));
  imseg::SampleTables tables;
  imseg::readSamples(p, tables);
  // Two positions are the left and right edge of one field. Had the second sample been added to
  // the first, there would be four.
  EXPECT_EQ(tables.positions["a"].size(), 2u);
  EXPECT_FLOAT_EQ(tables.positions["a"].find(1)->second, 12.0f);
  EXPECT_EQ(tables.groups["a"], 2);
  EXPECT_FLOAT_EQ(tables.heights[1]["a"], 20.0f);
  // Fonts are the exception: they collect over both samples, in reading order, while position,
  // group and height keep only the later value.
  EXPECT_EQ(tables.fonts[1]["a"], (std::vector<int32_t>{3, 4}));
}

TEST(SampleStatisticsTest, DescriptionGroupsDecideTheMembers) {
  Json::Value d;
  Json::Value r1;
  r1["number"] = 1;
  r1["alignGroup"] = 7;
  r1["shiftL"] = 100;
  // Json::Value copies deeply, so r2 starts with the group and left shift of r1, and changing it
  // leaves r1 alone. With the right shift added, field 2 joins the group with both edges.
  Json::Value r2 = r1;
  r2["number"] = 2;
  r2["shiftR"] = 100;
  d["document"]["number"] = 42;
  d["document"]["textRects"].append(r1);
  d["document"]["textRects"].append(r2);
  const auto groups = imseg::readDescriptionGroups(d);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups.at(7), (std::vector<int64_t>{1, 2, 2000}));
  Json::Value out;
  imseg::sampleStatistics(d, twelveSamples(), out);
  EXPECT_EQ(out["docId"].asInt(), 42);
  // The samples would also yield groups of their own, as an earlier test shows, but the group from
  // the description is the only one reported and keeps its number 7.
  ASSERT_EQ(out["groups"].size(), 1u);
  EXPECT_EQ(out["groups"][0]["index"].asInt(), 7);
  // Three edges, 1, 2 and 2000, make two entries, because both edges of field 2 share one.
  ASSERT_EQ(out["groups"][0]["fields"].size(), 2u);
  const Json::Value& both = out["groups"][0]["fields"][1];
  EXPECT_GT(both["shiftL"].asFloat(), 0.0f);
  EXPECT_GT(both["shiftR"].asFloat(), 0.0f) << "one entry for a field with both edges in the group";
}

}  // namespace
