// The reader I/O layer: setup packets as libusb builds them, libusb answers
// as driver error numbers, and the installed opener.
#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <cstring>

#include "platform/readerio/CameraDriverPort.h"
#include "platform/readerio/LibusbDriverPort.h"

namespace {

namespace rio = platform::readerio;

// Checks the reader I/O layer without a reader attached. Setup packets built from request blocks
// are compared byte for byte with those libusb builds from the same fields, libusb results are
// mapped to driver error numbers through a table, and opening an absent device must return null
// with an error set.
TEST(CameraDriverPort, SetupPacketsMatchLibusb) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    uint32_t readLength;
    uint8_t requestType;
    uint16_t length;
  };
  // Bytes 2-3 and 4-5 of a block are low byte first, so 0x51, 0x03 means 0x0351. A read's length
  // is the length asked for; the write's length is the 3 data bytes after the six-byte header.
  const Case cases[] = {
      {"0x10 register read", {0xA1, 0, 0x51, 0x03, 0x00, 0x01}, 1024, 0xC0, 1024},
      {"0x11 register write", {0xA1, 1, 0x51, 0x03, 0x40, 0x01, 9, 8, 7}, 0, 0x40, 3},
      {"0xB4 speed", {0xB4, 0, 0, 0, 0, 0}, 1, 0xC0, 1},
  };
  for (const Case& c : cases) {
    uint8_t ours[8] = {};
    ASSERT_TRUE(rio::VendorSetupPacket(c.block.data(), static_cast<uint32_t>(c.block.size()), c.readLength, ours));
    unsigned char theirs[LIBUSB_CONTROL_SETUP_SIZE] = {};
    libusb_fill_control_setup(theirs, c.requestType, c.block[0], static_cast<uint16_t>(c.block[2] | c.block[3] << 8),
                              static_cast<uint16_t>(c.block[4] | c.block[5] << 8), c.length);
    EXPECT_EQ(0, std::memcmp(ours, theirs, 8)) << c.what;
  }
  uint8_t setup[8];
  const uint8_t shortBlock[3] = {0xA1, 0, 0};
  // Three bytes cannot hold the six-byte header.
  EXPECT_FALSE(rio::VendorSetupPacket(shortBlock, 3, 0, setup));
  const uint8_t block[6] = {0xA1, 0, 0, 0, 0, 0};
  // The packet's length field has 16 bits, so 0x10000 is the first read length that no longer
  // fits.
  EXPECT_FALSE(rio::VendorSetupPacket(block, 6, 0x10000, setup));
}

TEST(CameraDriverPort, LibusbAnswersBecomeDriverErrors) {
  struct Case {
    int libusb;
    uint32_t error;
  };
  const Case cases[] = {{0, rio::kErrorSuccess},
                        {LIBUSB_ERROR_NO_DEVICE, rio::kErrorFileNotFound},
                        {LIBUSB_ERROR_BUSY, rio::kErrorBusy},
                        {LIBUSB_ERROR_IO, rio::kErrorGenFailure},
                        {LIBUSB_ERROR_PIPE, rio::kErrorGenFailure},
                        {LIBUSB_ERROR_TIMEOUT, rio::kErrorGenFailure},
                        {LIBUSB_ERROR_ACCESS, 5}};
  for (const Case& c : cases) EXPECT_EQ(rio::ErrorFromLibusb(c.libusb), c.error) << c.libusb;
}

TEST(CameraDriverPort, LibusbOpenOfAnAbsentReaderFailsCleanly) {
  rio::SetCameraDriverOpener(nullptr);
  // Starts at 0 so that the error number checked below must come from the call.
  uint32_t error = 0;
  EXPECT_EQ(rio::OpenCameraDriver("\\\\?\\usb#vid_04b4&pid_e015#nowhere#{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}", &error),
            nullptr);
  EXPECT_EQ(error, rio::kErrorFileNotFound);
  EXPECT_EQ(rio::OpenCameraDriver("short", &error), nullptr);
}

}  // namespace
