// The OV5640 sensor model reads its exposure, line length, frame length,
// flip and test-pattern registers the way the public Linux driver of this
// sensor (drivers/media/i2c/ov5640.c) programs them: exposure rows shifted
// left by 4 over 0x3500-0x3502 (bits 19-16 in the low nibble of 0x3500),
// HTS and VTS as big-endian words at 0x380C and 0x380E, flip and mirror as
// bits 1-2 (set or cleared together, the other bits kept) of 0x3820 and
// 0x3821, and the test pattern enabled by bit 7 of 0x503D. The driver's own
// writes land on the model the same way.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "Ov5640Fixture.h"
#include "platform/simreader/SimOv5640.h"

namespace {

namespace sb = platform::simboard;

void Put(sb::SimOv5640& s, uint16_t reg, uint8_t value) { ASSERT_TRUE(s.Write(reg, &value, 1)); }

// The Linux driver's register writes: ov5640_set_exposure (low byte first)
// and ov5640_write_reg16.
void KernelSetExposure(sb::SimOv5640& s, uint32_t rows) {
  const uint32_t e = rows << 4;
  Put(s, 0x3502, e & 0xFF);
  Put(s, 0x3501, (e >> 8) & 0xFF);
  Put(s, 0x3500, (e >> 16) & 0x0F);
}
void KernelWrite16(sb::SimOv5640& s, uint16_t reg, uint16_t value) {
  Put(s, reg, static_cast<uint8_t>(value >> 8));
  Put(s, reg + 1, static_cast<uint8_t>(value & 0xFF));
}
// ov5640_mod_reg with mask BIT(2) | BIT(1).
void KernelFlipBits(sb::SimOv5640& s, uint16_t reg, bool on) {
  Put(s, reg, static_cast<uint8_t>((s.Reg(reg) & ~0x06) | (on ? 0x06 : 0x00)));
}

constexpr uint32_t kW = 16, kH = 8;

// A small raw frame of a scene whose every pixel differs, at unit gains and
// about the reference exposure.
std::vector<uint8_t> Frame(sb::SimOv5640& s) {
  s.Restart();
  std::vector<uint8_t> out(kW * kH);
  uint32_t got = 0;
  EXPECT_EQ(s.Deliver(out.data(), static_cast<uint32_t>(out.size()), &got), sb::FrameSource::Outcome::Complete);
  return out;
}

void Prepare(sb::SimOv5640& s) {
  KernelWrite16(s, 0x3808, kW);
  KernelWrite16(s, 0x380A, kH);
  std::vector<uint8_t> scene(kW * kH);
  for (uint32_t i = 0; i < scene.size(); ++i) scene[i] = static_cast<uint8_t>(60 + i);
  s.SetScene(scene, kW, kH);
  KernelSetExposure(s, 1);
  const double row = s.ExposureMicroseconds();
  ASSERT_GT(row, 0);
  KernelSetExposure(s, static_cast<uint32_t>(sb::SimOv5640::kReferenceUs / row + 0.5));
}

TEST(SimOv5640Registers, ExposureRowsOverTheThreeRegisters) {
  struct Case {
    uint32_t rows;
    uint8_t hi, med, lo;
  };
  // 4250 rows << 4 = 0x109A0.
  for (const Case& c : {Case{4250, 0x01, 0x09, 0xA0}, Case{1, 0x00, 0x00, 0x10}, Case{0xFFFF, 0x0F, 0xFF, 0xF0}}) {
    SCOPED_TRACE(c.rows);
    sb::SimOv5640 s;
    KernelSetExposure(s, c.rows);
    EXPECT_EQ(s.Reg(0x3500), c.hi);
    EXPECT_EQ(s.Reg(0x3501), c.med);
    EXPECT_EQ(s.Reg(0x3502), c.lo);
    EXPECT_EQ(s.ExposureRows(), c.rows);
  }
  // Bits above the low nibble of 0x3500 are not exposure (the driver masks
  // them when it reads back), and the exposure in time is rows times the
  // row time of the line length.
  sb::SimOv5640 s;
  KernelSetExposure(s, 4250);
  const double us = s.ExposureMicroseconds();
  Put(s, 0x3500, 0xF1);
  EXPECT_EQ(s.ExposureRows(), 4250u);
  EXPECT_DOUBLE_EQ(s.ExposureMicroseconds(), us);
  const uint32_t hts = s.LineLength();
  EXPECT_EQ(hts, 0x0B1Cu) << "the power-on line length";
  KernelWrite16(s, 0x380C, static_cast<uint16_t>(hts * 2));
  EXPECT_EQ(s.LineLength(), hts * 2);
  EXPECT_NEAR(s.ExposureMicroseconds(), 2 * us, 1e-6 * us);
}

TEST(SimOv5640Registers, FrameLengthIsTheBigEndianWordAt0x380E) {
  sb::SimOv5640 s;
  EXPECT_EQ(s.FrameLength(), 0x07B0u) << "the power-on frame length";
  KernelWrite16(s, 0x380E, 0x109A);
  EXPECT_EQ(s.Reg(0x380E), 0x10);
  EXPECT_EQ(s.Reg(0x380F), 0x9A);
  EXPECT_EQ(s.FrameLength(), 0x109Au);
}

TEST(SimOv5640Registers, FlipAndMirrorBitsOf0x3820And0x3821) {
  sb::SimOv5640 s;
  Prepare(s);
  // Other bits of both registers are kept by the driver and do not flip.
  Put(s, 0x3820, 0x40);
  Put(s, 0x3821, 0x01);
  const std::vector<uint8_t> straight = Frame(s);
  ASSERT_NE(straight.front(), straight.back());
  struct Case {
    bool vflip, mirror;
  };
  for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "vflip " << c.vflip << " mirror " << c.mirror);
    KernelFlipBits(s, 0x3820, c.vflip);
    KernelFlipBits(s, 0x3821, c.mirror);
    EXPECT_EQ(s.Reg(0x3820) & ~0x06, 0x40);
    EXPECT_EQ(s.Reg(0x3821) & ~0x06, 0x01);
    const std::vector<uint8_t> f = Frame(s);
    // Same Bayer site: compare the scene levels through a frame that holds
    // still, so each pixel is the straight frame's pixel moved.
    for (uint32_t y = 0; y < kH; y += 3)
      for (uint32_t x = 0; x < kW; x += 5) {
        const uint32_t sx = c.mirror ? kW - 1 - x : x, sy = c.vflip ? kH - 1 - y : y;
        EXPECT_EQ(f[y * kW + x], straight[sy * kW + sx]) << x << "," << y;
      }
  }
}

