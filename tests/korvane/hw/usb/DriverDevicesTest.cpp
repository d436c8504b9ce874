// Listing the readers of a generated sysfs tree: supported product IDs, the
// list's limit, counting, descriptions and the host-controller check.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/usb/DriverDevices.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"

namespace {

using tavrin_test::BoardFixture;
using tavrin_test::Fx2Board;
using tavrin_test::Fx3Board;
namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

class DriverDevices : public BoardFixture {};

TEST_F(DriverDevices, ListsSupportedReadersOrAll) {
  Add(Fx2Board("2-1"));
  Add(Fx3Board("3-1"));
  sb::BoardConfig unsupported = Fx2Board("3-2");  // listed after the FX3 reader
  unsupported.productId = 0xE2B2;
  Add(unsupported);
  sb::BoardConfig foreign = Fx2Board("2-3");
  foreign.vendorId = 0x1234;
  Add(foreign);
  struct Case {
    bool all;
    uint8_t count;
  };
  for (const Case c : {Case{false, 2}, Case{true, 3}}) {
    auto list = std::make_unique<hq::DriverDeviceList>();
    std::memset(list.get(), 0x7E, sizeof *list);
    uint8_t count = 0;
    ASSERT_EQ(hq::EnumerateDriverDevices(list.get(), &count, c.all), 0);
    ASSERT_EQ(count, c.count);
    EXPECT_STREQ(list->paths[0], boards_[0]->Path().c_str());
    EXPECT_STREQ(list->paths[1], boards_[1]->Path().c_str());
    EXPECT_EQ(list->productIds[0], 0xE015);
    EXPECT_EQ(list->productIds[1], 0xE215);
    EXPECT_EQ(list->vendorIds[1], hq::ReaderVendorId);
    EXPECT_STREQ(list->descriptions[0], "Simulated reader");
    EXPECT_EQ(list->paths[0][255], 0);
  }
  uint32_t counted = 0;
  EXPECT_EQ(hq::CountDriverDevices(&counted), 0);
  EXPECT_EQ(counted, 2u);
  uint8_t count = 0;
  EXPECT_EQ(hq::EnumerateDriverDevices(nullptr, &count, false), hq::kBadArgument);
  EXPECT_EQ(hq::CountDriverDevices(nullptr), hq::kBadArgument);
}

TEST_F(DriverDevices, TheListStopsAtFifty) {
  for (int i = 0; i < 53; ++i) Add(Fx2Board("2-" + std::to_string(i + 1)));
  auto list = std::make_unique<hq::DriverDeviceList>();
  uint8_t count = 0;
  ASSERT_EQ(hq::EnumerateDriverDevices(list.get(), &count, true), 0);
  EXPECT_EQ(count, 50);
  uint32_t counted = 0;
  EXPECT_EQ(hq::CountDriverDevices(&counted), 0);
  EXPECT_EQ(counted, 53u);
}

TEST_F(DriverDevices, NoTreeListsNothing) {
  ::setenv("TAVRIN_SYSFS_ROOT", (dir_ / "missing").c_str(), 1);
  auto list = std::make_unique<hq::DriverDeviceList>();
  uint8_t count = 7;
  EXPECT_EQ(hq::EnumerateDriverDevices(list.get(), &count, false), hq::kNotListable);
  EXPECT_EQ(count, 0);
  ::setenv("TAVRIN_SYSFS_ROOT", (dir_ / "sys").c_str(), 1);
  EXPECT_EQ(hq::EnumerateDriverDevices(list.get(), &count, false), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(DriverDevices, HostControllerDecidesEhci) {
  struct Case {
    const char* driver;
    bool hostNotEhci;
  };
  const Case cases[] = {{"ehci-pci", false}, {"ehci_platform", false}, {"xhci_hcd", true}, {"ohci-pci", true}};
  int n = 0;
  for (const Case& c : cases) {
    sb::BoardConfig config = Fx2Board(std::to_string(10 + n) + "-1");
    config.hostDriver = c.driver;
    auto board = std::make_shared<sb::Board>(config);
    board->Attach((dir_ / "sys").string(), 10 + n, 2);
    ++n;
    std::string lower = board->Path();
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool notEhci = !c.hostNotEhci;
    EXPECT_EQ(hq::CheckEhciHost(lower, &notEhci), 0);
    EXPECT_EQ(notEhci, c.hostNotEhci) << c.driver;
  }
  bool notEhci = false;
  EXPECT_EQ(hq::CheckEhciHost("\\\\?\\usb#vid_04b4&pid_e015#nowhere#{x}", &notEhci), 0);
  EXPECT_TRUE(notEhci);
}

TEST_F(DriverDevices, DescriptionOfTheOwnInterface) {
  sb::BoardConfig a = Fx2Board("2-1");
  a.product = "Reader one";
  sb::BoardConfig b = Fx3Board("3-1");
  b.product = "Reader two";
  Add(a);
  auto second = Add(b);
  hq::UsbDeviceCommon usb;
  ASSERT_EQ(usb.Initialize(second->Path().c_str(), false), 0);
  char text[256] = {};
  uint32_t length = sizeof text;
  struct {
    char* text;
    uint32_t* length;
  } record{text, &length};
  EXPECT_EQ(usb.GetParam(7, &record), 0);
  EXPECT_STREQ(text, "Reader two");
  EXPECT_EQ(length, 11u);
  char small[5] = {};
  uint32_t smallLength = sizeof small;
  EXPECT_EQ(hq::GetDeviceDescription(usb.GetHWDevice(), small, &smallLength), 0);
  EXPECT_STREQ(small, "Read");
  EXPECT_EQ(hq::GetDeviceDescription(usb.GetHWDevice(), nullptr, &smallLength), hq::kBadArgument);
}

TEST_F(DriverDevices, PathNumbersSitAtFixedPlaces) {
  struct Case {
    const char* path;
    uint16_t vid;
    uint16_t pid;
  };
  const Case cases[] = {{"\\\\?\\usb#vid_04b4&pid_e015#2-1#{g}", 0x04B4, 0xE015},
                        {"\\\\?\\USB#VID_04B4&PID_E3BA#SN#{g}", 0x04B4, 0xE3BA},
                        {"\\\\?\\usb#vid_zzzz&pid_e015#2-1#{g}", 0, 0xE015},
                        {"\\\\?\\usb#", 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(hq::PathNumber(c.path, 12), c.vid) << c.path;
    EXPECT_EQ(hq::PathNumber(c.path, 21), c.pid) << c.path;
  }
  EXPECT_TRUE(hq::SamePath("\\\\?\\usb#vid_04b4", "##?#USB#VID_04B4"));
  EXPECT_FALSE(hq::SamePath("\\\\?\\usb#vid_04b4", "\\\\?\\usb#vid_04b5"));
}

}  // namespace
