// The temperature probe over the simulated board's TMP75: its set-up, the
// one-shot readings and the values of the LM75 family's layout.
#include <gtest/gtest.h>

#include <memory>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/ReaderStandIn.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Temperature.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/BoardMemories.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// Members are built in declaration order, so usb_ and i2c_ exist before reader_ takes their
// addresses, and they are destroyed after sensor_ and reader_.
class Temperature : public tavrin_test::BoardFixture {
 protected:
  // The ASSERTs here return from Open alone: after a failed set-up the calling test still runs on.
  // The log is cleared last, so a test sees just the sensor's own traffic.
  void Open(bool withProbe) {
    board_ = Add(tavrin_test::Fx2Board());
    if (withProbe) board_->AddChip(0x49, probe_);
    ASSERT_EQ(usb_.Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(i2c_.Initialize(&usb_), 0);
    board_->ClearLog();
  }
  std::shared_ptr<sb::Board> board_;
  std::shared_ptr<sb::Tmp75> probe_ = std::make_shared<sb::Tmp75>(25.25);
  hq::UsbDeviceCommon usb_;
  hq::CCamI2C i2c_;
  tavrin_test::ReaderStandIn reader_{&usb_, &i2c_};
  ci::CCamTemperature sensor_;
};

TEST_F(Temperature, ReadingsInQuarterDegrees) {
  Open(true);
  ASSERT_EQ(sensor_.Initialize(&reader_), 0);
  EXPECT_TRUE(sensor_.IsInitialized());
  // 10-bit resolution in shutdown: each reading is one conversion.
  EXPECT_EQ(probe_->Configuration(), 0x21);
  struct Case {
    double celsius;
    float expected;
  };
  // Values round down to a quarter degree, not towards zero: 25.3 is 101.2 quarters and reads as
  // 101, or 25.25, while -0.1 is -0.4 quarters and reads as -1, or -0.25.
  const Case cases[] = {{25.25, 25.25f}, {-0.25, -0.25f}, {0.0, 0.0f}, {25.3, 25.25f}, {-10.75, -10.75f},
                        {-0.1, -0.25f}, {125.0, 125.0f}};
  for (const auto& c : cases) {
    probe_->SetTemperature(c.celsius);
    const uint32_t before = probe_->Conversions();
    // No case expects 1000, so an output left unwritten fails the comparison.
    float value = 1000;
    ASSERT_EQ(sensor_.GetTemperatureValue(&value), 0) << c.celsius;
    EXPECT_FLOAT_EQ(value, c.expected) << c.celsius;
    EXPECT_EQ(probe_->Conversions(), before + 1) << c.celsius;
  }
}

TEST_F(Temperature, TheProbeRegisterLayout) {
  // The bytes of the LM75 family's temperature register at 10 bits.
  struct Case {
    double celsius;
    uint8_t high, low;
  };
  // The quarters sit in the top ten bits in two's complement: 25.25 is 101 quarters, and 101 * 64
  // is 0x1940; -25.0 is -100 quarters, which gives 0xE700.
  for (const Case c : {Case{25.25, 0x19, 0x40}, Case{-0.25, 0xFF, 0xC0}, Case{-25.0, 0xE7, 0x00}}) {
    sb::Tmp75 probe(c.celsius);
    const uint8_t config = 0xA1;
    ASSERT_TRUE(probe.Write(1, &config, 1));
    EXPECT_EQ(probe.Configuration(), 0x21) << "the one-shot bit reads back as 0";
    uint8_t bytes[2] = {};
    probe.Read(0, bytes, 2);
    EXPECT_EQ(bytes[0], c.high) << c.celsius;
    EXPECT_EQ(bytes[1], c.low) << c.celsius;
  }
}

TEST_F(Temperature, BeforeInitialisation) {
  Open(true);
  float value = 42.0f;
  EXPECT_EQ(sensor_.GetTemperatureValue(&value), hq::kProbeNotInitialized);
  // A refused reading leaves the caller's variable as it was.
  EXPECT_EQ(value, 42.0f);
  EXPECT_TRUE(Vendor(*board_).empty());
}

TEST_F(Temperature, NoProbe) {
  Open(false);
  EXPECT_EQ(sensor_.Initialize(&reader_), hq::kDriverCallFailed);
  EXPECT_FALSE(sensor_.IsInitialized());
}

// The return code is the same as with no probe at all; IsInitialized is what tells the two apart.
TEST_F(Temperature, ARefusedConfigurationStillInitialises) {
  Open(true);
  probe_->RefuseConfiguration(true);
  EXPECT_EQ(sensor_.Initialize(&reader_), hq::kDriverCallFailed);
  EXPECT_TRUE(sensor_.IsInitialized());
}

TEST_F(Temperature, MissingInterfaces) {
  EXPECT_EQ(sensor_.Initialize(nullptr), hq::kBadArgument);
  tavrin_test::ReaderStandIn noUsb(nullptr, &i2c_);
  EXPECT_EQ(sensor_.Initialize(&noUsb), hq::kNoInterface);
  tavrin_test::ReaderStandIn noI2c(&usb_, nullptr);
  EXPECT_EQ(sensor_.Initialize(&noI2c), hq::kNoInterface);
  EXPECT_FALSE(sensor_.IsInitialized());
}

}  // namespace
