// The main object's small reader operations: sensors, the reader that
// serves a document, the output format of the text forms, device messages
// of the event queue; and the holder and memory helpers handed to other
// parts.
#include "ApiTestSupport.h"
#include "api/ResultListOps.h"
#include "common/LogCapture.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/EventQueue.h"
#include "results/rcl_holder.h"

namespace {

using apitest::ApiTest;
using apitest::FakeReader;

class ReaderOperationsTest : public ApiTest {};

TEST_F(ReaderOperationsTest, SensorsSwitchOnceButReadingCompleteIsToldEachTime) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  object->EnableSensor(true, false);
  object->EnableSensor(true, false);
  EXPECT_EQ(reader->sensorCalls, std::vector<bool>{true});
  size_t complete = 0;
  for (const auto& control : reader->controls) complete += control.first == 51;
  EXPECT_EQ(complete, 2u);
  object->EnableSensor(false, false);
  EXPECT_EQ(reader->sensorCalls, (std::vector<bool>{true, false}));
}

TEST_F(ReaderOperationsTest, ACompanionReaderNeedsForceOrItsOption) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->companion = true;
  object->dualReader = true;
  object->EnableSensor(true, false);
  EXPECT_TRUE(reader->sensorCalls.empty());
  EXPECT_TRUE(reader->controls.empty());
  object->EnableSensor(true, true);
  EXPECT_EQ(reader->sensorCalls, std::vector<bool>{true});
}

TEST_F(ReaderOperationsTest, TheDocumentReaderIsTheLedOwnerOrTheMarkedOne) {
  AddReader(reader_kind::kOwn);
  FakeReader* second = AddReader(reader_kind::kOwn);
  object->SelectReader(0);
  object->SelectDocumentReader();  // nobody marked: the current one stays
  EXPECT_EQ(object->CurrentReaderIndex(), 0);
  second->selectionMark = true;
  object->SelectDocumentReader();
  EXPECT_EQ(object->CurrentReader(), second);
  EXPECT_EQ(object->CurrentReaderIndex(), 1);
}

TEST_F(ReaderOperationsTest, OutputFormatChangesDropTheTextFormsExceptReports) {
  for (uint32_t type : {25u, 48u}) {
    TResultContainer c = apitest::BytesResult(type, "data");
    object->AddResult(&c, false);
    apitest::Release(c);
  }
  // Both get a text form; the second stands for a document-check report
  // (result type 92) while the format changes.
  for (uint32_t i = 0; i < object->Results().Count; ++i) lumtar40::SetText(*object->Results().List[i], "<t/>", 4);
  object->Results().List[1]->result_type = 92;
  object->SetOutputFormat(0x10000 | 0x4);
  EXPECT_EQ(object->OutputFormat(), 0x10000u);
  EXPECT_EQ(object->Results().List[0]->XML_buffer, nullptr);
  EXPECT_NE(object->Results().List[1]->XML_buffer, nullptr);
  lumtar40::SetText(*object->Results().List[0], "<t/>", 4);
  object->SetOutputFormat(0x10000 | 0x2);  // bits outside the format word
  EXPECT_NE(object->Results().List[0]->XML_buffer, nullptr);
  object->Results().List[1]->result_type = 48;
}

TEST_F(ReaderOperationsTest, DatabaseVersionPacking) {
  TVisualOCR ocr;
  EXPECT_EQ(ocr.GetDatabaseVersion(), 0u);
  ocr.SetDatabaseInfo(R"({"version":20231005})");
  EXPECT_EQ(ocr.GetDatabaseVersion(), 0x19170A05u);
  ocr.SetDatabaseInfo(R"({"version":"20231005"})");
  EXPECT_EQ(ocr.GetDatabaseVersion(), 0x19170A05u);
  ocr.SetDatabaseInfo(R"({"version":"v1"})");
  EXPECT_EQ(ocr.GetDatabaseVersion(), 0u);
  ocr.SetDatabaseInfo("not json");
  EXPECT_EQ(ocr.GetDatabaseVersion(), 0u);
  EXPECT_EQ(object->GetDatabaseVersion(), 0u);  // no visual OCR library here
}

TEST_F(ReaderOperationsTest, ReaderPageIndex) {
  object->SetCurrentPage(1);
  EXPECT_EQ(object->GetReaderPageIndex(), 1);
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->pageTable = {{0, 5}, {1, 6}, {1, 7}};
  EXPECT_EQ(object->GetReaderPageIndex(), 7);
}

TEST_F(ReaderOperationsTest, ADetachMessageDisconnectsTheMatchingReader) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->deviceHandle = 77;
  auto& queue = common::modularity::SynchroEventQueue();
  queue.Post(0x401, 0, 12);  // no reader with that handle
  object->PumpEvents();
  EXPECT_EQ(object->CurrentReader(), reader);
  tavrin_test::LogCapture log;
  queue.Post(0x219, 0x8004, 5);
  queue.Post(0x401, 0, 77);
  object->PumpEvents();
  EXPECT_EQ(object->CurrentReader(), nullptr);
  EXPECT_TRUE(lumtar40::State().readerUnplugged);
  lumtar40::State().readerUnplugged = false;
  EXPECT_EQ(log.count("DBT_DEVICEREMOVECOMPLETE received."), 1u);
}

TEST_F(ReaderOperationsTest, EventsAreServedOnTheInitialisingThreadOnly) {
  AddReader(reader_kind::kOwn)->deviceHandle = 9;
  common::modularity::SynchroEventQueue().Post(0x401, 0, 9);
  std::thread([this] { object->PumpEvents(); }).join();
  EXPECT_NE(object->CurrentReader(), nullptr);
  object->PumpEvents();
  EXPECT_EQ(object->CurrentReader(), nullptr);
  lumtar40::State().readerUnplugged = false;
}

TEST(HolderHelpersTest, ContainersAndProcessParametersByReference) {
  common::container::RclHolder holder;
  int value = 0;
  TResultContainer* c = holder.AddContainer(64, &value, 0);
  EXPECT_EQ(c->buf_length, 8u);
  // Packed records: compare copies of the pointer fields.
  EXPECT_EQ(static_cast<const void*>(c->buffer), static_cast<const void*>(&value));
  std::string params = R"({"processParam":{}})";
  TResultContainer* p = holder.AddProcessParams(&params, 3);
  EXPECT_EQ(p->result_type, 51u);
  EXPECT_EQ(p->page_idx, 3u);
  EXPECT_EQ(holder.list().Count, 2u);
  EXPECT_EQ(holder.list().List[0].result_type, 64u);
  holder.clear();  // nothing of the caller's is freed
  EXPECT_EQ(value, 0);
}

TEST(HolderHelpersTest, ReaderMemoryFunction) {
  auto* block = static_cast<uint8_t*>(ReaderMemoryFunction(nullptr, 16));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0);
  block = static_cast<uint8_t*>(ReaderMemoryFunction(block, 4));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ReaderMemoryFunction(block, 0), nullptr);
}

}  // namespace
