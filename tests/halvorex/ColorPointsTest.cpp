// The colour-point classifier: colour functions, point lists, the stored
// stream, distances, the tolerance table, teaching and classification.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "HalvorexTestSupport.h"
#include "common/ScratchFolder.h"
#include "halvorex/color_points.h"

namespace {

using halvorex::TForeAndBackGroundPoints;
using halvorex::TPointsStructTeacher;

// The hue circle is scaled to 256 steps, so green at a third of the circle gives 85 and blue at
// two thirds 170. Lightness is the midpoint of the largest and smallest channel with the half
// dropped, (255 + 0) / 2 = 127. The last column is their difference, which makes a grey 0 in both
// hue and chroma.
TEST(ColorFunctions, HueLightnessChromaInIntegers) {
  struct Case {
    uint8_t r, g, b, h, l, s;
  };
  const Case cases[] = {{255, 0, 0, 0, 127, 255},   {0, 255, 0, 85, 127, 255}, {0, 0, 255, 170, 127, 255},
                        {255, 0, 255, 214, 127, 255}, {77, 77, 77, 0, 77, 0}};
  for (const auto& c : cases) {
    uint8_t h, l, s;
    halvorex::RGBToHLS_8u(c.r, c.g, c.b, h, l, s);
    // The casts matter for the failure message: a uint8_t streamed as it is would print as a
    // character.
    EXPECT_EQ(h, c.h) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(l, c.l);
    EXPECT_EQ(s, c.s);
  }
  // Red sits in the lowest byte and blue in the third. A channel is cut to eight bits, so 0x1FF
  // becomes 0xFF and does not spill into green.
  EXPECT_EQ(halvorex::PackRGB(0x1FF, 2, 3), 0x0302FFu);
  EXPECT_EQ(halvorex::AbsDiffRGB(halvorex::PackRGB(250, 240, 200), halvorex::PackRGB(10, 40, 80)),
            halvorex::PackRGB(240, 200, 120));
  int32_t H, S, V;
  EXPECT_EQ(halvorex::RGBToHSV_Percent(0, 255, 0, H, S, V), 100);
  EXPECT_EQ(H, 33);
  EXPECT_EQ(S, 100);
  halvorex::RGBToHSV_Percent(255, 0, 255, H, S, V);
  EXPECT_EQ(H, 82);  // 82.5 to even
  // Yellow is 60 of 360 degrees, or 16.7 percent, yet 16 is the expected value; do not "correct"
  // it to 17.
  halvorex::RGBToHSV_Percent(255, 255, 0, H, S, V);
  EXPECT_EQ(H, 16);
  int32_t L;
  EXPECT_EQ(halvorex::RGBToHSL_Percent(255, 0, 0, H, S, L), 50);
  EXPECT_EQ(H, 0);
  EXPECT_EQ(S, 100);
}

TEST(ColorPointLists, NinthPointReplacesTheEighthAndCountersFollowTheSwitch) {
  TForeAndBackGroundPoints p;
  // The switch decides which structure's counter is used. It has to be cleared before points are
  // added, because a new object starts with the integer structure selected.
  p.ProcessIsInteger = false;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p.AddNewFGPoint(halvorex::PackRGB(i, 0, 0), POINT{i, 0}), i);
  // The return value is the slot used. A full list does not refuse the point: slot 7 is
  // overwritten and the count stays at 8.
  EXPECT_EQ(p.AddNewFGPoint(halvorex::PackRGB(99, 0, 0), POINT{9, 9}), 7);
  EXPECT_EQ(p.fgCount(), 8);
  EXPECT_EQ(p.PointsInfo.fgList[7].R, 99);
  EXPECT_EQ(p.GetFGPointAsTColor(7), halvorex::PackRGB(99, 0, 0));
  // An index at or past the count yields 0, which is also packed black, so the result alone does
  // not tell the two apart.
  EXPECT_EQ(p.GetFGPointAsTColor(8), 0u);
  // With the integer structure selected the 8-bit list fills at its count.
  TForeAndBackGroundPoints q;
  // Setting the integer count to 3 by hand shows where the slot comes from: the colour lands in
  // 8-bit slot 3, the integer count moves to 4 and the 8-bit count stays 0.
  q.PointsInfo32s.fg_Count = 3;
  q.AddNewFGPoint(halvorex::PackRGB(1, 2, 3), POINT{0, 0});
  EXPECT_EQ(q.PointsInfo.fgList[3].B, 3);
  EXPECT_EQ(q.PointsInfo32s.fg_Count, 4);
  EXPECT_EQ(q.PointsInfo.fg_Count, 0);
  // Tolerances of a sample with its bounds.
  halvorex::TPointInf_32s pt{};
  // The tolerances are three quarters of the distance between the two bounds: red 250 - 10 = 240
  // gives 180, green 200 gives 150 and blue 120 gives 90.
  TForeAndBackGroundPoints::FillPointInf_32s(1, 2, 3, halvorex::PackRGB(250, 240, 200),
                                             halvorex::PackRGB(10, 40, 80), POINT{0, 0}, pt);
  EXPECT_EQ(static_cast<uint32_t>(pt.CanalsDD), halvorex::PackRGB(240, 200, 120));
  EXPECT_EQ(pt.TolerR, 180);
  EXPECT_EQ(pt.TolerG, 150);
  EXPECT_EQ(pt.TolerB, 90);
  EXPECT_EQ(pt.kG, 100);
}

