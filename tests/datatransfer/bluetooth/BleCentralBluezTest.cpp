// The BlueZ central against python-dbusmock's BlueZ on a private system bus
// (started by bluez_mock_test.py, which sets TAVRIN_BLUEZ_MOCK); skipped
// otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

#include "datatransfer/bluetooth/BleCentralBluez.h"
#include "datatransfer/bluetooth/DataTransferSimpleBLE.h"

namespace {

using namespace datatransfer::bluetooth;

TEST(BluezMock, FindWriteAndNotify) {
  if (std::getenv("TAVRIN_BLUEZ_MOCK") == nullptr) GTEST_SKIP() << "run by bluez_mock_test.py";
  std::chrono::milliseconds scanned{0};
  // The central's waiting goes through this function, which adds up the requested time and returns
  // at once, so the scan costs the test no real time.
  auto central = std::make_shared<BleCentralBluez>([&scanned](std::chrono::milliseconds d) { scanned += d; });
  ASSERT_TRUE(central->Enabled());
  const auto adapters = central->Adapters();
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].identifier, "hci0");
  EXPECT_FALSE(adapters[0].address.empty());

  const PeripheralInfo gatt{std::getenv("TAVRIN_BLE_SERVICE"), std::getenv("TAVRIN_BLE_STATE"),
                            std::getenv("TAVRIN_BLE_C2S"), std::getenv("TAVRIN_BLE_S2C")};
  // The transport sleeps for real, unlike the central above: the mock's answer comes from another
  // process over the bus and needs time to arrive.
  DataTransferSimpleBLE transport(central, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
  transport.connect(gatt);
  EXPECT_EQ(scanned, std::chrono::milliseconds(5000));
  // The mock device answers the whole message, flag 00 and the message.
  std::vector<uint8_t> message(40);
  // Bytes 0 to 39 all differ, so a lost, repeated or swapped chunk would show in the comparison.
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i);
  const std::vector<uint8_t> response = transport.sendData(message);
  EXPECT_EQ(response, message);
  EXPECT_TRUE(transport.responseComplete());
  transport.disconnect();

  PeripheralInfo upper = gatt;
  // The same UUID in capitals must not match, as the lookup compares case. The cast to unsigned
  // char is needed because toupper is undefined for negative values.
  for (char& c : upper.serviceUUID) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  try {
    transport.connect(upper);
    ADD_FAILURE() << "found";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Peripheral is not found!");
  }
}

}  // namespace
