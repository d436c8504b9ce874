// The USB observer: attach and detach reports of registered classes, a
// watched handle reported once and forgotten, registration keys.
#include <gtest/gtest.h>
#include <uuid/uuid.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "korvane/hw/usb/UsbObserver.h"

namespace {

using tavrin_test::BoardFixture;
using tavrin_test::Fx2Board;
namespace hq = hwdeviceqzt;
namespace usb = hwdeviceqzt::usb;

struct Seen {
  std::mutex mutex;
  std::vector<usb::device_info> infos;
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return infos.size();
  }
};

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

uint64_t ClassKey(const char* guid) {
  hq::Guid g;
  EXPECT_TRUE(hq::ParseGuid(guid, &g));
  const std::string text = hq::GuidKeyText(g);
  return hq::Fnv1a64(text.data(), text.size());
}

class UsbObserver : public BoardFixture {};

TEST_F(UsbObserver, ReportsOneAttachAndOneHandleRemoval) {
  usb::callback_list attach, detach;
  Seen attached, detached;
  attach.add([&](const usb::device_info& i) {
    std::lock_guard<std::mutex> lock(attached.mutex);
    attached.infos.push_back(i);
  });
  detach.add([&](const usb::device_info& i) {
    std::lock_guard<std::mutex> lock(detached.mutex);
    detached.infos.push_back(i);
  });
  usb::observer observer(attach, detach);
  ASSERT_TRUE(observer.RegisterInterfaceClass(hq::ReaderInterfaceClassGuid));
  ASSERT_TRUE(WaitFor([&] { return observer.IsRegistered(ClassKey(hq::ReaderInterfaceClassGuid)); }));
  auto board = Add(Fx2Board());
  ASSERT_TRUE(WaitFor([&] { return attached.Count() == 1; }));
  {
    std::lock_guard<std::mutex> lock(attached.mutex);
    EXPECT_EQ(attached.infos[0].kind, 1);
    EXPECT_EQ(attached.infos[0].vid, 0x04B4);
    EXPECT_EQ(attached.infos[0].pid, 0xE015);
    EXPECT_STREQ(attached.infos[0].hardwareId, "USB\\VID_04B4&PID_E015&REV_0100");
  }
  hq::UsbDeviceCommon device;
  ASSERT_EQ(device.Initialize(board->Path().c_str(), false), 0);
  const uint64_t handle = device.GetHandle();
  observer.RegisterHandle(handle);
  ASSERT_TRUE(WaitFor([&] { return observer.IsRegistered(handle); }));
  board->Detach();
  ASSERT_TRUE(WaitFor([&] { return detached.Count() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::lock_guard<std::mutex> lock(detached.mutex);
  ASSERT_EQ(detached.infos.size(), 2u);
  EXPECT_EQ(detached.infos[0].kind, 1);
  EXPECT_EQ(detached.infos[1].kind, 3);
  EXPECT_EQ(detached.infos[1].handle, handle);
  EXPECT_FALSE(observer.IsRegistered(handle));
  EXPECT_EQ(attached.Count(), 1u);
}

TEST_F(UsbObserver, RegistrationsAreKeptOnce) {
  usb::callback_list attach, detach;
  usb::observer observer(attach, detach);
  EXPECT_TRUE(observer.RegisterInterfaceClass(hq::ReaderInterfaceClassGuid));
  EXPECT_TRUE(observer.RegisterInterfaceClass(std::string("{") + hq::ReaderInterfaceClassGuid + "}"));
  EXPECT_TRUE(observer.RegisterInterfaceClass(hq::AuxInterfaceClassGuid));
  EXPECT_FALSE(observer.RegisterInterfaceClass("not a class"));
  observer.RegisterHandle(0);
  observer.RegisterHandle(0x1234);
  ASSERT_TRUE(WaitFor([&] { return observer.RegistrationCount() == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(observer.RegistrationCount(), 3u);
  EXPECT_FALSE(observer.IsRegistered(0));
  EXPECT_EQ(observer.ClassName().rfind("tavrinSDK.USB_observer.", 0), 0u);
}

TEST(UsbObserverRecords, HardwareIdsGiveTheirNumbers) {
  struct Case {
    const char* hardwareId;
    uint16_t vid;
    uint16_t pid;
  };
  const Case cases[] = {{"USB\\VID_04B4&PID_E015&REV_0100", 0x04B4, 0xE015},
                        {"USB\\VID_1B67", 0x1B67, 0},
                        {"usb\\vid_0001&pid_ffff", 0x0001, 0xFFFF},
                        {"", 0, 0}};
  for (const Case& c : cases) {
    const usb::device_info i = usb::MakeDeviceInfo(c.hardwareId, "d", 1, 0);
    EXPECT_EQ(i.vid, c.vid) << c.hardwareId;
    EXPECT_EQ(i.pid, c.pid) << c.hardwareId;
  }
}

TEST(UsbObserverRecords, KeysMatchPublishedFormsAndVectors) {
  struct Vector {
    const char* text;
    uint64_t hash;
  };
  // Published FNV-1a 64 test vectors.
  const Vector vectors[] = {{"", 0xcbf29ce484222325ULL}, {"a", 0xaf63dc4c8601ec8cULL}, {"foobar", 0x85944171f73967e8ULL}};
  for (const Vector& v : vectors) EXPECT_EQ(hq::Fnv1a64(v.text, std::strlen(v.text)), v.hash) << v.text;
  for (const char* text : {hq::ReaderInterfaceClassGuid, hq::AuxInterfaceClassGuid}) {
    uuid_t u;
    ASSERT_EQ(uuid_parse(text, u), 0);
    char upper[37];
    uuid_unparse_upper(u, upper);
    hq::Guid g;
    ASSERT_TRUE(hq::ParseGuid(text, &g));
    EXPECT_EQ(hq::GuidKeyText(g), upper);
  }
}

TEST(UsbObserverRecords, CallbackListsDropRemovedSlots) {
  usb::callback_list list;
  std::vector<int> calls;
  int afterEmit = 0;
  const size_t first = list.add([&](const usb::device_info&) { calls.push_back(1); });
  list.add([&](const usb::device_info&) { calls.push_back(2); });
  list.add(nullptr);
  list.set_after_emit([&] { ++afterEmit; });
  list.remove(first);
  list.emit(usb::device_info{});
  EXPECT_EQ(calls, std::vector<int>{2});
  EXPECT_EQ(list.size(), 1u);
  list.emit(usb::device_info{});
  EXPECT_EQ(calls, (std::vector<int>{2, 2}));
  EXPECT_EQ(afterEmit, 2);
}

}  // namespace