// A classifier with two foreground and three background points.
TForeAndBackGroundPoints& FiveColours(TForeAndBackGroundPoints& p) {
  p.ProcessIsInteger = false;
  p.PointsInfo.DistanceType = 1;
  p.AddNewFGPoint(halvorex::PackRGB(10, 20, 30), POINT{1, 2});
  p.AddNewFGPoint(halvorex::PackRGB(40, 50, 60), POINT{3, 4});
  p.AddNewBGPoint(halvorex::PackRGB(200, 200, 200), POINT{5, 6});
  p.AddNewBGPoint(halvorex::PackRGB(250, 10, 10), POINT{7, 8});
  p.AddNewBGPoint(halvorex::PackRGB(0, 0, 250), POINT{-9, 10});
  // This must follow the last added point, since it fills the foreground-to-background distance
  // table from the lists as they are now. It also stores the tolerance of 100 that the stream test
  // finds in the header.
  p.RecalcToleranceForeAndBackGroundPoints(100);
  return p;
}

TEST(ColorPointStream, RoundTripAndItsLimits) {
  TForeAndBackGroundPoints p;
  FiveColours(p);
  EXPECT_EQ(p.GetDataSize(), 122);
  EXPECT_EQ(p.PointsInfo.dataSize, 122);
  std::vector<uint8_t> block(122);
  // The first field is the capacity and the second the number of bytes filled, so a buffer to
  // write into starts with 0 there and one to read from carries its length.
  TMemBuffer buf{122, 0, 0, block.data()};
  EXPECT_EQ(p.WriteDataToBuff(&buf), 122);
  // Header order: size, tolerance, colour space, channel selection, distance.
  int32_t header[7];
  std::memcpy(header, block.data(), sizeof header);
  EXPECT_EQ(header[0], 122);
  EXPECT_EQ(header[1], 100);
  EXPECT_EQ(header[4], 1);
  // The sixth and seventh integers, at byte offsets 20 and 24, are the foreground and background
  // counts.
  EXPECT_EQ(header[5], 2);
  EXPECT_EQ(header[6], 3);

  TForeAndBackGroundPoints q;
  TMemBuffer in{122, 122, 0, block.data()};
  EXPECT_EQ(q.ReadDataFromBuff(&in), 122);
  EXPECT_EQ(q.PointsInfo.bg_Count, 3);
  // The negative coordinate would come back changed if the sign were lost in the stream.
  EXPECT_EQ(q.PointsInfo.bgList[2].Coord.x, -9);
  EXPECT_EQ(q.PointsInfo.fgList[1].G, 50);
  EXPECT_EQ(q.PointsInfo.fgTobgConnect[1][2], p.PointsInfo.fgTobgConnect[1][2]);

  // One byte short of the stream: refused, nothing written.
  std::vector<uint8_t> small(121, 0xEE);
  // The 0xEE filler exposes a partial write: the first stored byte would be 0x7A, the low byte of
  // 122.
  TMemBuffer tight{121, 0, 0, small.data()};
  EXPECT_EQ(p.WriteDataToBuff(&tight), halvorex::kErrSizeOrRange);
  EXPECT_EQ(small[0], 0xEE);
  EXPECT_EQ(p.WriteDataToBuff(nullptr), halvorex::kErrMissingArgument);

  // A stream cut inside the table, counts above eight, a header cut short.
  TForeAndBackGroundPoints r;
  // Capacity is sufficient here; the filled length of 121 is what falls short of the announced
  // 122.
  TMemBuffer cut{122, 121, 0, block.data()};
  EXPECT_EQ(r.ReadDataFromBuff(&cut), halvorex::kErrSizeOrRange);
  std::vector<uint8_t> bad = block;
  const int32_t nine = 9;
  // Overwrites the foreground count in the header. Nine exceeds the eight slots of a list, and the
  // refusal must come before the count is stored, as the check for 0 shows.
  std::memcpy(bad.data() + 20, &nine, 4);
  TMemBuffer nine_fg{122, 122, 0, bad.data()};
  TForeAndBackGroundPoints s;
  EXPECT_EQ(s.ReadDataFromBuff(&nine_fg), halvorex::kErrSizeOrRange);
  EXPECT_EQ(s.PointsInfo.fg_Count, 0);
  TMemBuffer header_short{122, 20, 0, block.data()};
  EXPECT_EQ(s.ReadDataFromBuff(&header_short), halvorex::kErrSizeOrRange);
  TMemBuffer larger_than_capacity{100, 122, 0, block.data()};
  EXPECT_EQ(s.ReadDataFromBuff(&larger_than_capacity), halvorex::kErrSizeOrRange);
  // Only the header: applied, 0.
  TMemBuffer only_header{122, 28, 0, block.data()};
  // Exactly 28 bytes is accepted although the header announces 122. The counts are taken over
  // without any point data, so fg_Count is 2 while the return value is 0.
  EXPECT_EQ(s.ReadDataFromBuff(&only_header), 0);
  EXPECT_EQ(s.PointsInfo.fg_Count, 2);
  // An empty classifier writes 28 bytes.
  TForeAndBackGroundPoints empty;
  std::vector<uint8_t> e(28);
  TMemBuffer eb{28, 0, 0, e.data()};
  EXPECT_EQ(empty.GetDataSize(), 28);
  EXPECT_EQ(empty.WriteDataToBuff(&eb), 28);
}

