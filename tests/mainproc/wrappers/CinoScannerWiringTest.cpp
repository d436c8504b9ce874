// The barcode scanner in its place: the scanner wrapper binds the scanner
// module, which finds the scripted scanner on a pseudo-terminal through a
// hand-written device tree; a scan reaches the host's result callback as a
// barcode container of no page, after the conversion and lexical modules.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "WrapperTestSupport.h"
#include "api/cino/CINOReader.h"
#include "api/cino/ScannerEmulator.h"
#include "mainproc/wrappers/AuxWrappers.h"
#include "platform/serial/FakeDeviceTree.h"
#include "results/records/barcode_records.h"

namespace {

// The callback copies what it is handed into this plain record, so the test can check it after the
// callback has returned.
struct Delivered {
  uint32_t type;
  uint32_t page;
  std::string data;
};
// Guards g_delivered, which the callback fills while the test polls it. Both stand at namespace
// scope because the callback captures nothing.
std::mutex g_mutex;
std::vector<Delivered> g_delivered;

class CinoScannerWiring : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    tree = std::make_unique<serialtest::FakeDeviceTree>("cino-wiring", "1fbb", "3850", scanner.SlavePath());
    reader = std::make_shared<CINOReader>();
    reader->SetDeviceTree(tree->sysfs.string(), tree->dev.string());
    reader->SetReadTimeout(30);
    // The reader's waits through the sleeper return at once, so they add no time to the test.
    reader->SetSleeper([](std::chrono::milliseconds) {});
    common::modularity::ModuleOrchestrator::Instance().Register(reader, kId, "CINOReader", {});
    // The list outlives each fixture, so entries of an earlier test are dropped here.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_delivered.clear();
  }
  void TearDown() override {
    lumtar40::State().resultCallback = nullptr;
    common::modularity::ModuleOrchestrator::Instance().Unregister(kId);
    WrapperTest::TearDown();
  }
  static constexpr uint64_t kId = 0xC1A1;
  // Declared before the tree and the reader: SetUp needs its path for the tree, and members are
  // destroyed in reverse order, so the scanner goes last.
  cinotest::ScannerEmulator scanner;
  std::unique_ptr<serialtest::FakeDeviceTree> tree;
  std::shared_ptr<CINOReader> reader;
};

TEST_F(CinoScannerWiring, AScanReachesTheHostAsABarcodeOfNoPage) {
  auto lexical = AddStandIn({1101, 651});
  lumtar40::State().resultCallback = [](const TResultContainer* c, int32_t*, int32_t*) {
    Delivered d{c->result_type, c->page_idx, {}};
    // A container of another type is still recorded, with empty data, so a stray delivery breaks
    // the count of one below.
    if (c->result_type == 5 && c->buffer) {
      const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c->buffer);
      const TBarCodeModule& m = info->pArrayFields[0].bcDataModule[0];
      d.data.assign(reinterpret_cast<const char*>(m.mData), static_cast<size_t>(m.mLength));
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_delivered.push_back(d);
  };
  TCinoBarcodeReader wrapper;
  wrapper.SetStaticallyLinked(true);
  wrapper.SetInitCommands({15700});
  wrapper.SetName("CinoReader");
  wrapper.QueueSettings("{\"VID\":\"1FBB\",\"PID\":\"3850\"}");
  ASSERT_TRUE(wrapper.Init());
  // Init alone must leave the port closed; reading begins with command 15704.
  EXPECT_FALSE(reader->Port().isOpen());

  // The document is placed: reading starts; removed: it stops.
  EXPECT_EQ(wrapper.ProcessValue(15704, 0), 0);
  ASSERT_TRUE(reader->Reading());
  scanner.Scan({'M', '1', 'E', 'R', 'I', 'K'});
  // Waits at most 100 x 20 ms, about two seconds. The lock is released before each sleep, or the
  // callback could hardly get in to add its entry.
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (!g_delivered.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(wrapper.ProcessValue(15705, 0), 0);
  EXPECT_FALSE(reader->Reading());
  std::lock_guard<std::mutex> lock(g_mutex);
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].type, 5u);
  EXPECT_EQ(g_delivered[0].page, 0xFFFFFFFFu);
  EXPECT_EQ(g_delivered[0].data, "M1ERIK");
  EXPECT_EQ(lexical->Commands(), (std::vector<int>{1101, 651}));
  wrapper.Free(true);
}

}  // namespace