TEST(SimOv5640Registers, TestPatternEnabledByBit7Of0x503D) {
  // The kernel's pattern values (colour bars, rolling bars, squares, rolling
  // squares) and the one this reader's driver writes (0x82) replace the
  // scene; 0 and values without bit 7 show it.
  struct Case {
    uint8_t value;
    bool pattern;
  };
  for (const Case& c : {Case{0x00, false}, Case{0x84, true}, Case{0xC4, true}, Case{0x82, true}, Case{0xC2, true},
                        Case{0x7F, false}}) {
    SCOPED_TRACE(static_cast<int>(c.value));
    sb::SimOv5640 s;
    Prepare(s);
    Put(s, 0x503D, c.value);
    const std::vector<uint8_t> a = Frame(s);
    std::vector<uint8_t> other(kW * kH, 200);
    s.SetScene(other, kW, kH);
    const std::vector<uint8_t> b = Frame(s);
    EXPECT_EQ(a == b, c.pattern);
  }
}

// The mean of each Bayer colour of a frame (BGGR: blue on even rows and
// columns, red on odd ones), as blue, green, red.
std::array<double, 3> ColourMeans(const std::vector<uint8_t>& frame) {
  std::array<double, 3> sum{}, count{};
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      const int c = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
      sum[c] += frame[y * kW + x];
      ++count[c];
    }
  return {sum[0] / count[0], sum[1] / count[1], sum[2] / count[2]};
}

void Flat(sb::SimOv5640& s, uint8_t level) { s.SetScene(std::vector<uint8_t>(kW * kH, level), kW, kH); }

TEST(SimOv5640Registers, OwnWhiteBalanceTurnsTheLightsCastGrey) {
  // A warm lamp: blue at 60 %, red at 125 % of green.
  struct Case {
    const char* what;
    uint8_t control;  // 0x3406
    bool balanced;
  };
  for (const Case& c : {Case{"power-on state: the sensor balances", 0x00, true},
                        Case{"manual white balance keeps the written gains", 0x01, false}}) {
    SCOPED_TRACE(c.what);
    sb::SimOv5640 s;
    Prepare(s);
    Flat(s, 80);
    s.SetIllumination([] { return sb::Illumination{1.25, 1.0, 0.6}; });
    for (uint16_t reg : {0x3400, 0x3402, 0x3404}) KernelWrite16(s, reg, 0x400);
    Put(s, 0x3406, c.control);
    const std::array<double, 3> m = ColourMeans(Frame(s));
    uint8_t gains[6] = {};
    ASSERT_EQ(s.Read(0x3400, gains, 6), 6u);
    const uint16_t red = static_cast<uint16_t>((gains[0] & 0x0F) << 8 | gains[1]);
    const uint16_t green = static_cast<uint16_t>((gains[2] & 0x0F) << 8 | gains[3]);
    const uint16_t blue = static_cast<uint16_t>((gains[4] & 0x0F) << 8 | gains[5]);
    EXPECT_NEAR(m[1], 80, 1);
    if (c.balanced) {
      EXPECT_NEAR(m[0], m[1], 1);
      EXPECT_NEAR(m[2], m[1], 1);
      // The gains it chose read back: 1/0.6 and 1/1.25 of unity.
      EXPECT_EQ(green, 0x400);
      EXPECT_EQ(blue, 1707);
      EXPECT_EQ(red, 819);
    } else {
      EXPECT_NEAR(m[0], 48, 1);
      EXPECT_NEAR(m[2], 100, 1);
      EXPECT_EQ(red, 0x400);
      EXPECT_EQ(blue, 0x400);
    }
  }
}