class ColorPointFiles : public tavrin_test::ScratchFolder {};

TEST_F(ColorPointFiles, FileReplacedAndZeroSizeReadsAsNothing) {
  TForeAndBackGroundPoints p;
  FiveColours(p);
  const std::string file = Path("points.bin");
  // The old content is longer than the stream, so a write that failed to truncate would leave 500
  // bytes.
  WriteFile("points.bin", std::string(500, 'x'));
  ASSERT_TRUE(p.WriteDataToFile(file));
  EXPECT_EQ(std::filesystem::file_size(file), 122u);
  TForeAndBackGroundPoints q;
  ASSERT_TRUE(q.ReadDataFromFile(file));
  EXPECT_EQ(q.PointsInfo.fg_Count, 2);
  WriteFile("zero.bin", std::string(8, '\0'));
  TForeAndBackGroundPoints z;
  // A stored size of zero counts as success, and dataSize then reads 7, not 0.
  EXPECT_TRUE(z.ReadDataFromFile(Path("zero.bin")));
  EXPECT_EQ(z.PointsInfo.dataSize, 7);
  // A size beyond the file: refused.
  WriteFile("short.bin", std::string("\x7A\x00\x00\x00", 4));
  EXPECT_FALSE(z.ReadDataFromFile(Path("short.bin")));
  EXPECT_FALSE(z.ReadDataFromFile(Path("missing.bin")));
}

