// The barcode scanner through the main library: connecting finds no reader
// but the virtual one, and the connection binds the scanner module, which
// finds the scripted scanner on a pseudo-terminal through a hand-written
// device tree; the page reader's document state switches scanning off while
// a document lies on it and on again when it is taken away; a scanned driving-licence barcode reaches the host's result callback
// as a barcode container of no page, followed by the fields the registered
// conversion module parsed from it; at the process's end reading stops and
// stays stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/FakeReaderFamily.h"
#include "api/cino/CINOReader.h"
#include "api/cino/ScannerEmulator.h"
#include "codeconvertor/CodeConvertorModule.h"
#include "common/text/UtfConvert.h"
#include "devices/ReaderDevice.h"
#include "platform/registry.h"
#include "platform/serial/FakeDeviceTree.h"
#include "results/records/barcode_records.h"
#include "results/records/visual_field_records.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kConnect = 5;

// A PDF417 payload of a driving licence (see the conversion module's samples).
std::string Licence() {
  std::ifstream in(fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "samples" / "ECU_DL_PDF417" / "licence.txt",
                   std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the host's result callback was handed.
struct Delivered {
  uint32_t type;
  uint32_t page;
  std::string barcode;       // type 5: the first module's bytes
  std::vector<std::string> texts;  // type 18: the field texts
};
std::mutex g_mutex;
std::vector<Delivered> g_delivered;

void OnResult(const TResultContainer* c, int32_t*, int32_t*) {
  if (!c) return;
  Delivered d{c->result_type, c->page_idx, {}, {}};
  if (c->result_type == 5 && c->buffer) {
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c->buffer);
    if (info->nFields > 0 && info->pArrayFields[0].bcCountModule > 0) {
      const TBarCodeModule& m = info->pArrayFields[0].bcDataModule[0];
      d.barcode.assign(reinterpret_cast<const char*>(m.mData), static_cast<size_t>(m.mLength));
    }
  } else if (c->result_type == 18 && c->buffer) {
    const auto* fields = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
    for (uint32_t i = 0; i < fields->nFields; ++i)
      if (const char* text = fields->pArrayFields[i].Buf_Text) d.texts.emplace_back(text);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_delivered.push_back(std::move(d));
}

std::vector<Delivered> DeliveredSoFar() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_delivered;
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 250 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return done();
}

class ScannerThroughTheLibrary : public apitest::FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    // The installation folder, as the settings step writes it: the modules'
    // file look-ups find the conversion tables there.
    platform::registry::SetString(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)", u"Path",
                                  Utf8ToWStr(TAVRIN_DATA_DIR));
    tree = std::make_unique<serialtest::FakeDeviceTree>("cino-library", "1fbb", "3850", scanner.SlavePath());
    module = std::make_shared<CINOReader>();
    module->SetDeviceTree(tree->sysfs.string(), tree->dev.string());
    module->SetReadTimeout(30);
    module->SetSleeper([](std::chrono::milliseconds) {});
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    orchestrator.Register(module, kScanner, "CINOReader", {});
    orchestrator.Register(std::make_shared<::CCodeConvertor>(), kConversion, "CCodeConvertor", {});
    modules.insert(modules.end(), {kScanner, kConversion});
    std::lock_guard<std::mutex> lock(g_mutex);
    g_delivered.clear();
  }
  void TearDown() override { FamilyTest::TearDown(); }

  static constexpr uint64_t kScanner = 0xC1A2, kConversion = 0xC1A3;
  cinotest::ScannerEmulator scanner;
  std::unique_ptr<serialtest::FakeDeviceTree> tree;
  std::shared_ptr<CINOReader> module;
};

TEST_F(ScannerThroughTheLibrary, ConnectingBindsTheScannerAndScansReachTheHost) {
  lumtar40::SetCallbackFunc(&OnResult, &apitest::Notifications::Callback);
  ASSERT_EQ(Run(kConnect, 0), 0);
  TReaderDevice* reader = object->CurrentReader();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Kind(), reader_kind::kVirtual) << "no reader but the virtual one";

  // The connection bound the scanner: the module found the port, configured
  // the scanner and started reading.
  EXPECT_TRUE(lumtar::Wrappers().cino.IsActive());
  EXPECT_TRUE(module->Port().isOpen());
  EXPECT_FALSE(scanner.Received().empty()) << "the configuration frames";
  EXPECT_TRUE(module->Reading());
  EXPECT_TRUE(WaitFor([&] { return scanner.ScanningOn(); }));

  // The scanner reads while the page reader holds no document: a document
  // placed stops it, removed starts it again.
  TReaderHost* host = reader_hooks::Host();
  ASSERT_NE(host, nullptr);
  host->UpdateDocumentStatus(1, reader);
  EXPECT_FALSE(module->Reading()) << "a document placed: reading stops";
  // The scanner takes the frame from the line in its own time.
  EXPECT_TRUE(WaitFor([&] { return !scanner.ScanningOn(); }));
  host->UpdateDocumentStatus(0, reader);
  EXPECT_TRUE(module->Reading()) << "the document removed: reading starts";
  EXPECT_TRUE(WaitFor([&] { return scanner.ScanningOn(); }));

  const std::string licence = Licence();
  ASSERT_FALSE(licence.empty());
  scanner.Scan(cinotest::Bytes(licence.begin(), licence.end()));
  ASSERT_TRUE(WaitFor([] {
    for (const Delivered& d : DeliveredSoFar())
      if (d.type == 18) return true;
    return false;
  })) << "the scan did not reach the host with its fields";
  const std::vector<Delivered> delivered = DeliveredSoFar();
  ASSERT_GE(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].type, 5u);
  EXPECT_EQ(delivered[0].page, 0xFFFFFFFFu);
  EXPECT_EQ(delivered[0].barcode, licence);
  const auto fields = std::find_if(delivered.begin(), delivered.end(), [](const Delivered& d) { return d.type == 18; });
  EXPECT_EQ(fields->page, 0xFFFFFFFFu);
  EXPECT_NE(std::find(fields->texts.begin(), fields->texts.end(), "1712345678"), fields->texts.end())
      << "the licence number parsed from the payload";

  host->UpdateDocumentStatus(1, reader);
  EXPECT_FALSE(module->Reading());
  EXPECT_TRUE(WaitFor([&] { return !scanner.ScanningOn(); })) << "reading stopped sends scanning off";
  lumtar40::SetCallbackFunc(nullptr, &apitest::Notifications::Callback);
}

// The process ends with the library loaded: the reading thread stops with
// scanning switched off, and a document taken away afterwards starts neither.
TEST_F(ScannerThroughTheLibrary, AtExitReadingStopsForGood) {
  ASSERT_EQ(Run(kConnect, 0), 0);
  TReaderDevice* reader = object->CurrentReader();
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(module->Reading());
  ASSERT_TRUE(WaitFor([&] { return scanner.ScanningOn(); }));
  // The object's reader host, which the stop takes from the reader
  // libraries' events.
  TReaderHost* host = reader_hooks::Host();
  ASSERT_NE(host, nullptr);
  object->StopThreadsAtExit();
  EXPECT_FALSE(module->Reading());
  EXPECT_TRUE(WaitFor([&] { return !scanner.ScanningOn(); }));
  host->UpdateDocumentStatus(1, reader);
  host->UpdateDocumentStatus(0, reader);
  EXPECT_FALSE(module->Reading());
}

}  // namespace