TEST(SimOv5640Registers, GainCodesBelowUnityGiveUnity) {
  // The analogue stage does not attenuate: codes 0-16 all render the scene
  // at unity, 32 doubles it.
  struct Case {
    uint16_t code;
    double level;
  };
  for (const Case& c : {Case{0, 50}, Case{8, 50}, Case{16, 50}, Case{32, 100}}) {
    SCOPED_TRACE(c.code);
    sb::SimOv5640 s;
    Prepare(s);
    Flat(s, 50);
    Put(s, 0x3406, 0x01);
    KernelWrite16(s, 0x350A, c.code);
    const std::array<double, 3> m = ColourMeans(Frame(s));
    for (double v : m) EXPECT_NEAR(v, c.level, 1);
    EXPECT_NEAR(s.ExpectedMean(), c.level, 1);
    EXPECT_DOUBLE_EQ(s.AnalogueGain(), c.level / 50);
  }
}

using tavrin_test::Ov5640Board;

class Ov5640KernelForm : public Ov5640Board {};

TEST_F(Ov5640KernelForm, DriverExposureAndFrameLengthAsTheKernelReadsThem) {
  Open();
  ASSERT_EQ(Start(), 0);
  chip_->SetRowTime(kCam1, 20);
  chip_->CalcAndSetExpose(kCam1, 850);
  // ov5640_get_exposure: ((0x3500 & 0x0F) << 16 | 0x3501 << 8 | 0x3502) >> 4.
  const auto& s = *sensors_.camera1;
  const uint32_t rows = ((s.Reg(0x3500) & 0x0Fu) << 16 | s.Reg(0x3501) << 8 | s.Reg(0x3502)) >> 4;
  EXPECT_EQ(rows, 4250u) << "85 ms at 20 us a row";
  EXPECT_EQ(s.ExposureRows(), 4250u);
  EXPECT_EQ(s.FrameLength(), 0x109Au);
  EXPECT_EQ(static_cast<uint32_t>(s.Reg(0x380E) << 8 | s.Reg(0x380F)), 0x109Au);
}

TEST_F(Ov5640KernelForm, DriverFlipModesSetTheKernelsBits) {
  Open();
  ASSERT_EQ(Start(), 0);
  struct Case {
    int32_t mode;
    bool vflip, mirror;
  };
  // Raw output: mode bit 0 flips (bits 1-2 of 0x3820), bit 1 mirrors (bits
  // 1-2 of 0x3821); the other bits of both stay.
  for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true}}) {
    SCOPED_TRACE(c.mode);
    const uint8_t v = sensors_.camera1->Reg(0x3820), h = sensors_.camera1->Reg(0x3821);
    ASSERT_EQ(chip_->SetFlip(kCam1, c.mode), 0);
    EXPECT_EQ(sensors_.camera1->Reg(0x3820) & 0x06, c.vflip ? 0x06 : 0x00);
    EXPECT_EQ(sensors_.camera1->Reg(0x3821) & 0x06, c.mirror ? 0x06 : 0x00);
    EXPECT_EQ(sensors_.camera1->Reg(0x3820) & ~0x06, v & ~0x06);
    EXPECT_EQ(sensors_.camera1->Reg(0x3821) & ~0x06, h & ~0x06);
  }
  ASSERT_EQ(chip_->TestMode(kCam1, 1), 0);
  EXPECT_EQ(sensors_.camera1->Reg(0x503D) & 0x80, 0x80) << "pattern on";
  ASSERT_EQ(chip_->TestMode(kCam1, 0), 0);
  EXPECT_EQ(sensors_.camera1->Reg(0x503D), 0x00);
}

}  // namespace