TEST(ColorDistances, FamilyValues) {
  TForeAndBackGroundPoints p;
  // The channel differences are 3, 4 and 0. This form takes their mean, the next the largest, and
  // the third the mean of the two largest, (4 + 3) / 2.
  EXPECT_FLOAT_EQ(p.getRGBdistanceE(10, 20, 30, 13, 16, 30), 7.0f / 3.0f);
  EXPECT_FLOAT_EQ(p.getRGBdistanceMax(10, 20, 30, 13, 16, 30), 4.0f);
  EXPECT_FLOAT_EQ(p.getRGBdistanceMean2Max(10, 20, 30, 13, 16, 30), 3.5f);
  // Hue differences go the short way round: 250 to 5 is 256 - 245 = 11. The next case, 128, is the
  // greatest distance the circle allows.
  EXPECT_FLOAT_EQ(p.getHLSdistanceMax(250, 7, 7, 5, 7, 7), 11.0f);
  EXPECT_FLOAT_EQ(p.getHLSdistanceMax(192, 7, 7, 64, 7, 7), 128.0f);
  // Integer coefficients are percentages: blue counts 30 * 50 / 100 = 15, so green's 20 is the
  // largest. The float forms use 1 for full weight instead.
  EXPECT_EQ(p.getRGBdistanceMax_Koef_32s(0, 0, 0, 10, 20, 30, 100, 100, 50), 20);
  EXPECT_EQ(p.getRGBdistanceE_32s(10, 20, 30, 13, 16, 30), 2);
  EXPECT_EQ(halvorex::getRGBdistanceE_KoefKoef_32s(0, 0, 0, 30, 30, 30, 100, 100, 100, 50, 50, 50), 15);
  EXPECT_FLOAT_EQ(halvorex::getRGBdistanceE_KoefKoef(0, 0, 0, 30, 30, 30, 1, 1, 1, 0.5f, 0.5f, 0.5f), 15.0f);
}

TEST(ColorSearch, NearestPointsAndTolerances) {
  TForeAndBackGroundPoints p;
  p.ProcessIsInteger = false;
  p.PointsInfo.Tolerance = 50;
  float d = -1;
  int32_t k = -1;
  // With no points the distance reported is the tolerance and the index is 0, so index 0 does not
  // prove that a point exists.
  p.GetFGDistance(1, 2, 3, &d, &k);
  EXPECT_EQ(d, 50.0f);
  EXPECT_EQ(k, 0);
  p.AddNewFGPoint(halvorex::PackRGB(10, 10, 10), POINT{});
  p.AddNewFGPoint(halvorex::PackRGB(30, 30, 30), POINT{});
  p.GetFGDistance(20, 20, 20, &d, &k);  // equal distances: the first wins
  EXPECT_EQ(d, 10.0f);
  EXPECT_EQ(k, 0);
  p.PointsInfo.DistanceType = 7;  // unknown kind: nothing computed
  p.GetFGDistance(10, 10, 10, &d, &k);
  EXPECT_EQ(d, 50.0f);

  EXPECT_EQ(p.RecalcToleranceForeAndBackGroundPoints(0), 256.0f);  // no background points
  EXPECT_EQ(p.PointsInfo.Tolerance, 1);
  // Tolerance is kept in eight bits: 300 - 256 = 44, and 256 becomes 0. The minimum of 1 applies
  // to an argument of 0, not to a wrapped result.
  p.RecalcToleranceForeAndBackGroundPoints(300);
  EXPECT_EQ(p.PointsInfo.Tolerance, 44);
  p.RecalcToleranceForeAndBackGroundPoints(256);
  EXPECT_EQ(p.PointsInfo.Tolerance, 0);

  EXPECT_EQ(TForeAndBackGroundPoints::GetLightByTolerance(25, 100), 0);
  // The first quarter of the tolerance gives 0, then a linear ramp reaches 255 at the full
  // tolerance: (60 - 25) / (100 - 25) * 255 = 119.
  EXPECT_EQ(TForeAndBackGroundPoints::GetLightByTolerance(60, 100), 119);
  EXPECT_EQ(TForeAndBackGroundPoints::GetLightByTolerance(100, 100), 255);
  EXPECT_EQ(TForeAndBackGroundPoints::GetLightByTolerance(3, 0), 255);
  EXPECT_EQ(TForeAndBackGroundPoints::n_ToleranceFunctionInPercent(20, 40), 100);
  // Full percentage holds up to half the tolerance, then falls linearly to 0: (40 - 30) / 20 = 50
  // percent.
  EXPECT_EQ(TForeAndBackGroundPoints::n_ToleranceFunctionInPercent(30, 40), 50);
  EXPECT_EQ(TForeAndBackGroundPoints::n_ToleranceFunctionInPercent(40, 40), 0);
}

TEST(ColorTeaching, TeacherRecordAndMerging) {
  TPointsStructTeacher t{};
  t.Tolerance = 100;
  t.DistanceType = 1;
  t.fg_Count = 9;
  TForeAndBackGroundPoints p;
  EXPECT_FALSE(p.InitFromStruct(&t));
  EXPECT_TRUE(p.ProcessIsInteger);  // unchanged
  EXPECT_FALSE(p.InitFromStruct(nullptr));
  t.fg_Count = 2;
  t.bg_Count = 3;
  // The initialisers are positional; the fifth value is the BlackBound checked below.
  t.fgList[0] = {10, 20, 30, 0, 5, 6, 1, 2};
  t.fgList[1] = {40, 50, 60, 0, 0, 0, 3, 4};
  t.bgList[0] = {200, 200, 200, 0, 0, 0, 0, 0};
  t.bgList[1] = {250, 10, 10, 0, 0, 0, 0, 0};
  t.bgList[2] = {0, 0, 250, 0, 0, 0, 0, 0};
  ASSERT_TRUE(p.InitFromStruct(&t));
  EXPECT_EQ(p.PointsInfo.fg_Count, 2);
  EXPECT_EQ(p.PointsInfo.fgList[0].BlackBound, 5);
  // The table is filled by InitFromStruct itself, with no separate recalculation. Distance type 1
  // uses the largest channel difference.
  EXPECT_EQ(p.PointsInfo.fgTobgConnect[0][0], 190.0f);  // max(190, 180, 170)
  EXPECT_EQ(p.GetDataSize(), 122);

  // Merging with tolerance 100: a colour nearer than 25 joins the point.
  TForeAndBackGroundPoints m;
  m.ProcessIsInteger = false;
  m.PointsInfo.Tolerance = 100;
  m.PointsInfo.DistanceType = 1;
  m.AddNewFGPoint(halvorex::PackRGB(11, 20, 33), POINT{7, 7});
  // The largest difference is 3, below 25, so the colours are averaged with halves rounded up:
  // 10.5 gives 11 and 31.5 gives 32. The older point's coordinates stay.
  EXPECT_EQ(m.AddConnectNewFGPoint(halvorex::PackRGB(10, 20, 30), POINT{1, 1}), 0);
  EXPECT_EQ(m.PointsInfo.fgList[0].R, 11);
  EXPECT_EQ(m.PointsInfo.fgList[0].G, 20);
  EXPECT_EQ(m.PointsInfo.fgList[0].B, 32);
  EXPECT_EQ(m.PointsInfo.fgList[0].Coord.x, 7);
  // Red is now 89 away from the merged point, so a second one is created.
  EXPECT_EQ(m.AddConnectNewFGPoint(halvorex::PackRGB(100, 20, 30), POINT{1, 1}), 1);
  EXPECT_EQ(m.fgCount(), 2);
}

TEST(ColorClassification, PixelDecisions) {
  TForeAndBackGroundPoints p;
  p.ProcessIsInteger = false;
  p.PointsInfo.DistanceType = 1;
  p.AddNewFGPoint(halvorex::PackRGB(100, 100, 100), POINT{});
  p.RecalcToleranceForeAndBackGroundPoints(100);
  uint8_t out = 7;
  // The output runs from 0 for foreground to 255 for background.
  p.RelationPixelToForeAndBackGroundPoints(100, 100, 100, &out);
  EXPECT_EQ(out, 0);
  p.RelationPixelToForeAndBackGroundPoints(160, 100, 100, &out);
  EXPECT_EQ(out, 119);  // distance 60, no background point near
  p.RelationPixelToForeAndBackGroundPoints(250, 100, 100, &out);
  EXPECT_EQ(out, 255);
  // A background point between: the pixel beyond it is background.
  p.RelationPixelToForeAndBackGroundPoints(190, 100, 100, &out);
  EXPECT_EQ(out, 221);  // distance 90 alone
  p.AddNewBGPoint(halvorex::PackRGB(160, 100, 100), POINT{});
  // Needed again after the new background point, because the decision below uses the distance of
  // 60 between the two points from the table.
  p.RecalcToleranceForeAndBackGroundPoints(100);
  p.RelationPixelToForeAndBackGroundPoints(190, 100, 100, &out);  // dF 90 >= e 60 + dB 30
  EXPECT_EQ(out, 255);
  // The integer decision agrees.
  TForeAndBackGroundPoints q;
  q.PointsInfo32s.DistanceType = 1;
  q.AddNewFGPointRGB_32s(100, 100, 100, POINT{});
  q.RecalcToleranceForeAndBackGroundPoints_32s(100);
  q.RelationPixelToForeAndBackGroundPoints_32s(160, 100, 100, &out);
  EXPECT_EQ(out, 119);
}

TEST(ColorClassification, ImagesAndTheGreyFallback) {
  HX_REQUIRE_PRIMITIVES();
  TForeAndBackGroundPoints p;
  p.ProcessIsInteger = false;
  const uint8_t pixels[2 * 3] = {50, 100, 200, 10, 20, 30};  // bytes blue, green, red
  uint8_t out[2] = {1, 1};
  const IppiSize roi{2, 1};
  // No points: the luma of (200, 100, 50) as the primitive rounds it.
  ASSERT_EQ(p.RelationRGBToForeAndBackGroundPoints_8u_C3C1R(pixels, 6, out, 2, roi), 0);
  EXPECT_EQ(out[0], 124);  // 0.299*200 + 0.587*100 + 0.114*50 = 124.2
  EXPECT_EQ(p.RelationRGBToForeAndBackGroundPoints_8u_C3C1R(nullptr, 6, out, 2, roi), halvorex::kErrMissingArgument);
  p.PointsInfo.DistanceType = 1;
  p.AddNewFGPoint(halvorex::PackRGB(200, 100, 50), POINT{});
  p.RecalcToleranceForeAndBackGroundPoints(40);
  // The first pixel equals the sample. The second is red 30, green 20, blue 10, whose distance of
  // 170 is far beyond the tolerance of 40.
  ASSERT_EQ(p.RelationRGBToForeAndBackGroundPoints_RGB_8u_C3C1R(pixels, 6, out, 2, roi, false), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
  // HLS planes: the colour space must be exactly 1, else the L plane.
  uint8_t h[2], l[2], s[2];
  uint8_t* planes[3] = {h, l, s};
  ASSERT_EQ(halvorex::RGBToHLS_8u_C3P3R(pixels, 6, planes, 2, roi), 0);
  const uint8_t red[3] = {0, 0, 255};
  uint8_t* one[3] = {h, l, s};
  halvorex::RGBToHLS_8u_C3P3R(red, 3, one, 1, IppiSize{1, 1});
  EXPECT_EQ(h[0], 0);
  EXPECT_EQ(l[0], 127);
  EXPECT_EQ(s[0], 255);
  // The single red pixel overwrote the first element of the planes, so both pixels are converted
  // again before classification.
  halvorex::RGBToHLS_8u_C3P3R(pixels, 6, planes, 2, roi);
  p.PointsInfo.ColorSpaceType = 2;
  const uint8_t* cplanes[3] = {h, l, s};
  ASSERT_EQ(p.RelationRGBToForeAndBackGroundPoints_HLS_8u_C3C1R(cplanes, 2, out, 2, roi, false), 0);
  EXPECT_EQ(out[0], l[0]);
  EXPECT_EQ(out[1], l[1]);
}

}  // namespace
