// The page pipeline of the main object: the processing mask and the lights,
// the MRZ redo decision, empty markers, the MRZ and turning stages, face
// finding and the image-quality stage through stand-in modules, the page
// sort and the spread split of multipage processing.
#include <cstring>
#include <memory>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LibraryOptions.h"
#include "common/LogCapture.h"
#include "api/ProcessingOptions.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/PageList.h"
#include "mainproc/PageStages.h"
#include "mainproc/wrappers/ProcessingSwitches.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/device_type_records.h"
#include "mainproc/PipelineCalls.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/graphic_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/video_document_position_records.h"
#include "results/records/visual_field_records.h"

namespace {

using apitest::ApiTest;
using apitest::FakeReader;
using namespace lumtar::pipeline;

// The host callbacks are plain functions with no object to write into, so what they receive is
// kept in globals. SetUp empties them before each test, and a test that calls a stage twice clears
// them itself when it needs to tell the two calls apart.
std::vector<std::pair<int64_t, int64_t>> g_notifications;
void RecordNotification(int64_t code, int64_t value) { g_notifications.emplace_back(code, value); }

std::vector<uint32_t> g_delivered;
void RecordResult(const TResultContainer* c, int32_t*, int32_t*) {
  // A null container is skipped, and only the type is kept, so nothing here depends on how long
  // the delivered container lives.
  if (c) g_delivered.push_back(c->result_type);
}

class PagePipelineTest : public ApiTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below write into the main object and the
    // library state it prepares.
    ApiTest::SetUp();
    g_notifications.clear();
    g_delivered.clear();
    lumtar40::State().notificationCallback = &RecordNotification;
    lumtar40::State().resultCallback = &RecordResult;
    // Both switches change answers the tests rely on. With mrzSchema set, an unread MRZ only
    // notifies instead of returning 65, and with docTypeSchema set, the document type's lights are
    // not requested. Tests that want the other behaviour set them after this point.
    object->mrzSchema = false;
    object->docTypeSchema = false;
    lumtar40::Options().quickBoardingPass = false;
  }
  void TearDown() override {
    // The callbacks are taken away before the base class tears down, so a late notification or
    // result cannot reach the recorders. The flags are reset because many tests write the shared
    // mask directly instead of going through SetupProcessingFlags.
    lumtar40::State().notificationCallback = nullptr;
    lumtar40::State().resultCallback = nullptr;
    lumtar40::State().processingFlags = 0;
    ApiTest::TearDown();
  }

  // Puts one picture into the reader's working list and returns a reference to it. The list owns
  // the record through a unique_ptr, so the reference stays valid while more images are added and
  // ends when the record is removed. The default page -1 means the image has no page number yet.
  TScannedImage& AddImage(FakeReader* reader, uint32_t light, int32_t page = -1, int32_t width = 64,
                          int32_t height = 48, int32_t bits = 24) {
    auto image = std::make_unique<TScannedImage>();
    image->image.Create(width, height, bits);
    // The resolution is in pixels per metre: 11811 x 0.0254 is about 300 dots per inch.
    image->image.header->bmiHeader.biXPelsPerMeter = image->image.header->bmiHeader.biYPelsPerMeter = 11811;
    image->flags = 0x2 | 0x40;
    image->light = light;
    image->page = page;
    reader->currentImages.items.push_back(std::move(image));
    // The local pointer is null after the move, so the record is reached through the end of the
    // list.
    return *reader->currentImages.items.back();
  }

  // Stores a plain number as a result. The number itself travels in the buffer pointer and no
  // memory stands behind it, so such a buffer must be read as a value and never followed. A value
  // of 0 therefore looks like a container without a buffer.
  void StoreValueOn(uint32_t type, uint32_t value, int32_t page) {
    TResultContainer c{};
    c.result_type = type;
    c.buf_length = 4;
    c.buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(value));
    // The container's page is unsigned, so page -1 is stored as 0xFFFFFFFF.
    c.page_idx = static_cast<uint32_t>(page);
    object->AddResult(&c, false);
  }

  // Looks for the exact pair among everything recorded. Neither the order nor the number of
  // notifications is checked, so a repeated one passes as well.
  bool Notified(int64_t code, int64_t value) const {
    for (auto& n : g_notifications)
      if (n.first == code && n.second == value) return true;
    return false;
  }
};

// ---- Processing mask ----

TEST_F(PagePipelineTest, ImpliedBitsFollowExtendedModes) {
  // One request and the mask it must grow into. With extended modes on, 0x200 becomes 0x8654.
  // Authenticity mode 0x10000 adds 0x100 to that, giving 0x8754, and mode 0x4 adds 0x20 instead,
  // giving 0x8674. With extended modes off the request stays as it is.
  struct Row {
    uint32_t requested;
    uint32_t authMode;
    bool extended;
    uint32_t expected;
  };
  const Row rows[] = {
      {0x40, 0, true, 0x40},                      // MRZ alone adds nothing
      {0x80, 0, true, 0x80 | 0x20 | 0x10 | 0x8000},  // visual zone: type and crop
      {0x200, 0, true, 0x200 | 0x400 | 0x40 | 0x4 | 0x10 | 0x8000},
      {0x200, 0x10000, true, 0x200 | 0x400 | 0x40 | 0x4 | 0x100 | 0x10 | 0x8000},
      {0x200, 0x4, true, 0x200 | 0x400 | 0x40 | 0x20 | 0x4 | 0x10 | 0x8000},
      {0x10000000, 0, true, 0x10000000 | 0x10 | 0x8000},
      {0x80, 0, false, 0x80},
  };
  for (const Row& row : rows) {
    // Both settings have to be in place before SetupProcessingFlags, because the completed mask is
    // worked out inside that call.
    object->extendedProcessing = row.extended;
    lumtar40::Options().authenticityCheckMode = row.authMode;
    object->SetupProcessingFlags(row.requested);
    EXPECT_EQ(lumtar40::State().processingFlags.load(), row.expected) << std::hex << row.requested;
    EXPECT_EQ(lumtar::Switches().mask.load(), row.expected);
    // The switches carry the request, not the completed mask.
    EXPECT_EQ(lumtar::Switches().switches.load(), row.requested & 0x17ED);
  }
  lumtar40::Options().authenticityCheckMode = 0;
}

TEST_F(PagePipelineTest, RequiredLightsComeFromTheMaskAndTheReaderOffer) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  // Light 128 is offered, but neither mask below asks for it, so it must not appear in the
  // answers: an offer alone requests nothing.
  reader->supported = {6, 24, 128, 0x800000};
  object->ClearLightLists();
  object->SetupProcessingFlags(0x40);
  EXPECT_EQ(object->AcquisitionLights(), (std::vector<uint32_t>{24}));  // IR_Front is not offered
  // The lists are cleared before each new mask, so that a light asked for by the previous mask
  // cannot be mistaken for one asked for by the next.
  object->ClearLightLists();
  object->docTypeSchema = false;
  object->SetupProcessingFlags(0x20);
  EXPECT_EQ(object->AcquisitionLights(), (std::vector<uint32_t>{24, 6, 0x800000}));
  // Keeping the document-type lights out leaves the type's lights away.
  object->ClearLightLists();
  object->docTypeSchema = true;
  // Extended modes can add bits to a request. With them off, no implied bit can bring in lights
  // beside those of 0x20, and the list must come out empty.
  object->extendedProcessing = false;
  object->SetupProcessingFlags(0x20);
  EXPECT_TRUE(object->AcquisitionLights().empty());
}

TEST_F(PagePipelineTest, LightsAreOrderedForAcquisition) {
  object->ClearLightLists();
  // All four lights are requested, yet 0x40000000 is missing from the ordered answer below, so it
  // is the ordering that drops it and not the lack of a request.
  for (uint32_t light : {6u, 24u, 128u, 0x40000000u}) object->AddRequestedLight(light);
  std::vector<uint32_t> ordered = OrderLights({6, 24, 128, 0x40000000u});
  EXPECT_EQ(ordered, (std::vector<uint32_t>{6, 128, 24}));
  // These lights were mostly never requested and still all come back, so ordering does not filter
  // by the request list. Light 24 moves behind 2, and 0 stays last.
  EXPECT_EQ(OrderLights({0x1000000, 0x800000, 24, 2, 0}), (std::vector<uint32_t>{0x1000000, 0x800000, 2, 24, 0}));
  // The value 0x4000006 combines 0x4000000, 4 and 2. Its key is the high bit alone, so the low
  // bits do not influence its place.
  EXPECT_EQ(LightSortKey(0x4000006), 0x4000000u);
}

// ---- MRZ redo and empty markers ----

TEST_F(PagePipelineTest, MrzIsReadAgainUnlessTheReaderModuleResultIsThere) {
  object->SetCurrentPage(0);
  // 0x440 is 0x40 together with 0x400. The second bit decides this test: the same detector result
  // asks for another reading under 0x440 and is good enough under 0x40.
  lumtar40::State().processingFlags = 0x440;
  EXPECT_TRUE(object->NeedRedoMrz());  // nothing stored
  object->AddEmptyResult(3);
  EXPECT_TRUE(object->NeedRedoMrz());  // a marker holds no data
  object->RemoveResultsOfType(3);
  // This result and the module's result further down have the same first and last field types, 51
  // and 4. The second field tells them apart: type 3 here, type 35 from the reader module.
  TResultContainer detector = apitest::TextResult(3, {{51, "P<UTO"}, {3, "X"}, {4, "Y"}});
  object->AddResult(&detector, false);
  EXPECT_TRUE(object->NeedRedoMrz());  // read by the detector alone
  lumtar40::State().processingFlags = 0x40;
  EXPECT_FALSE(object->NeedRedoMrz());
  object->RemoveResultsOfType(3);
  TResultContainer module = apitest::TextResult(3, {{51, "P<UTO"}, {35, "P"}, {4, "Y"}});
  object->AddResult(&module, false);
  lumtar40::State().processingFlags = 0x440;
  EXPECT_FALSE(object->NeedRedoMrz());
  apitest::Release(detector);
  apitest::Release(module);
}

// The check-sum verdict is the quality record's whatever its container's
// length: the record's own, 8 as the MRZ reader stores it, 0 from a host's
// JSON list.
TEST_F(PagePipelineTest, MrzChecksumVerdictIsReadWhateverTheQualityLength) {
  object->SetCurrentPage(0);
  lumtar40::State().processingFlags = 0x40;
  for (uint32_t length : {uint32_t{sizeof(TDocMRZTestQuality)}, 8u, 0u})
    for (int32_t sums : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "length " << length << " sums " << sums);
      object->RemoveResultsOfType(7);
      TDocMRZTestQuality quality{};
      quality.CHECK_SUMS = sums;
      TResultContainer c{};
      c.result_type = 7;
      c.buf_length = length;
      c.buffer = reinterpret_cast<uint8_t*>(&quality);
      c.page_idx = 0;
      object->AddResult(&c, false);
      // The capture starts after the record is stored, so the lines counted come from NeedRedoMrz
      // alone. The verdict is visible only in the log, which is why the method's answer is not
      // looked at here.
      tavrin_test::LogCapture log;
      object->NeedRedoMrz();
      EXPECT_EQ(log.count(sums == 1 ? "isChecksumsOk: true" : "isChecksumsOk: false"), 1u);
    }
  object->RemoveResultsOfType(7);
}

TEST_F(PagePipelineTest, VisualZoneTakesItsNecessaryLightsFromEquivalentImages) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->supported = {6, 24, 0x1000000, 0x800000};
  object->SetCurrentPage(0);
  // The chosen type asks for one light; the page holds one image.
  struct Case {
    const char* name;
    // The light the document type demands, against the one light the page holds. A demand for
    // 0x1000000 is met by 0x2000000 or 24, and a demand for 0x800000 by 6. Light 6 does not
    // replace 0x1000000, and that case must end with 64.
    uint32_t necessary;
    uint32_t held;
    int32_t answer;
  };
  const Case cases[] = {
      {"IR_Front by a grey companion", 0x1000000, 0x2000000, 0},
      {"IR_Front by IR_Full", 0x1000000, 24, 0},
      {"White_Front by White_Full", 0x800000, 6, 0},
      {"IR_Front not held", 0x1000000, 6, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader->currentImages.items.clear();
    AddImage(reader, c.held, 0);
    TOneCandidate candidate{};
    candidate.ID = 7;
    candidate.NecessaryLights = c.necessary;
    // The candidate of the previous case is removed first; otherwise its necessary light could
    // still be found on the page and decide the answer.
    object->RemoveResultsOfType(9);
    TResultContainer chosen{};
    chosen.result_type = 9;
    chosen.buf_length = sizeof(candidate);
    chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
    chosen.page_idx = 0;
    object->AddResult(&chosen, false);
    // The same candidate is given both as the stored result of type 9 and as the work candidate,
    // so the lights it asks for are the same wherever the stage looks them up.
    lumtar::calls::SetWorkCandidate(&candidate);
    EXPECT_EQ(object->DoVisualOcr(true), c.answer);
  }
}

TEST_F(PagePipelineTest, EmptyMarkersCountAsPresentAndGoAtTheEnd) {
  object->SetCurrentPage(2);
  object->AddEmptyResult(85);
  // Adding the marker a second time must change nothing, as the count of 1 below shows.
  object->AddEmptyResult(85);
  EXPECT_EQ(object->CountResultsOfType(85), 1u);
  EXPECT_NE(object->FindResultByType(85), nullptr);
  // The two lookups differ on purpose: FindResultByType also returns a marker, while HasResultType
  // asks for data. Code that wants to know whether a stage has already run needs the first, and
  // code that wants to use the result needs the second.
  EXPECT_FALSE(object->HasResultType(85));
  object->AddEmptyResult(94);
  StoreValueOn(95, 0, 2);  // format 0 in place: no buffer either
  TResultContainer text = apitest::TextResult(3, {{51, "X"}}, 2);
  object->AddResult(&text, false);
  object->AddEmptyResult(3);  // the page has one: nothing added
  // A second position of the page (list index 1) holds data beside the marker.
  TDocumentPosition second{};
  second.docFormat = 1;
  TResultContainer held{};
  held.result_type = 85;
  held.buf_length = sizeof(second);
  held.buffer = reinterpret_cast<uint8_t*>(&second);
  // The list index keeps this position apart from the marker of the same type and page, which has
  // index 0. That gives the clean-up two entries of type 85, of which exactly one may go.
  held.list_idx = 1;
  held.page_idx = 2;
  object->AddResult(&held, false);
  // The clean-up cannot go by the null buffer alone. The marker of type 85 goes, but types 94 and
  // 95 stay, because they carry a number in the buffer pointer and a null pointer there is the
  // number 0.
  object->RemoveEmptyResults();
  ASSERT_EQ(object->CountResultsOfType(85), 1u);
  EXPECT_TRUE(object->HasResultType(85));
  object->RemoveResultsOfType(85);
  EXPECT_EQ(object->FindResultByType(85), nullptr);
  EXPECT_NE(object->FindResultByType(94), nullptr);
  EXPECT_NE(object->FindResultByType(95), nullptr);
  EXPECT_TRUE(object->HasResultType(3));
  apitest::Release(text);
}

// ---- MRZ stages ----

TEST_F(PagePipelineTest, AnUnreadMrzIsAnErrorOnlyWithOneUsableImage) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  object->SetCurrentPage(0);
  AddImage(reader, 24, 0);
  // Nothing has been set up that could read the MRZ. With one image on the page the failure is
  // returned as 65 and no notification is sent. Types 87, 3 and 7 are found afterwards even so,
  // which shows that the stage ran.
  EXPECT_EQ(object->DoMRZ(true, false), 65);
  EXPECT_TRUE(g_notifications.empty());
  EXPECT_NE(object->FindResultByType(87), nullptr);
  EXPECT_NE(object->FindResultByType(3), nullptr);
  EXPECT_NE(object->FindResultByType(7), nullptr);

  object->RemoveResultsOfPage(0);
  // Removing the page's results left its image in the list, so the page now holds lights 24 and 6.
  // With two images the stage returns 0 and 65 is sent as a notification instead.
  AddImage(reader, 6, 0);
  EXPECT_EQ(object->DoMRZ(true, false), 0);
  EXPECT_TRUE(Notified(0, 65));

  // An option excuses the single image.
  reader->currentImages.Clear();
  object->RemoveResultsOfPage(0);
  g_notifications.clear();
  // The page is back to a single image of light 24, the very input that returned 65 above, so the
  // different outcome comes from mrzSchema alone.
  AddImage(reader, 24, 0);
  object->mrzSchema = true;
  EXPECT_EQ(object->DoMRZ(true, false), 0);
  EXPECT_TRUE(Notified(0, 65));
}

TEST_F(PagePipelineTest, LaterLightsDetectNothingAndStoreNoMarkers) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  object->SetCurrentPage(0);
  AddImage(reader, 24, 0);
  // The second argument marks the pass over later lights. The page is the same single image that
  // makes the first pass return 65, but here the answer is 0, without a marker or a notification.
  EXPECT_EQ(object->DoMRZ(true, true), 0);
  EXPECT_EQ(object->FindResultByType(87), nullptr);
  EXPECT_EQ(object->FindResultByType(3), nullptr);
  EXPECT_TRUE(g_notifications.empty());
}

TEST_F(PagePipelineTest, TurnedFormatHintKeepsBothForms) {
  AddReader(reader_kind::kOwn);
  object->SetCurrentPage(0);
  // The hint is written straight into the reader's state, as if a reading had left it there. 13 is
  // the turned form of format 1, so type 95 gets the upright 1 and type 94 keeps the 13.
  lumtar::Wrappers().mrzReader.state = 13;
  EXPECT_EQ(object->DoMRZDocFormat(), 0);
  EXPECT_EQ(ValueOf(object->FindResultByType(95)), 1u);
  EXPECT_EQ(ValueOf(object->FindResultByType(94)), 13u);
  // Without the library's format export the hint 3 takes the page position.
  lumtar::Wrappers().mrzReader.state = 3;
  object->RemoveResultsOfPage(0);
  EXPECT_EQ(object->DoMRZDocFormat(), 0);
  EXPECT_EQ(ValueOf(object->FindResultByType(95)), 3u);
  EXPECT_EQ(ValueOf(object->FindResultByType(94)), 3u);
  // The wrapper is shared between tests, so its state is put back to 2, the value the other tests
  // leave as well.
  lumtar::Wrappers().mrzReader.state = 2;
}

// The MRZ reader module (a stand-in library) reads a card turned by 180
// degrees: the page orientation turns by 180 degrees and, on cropped pages,
// so do the coordinates of the MRZ results.
TEST_F(PagePipelineTest, ModuleReadOfATurnedCardTurnsItsResults) {
  Save("TAVRIN_MRZ_STANDIN_FORMAT", "11");
  Save("TAVRIN_MRZ_STANDIN_JOURNAL", Path("mrz-journal.txt"));
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->deviceType = 0xD000111;
  object->SetCurrentPage(0);
  // The picture size matters here, because the rectangles checked below are mirrored inside 400 x
  // 250.
  AddImage(reader, 6, 0, 400, 250);
  TMRZReader& mrz = lumtar::Wrappers().mrzReader;
  mrz.SetName("TavrinMrzStandIn");
  ASSERT_TRUE(mrz.Init()) << mrz.FilePath();
  lumtar40::State().processingFlags = 0x450;
  struct Row {
    uint32_t before;  // 0: no orientation stored
    uint32_t after;
  };
  // Without a stored orientation the page counts as upright, so 0 and 1 both end as 2. Orientation
  // 4 is a quarter turn, which TurnBy180 leaves alone, so it stays 4.
  for (const Row& row : {Row{0, 2}, Row{1, 2}, Row{4, 4}}) {
    object->RemoveResultsOfPage(0);
    if (row.before != 0) StoreValueOn(84, row.before, 0);
    // A pre-orientation is stored so that the test can see it disappear: once the module has read
    // the MRZ, type 83 must be gone from the page.
    StoreValueOn(83, 1, 0);
    // The state is reset for each row, so that the 11 checked after DoMRZ was set by this reading
    // and not by the one before.
    mrz.state = 2;
    EXPECT_EQ(object->DoMRZ(true, false), 0);
    EXPECT_EQ(mrz.state, 11);
    EXPECT_EQ(ValueOf(object->FindResultByType(84)), row.after) << row.before;
    EXPECT_EQ(object->FindResultByType(83), nullptr);
    const auto* info = static_cast<const TDocVisualExtendedInfo*>(object->FindResultBuffer(3));
    ASSERT_NE(info, nullptr);
    ASSERT_GE(info->nFields, 1u);
    // The stand-in's field rectangle (10, 20, 300, 60) turned inside 400 x 250.
    const TRect r = info->pArrayFields[0].FieldRect;
    // Turning by 180 degrees swaps and mirrors the edges: left is 400 - 300 = 100, right is 400 -
    // 10 = 390, top is 250 - 60 = 190 and bottom is 250 - 20 = 230. The numbers are the same for
    // every row, as they depend on the turned card and not on the orientation stored before.
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 390);
    EXPECT_EQ(r.top, 190);
    EXPECT_EQ(r.bottom, 230);
  }
  mrz.Free(true);
  mrz.state = 2;
}

TEST_F(PagePipelineTest, TurnBy180KeepsQuarterTurns) {
  EXPECT_EQ(TurnBy180(1), 2u);
  EXPECT_EQ(TurnBy180(2), 1u);
  EXPECT_EQ(TurnBy180(4), 4u);
  EXPECT_EQ(TurnBy180(8), 8u);
  // 7 is none of the four orientations 1, 2, 4 and 8, and the answer falls back to 1.
  EXPECT_EQ(TurnBy180(7), 1u);
  EXPECT_EQ(UprightFormat(11), 0);
  EXPECT_EQ(UprightFormat(13), 1);
  EXPECT_EQ(UprightFormat(14), 2);
  // A format with no turned form comes back unchanged.
  EXPECT_EQ(UprightFormat(1000), 1000);
}

// ---- Stage groups ----

// A live frame's CAN pass: the frame is named by the page's last scanned
// record and carries the page's original resolution; without a CAN module
// nothing is read and nothing is stored.
TEST_F(PagePipelineTest, VideoFrameCanPassPreparesTheFrameInput) {
  // Without an input list there is nothing to prepare, and the call must answer false before it
  // touches anything.
  EXPECT_FALSE(object->ProcessVideoFrameCan(nullptr, nullptr));
  FakeReader* reader = AddReader(reader_kind::kVirtual);
  reader->deviceType = 0x10000005u;
  // The list indexes 7, 9 and 11 show which record was picked. Page 0 is current and its last
  // record has index 9. Index 11 comes later in the list but belongs to page 1, so it must not be
  // taken.
  AddImage(reader, 6, 0).listIndex = 7;
  AddImage(reader, 24, 0).listIndex = 9;
  AddImage(reader, 6, 1).listIndex = 11;
  object->SetCurrentPage(0);
  StoreValueOn(rt::OriginalResolution, 11811, 0);
  lumtar::PageList input;
  lumtar::PageList output;
  // With no list for the output the call stops early, and the input must still be empty. Only the
  // next call, with both lists, fills it.
  EXPECT_FALSE(object->ProcessVideoFrameCan(&input, nullptr));
  EXPECT_TRUE(input.Empty());
  // The answer is false again because no CAN module is there, but by then the input has been
  // prepared, and its contents are what the rest of the test checks.
  EXPECT_FALSE(object->ProcessVideoFrameCan(&input, &output));
  const TResultContainer* device = input.Find(rt::DeviceType);
  ASSERT_NE(device, nullptr);
  const uint8_t* deviceBuffer = device->buffer;
  ASSERT_NE(deviceBuffer, nullptr);
  TDeviceTypeInfo record{};
  // The record is copied out of the byte buffer instead of being read through a cast pointer, so
  // its alignment does not matter.
  std::memcpy(&record, deviceBuffer, sizeof(record));
  EXPECT_EQ(record.devType, 0x10000005u);
  EXPECT_EQ(record.cameraIndex, 9u);
  EXPECT_EQ(device->page_idx, 0u);
  const TResultContainer* resolution = input.Find(rt::OriginalResolution);
  ASSERT_NE(resolution, nullptr);
  // The resolution is a number held in the buffer pointer, put there by StoreValueOn, so the
  // pointer itself is compared.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(resolution->buffer), 11811u);
  EXPECT_EQ(output.Find(rt::Mrz), nullptr);
  EXPECT_EQ(object->FindResultByType(rt::Mrz), nullptr);
}

TEST_F(PagePipelineTest, BarcodeOnlyPassStoresMarkersAndNumbersThePage) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->rotateResultImages = false;
  AddImage(reader, 6);
  object->SetCurrentPage(-1);
  object->SetupProcessingFlags(0x100);
  // SetupProcessingFlags may add implied bits to the request. Writing the mask again pins it to
  // the barcode bit alone for the stages below.
  lumtar40::State().processingFlags = 0x100;
  // Stage group 1 alone: the location-free mask leaves an empty marker and
  // locates nothing.
  EXPECT_EQ(object->ActualProcessing(true, false, false), 0);
  const TResultContainer* marker = object->FindResultByType(85);
  ASSERT_NE(marker, nullptr);
  const uint8_t* markerBuffer = marker->buffer;  // packed container: read into a local
  EXPECT_EQ(markerBuffer, nullptr);
  // The second stage group gives the page its number. The current page goes from -1 to 0, and the
  // image, added with page -1, must follow it to page 0.
  EXPECT_EQ(object->ActualProcessing(false, true, false), 0);
  EXPECT_EQ(object->CurrentPage(), 0);
  // The binding stage's evidence gives the page a position holding only its
  // format.
  const TResultContainer* position = object->FindResultByType(85);
  ASSERT_NE(position, nullptr);
  // The unary plus makes a copy of the pointer. The check macro takes its arguments by reference,
  // and a reference cannot be bound to a field of a packed structure.
  ASSERT_NE(+position->buffer, nullptr);
  EXPECT_EQ(reinterpret_cast<const TDocumentPosition*>(position->buffer)->docFormat, 3);
  EXPECT_NE(object->FindResultByType(5), nullptr);  // the barcode stage ran
  EXPECT_NE(object->FindResultByType(95), nullptr);
  EXPECT_NE(object->FindResultByType(82), nullptr);
  EXPECT_EQ(reader->currentImages.items[0]->page, 0);
  // A second pass finds every fact stored and changes nothing.
  const uint32_t stored = object->Results().Count;
  EXPECT_EQ(object->ActualProcessing(false, true, false), 0);
  EXPECT_EQ(object->Results().Count, stored);
}

TEST_F(PagePipelineTest, ModuleMrzOnThePageSkipsTheMrzStages) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->rotateResultImages = false;
  AddImage(reader, 24, 0);
  object->SetCurrentPage(0);
  // Field 35 in second place marks a result of the reader module, so under 0x440 the MRZ counts as
  // finished. Types 95 and 87 staying absent proves that both the format stage and the detection
  // were skipped.
  TResultContainer module = apitest::TextResult(3, {{51, "P<UTO"}, {35, "P"}, {4, "Y"}});
  object->AddResult(&module, false);
  lumtar40::State().processingFlags = 0x440;
  EXPECT_EQ(object->ActualProcessing1(false, false), 0);
  EXPECT_EQ(object->FindResultByType(95), nullptr);  // no format stage
  EXPECT_EQ(object->FindResultByType(87), nullptr);  // no detection
  // The same page read by the detector alone is read again.
  object->RemoveResultsOfType(3);
  TResultContainer detector = apitest::TextResult(3, {{51, "P<UTO"}, {3, "X"}, {4, "Y"}});
  object->AddResult(&detector, false);
  // The page has a single image and nothing that can read it, which would make the MRZ stage
  // return 65. With this switch the pass returns 0 and the test can look at what was stored.
  object->mrzSchema = true;  // the unread MRZ only notifies
  EXPECT_EQ(object->ActualProcessing1(false, false), 0);
  EXPECT_NE(object->FindResultByType(95), nullptr);
  apitest::Release(module);
  apitest::Release(detector);
}

// ---- Turning ----

TEST_F(PagePipelineTest, ImagesTurnOncePerMode) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  object->SetCurrentPage(0);
  TScannedImage& image = AddImage(reader, 6, 0, 40, 20);
  StoreValueOn(84, 4, 0);  // 90 degrees
  // The first call turns the 40 x 20 image by a quarter, to 20 x 40, and records both the
  // orientation and the mode's bit in the image.
  EXPECT_EQ(object->DoRotate(kOrientationDone), 0);
  EXPECT_EQ(image.image.Width(), 20);
  EXPECT_EQ(image.image.Height(), 40);
  EXPECT_EQ(image.orientation, 4);
  EXPECT_TRUE(image.flags & kOrientationDone);
  // The mode's bit is already set, so the image must be left alone. A second quarter turn would
  // make it 40 wide again.
  EXPECT_EQ(object->DoRotate(kOrientationDone), 0);
  EXPECT_EQ(image.image.Width(), 20);
}

TEST_F(PagePipelineTest, FinalTurnOfOneOnlyMarksTheImages) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->rotateResultImages = true;
  object->SetCurrentPage(0);
  TScannedImage& image = AddImage(reader, 6, 0, 40, 20);
  // No orientation is stored for the page, so there is nothing to turn and the image stays 40
  // wide. It is still marked as done, so a later pass with the same mode skips it.
  EXPECT_EQ(object->DoRotateAllResults(), 0);
  EXPECT_EQ(image.image.Width(), 40);
  EXPECT_TRUE(image.flags & kOrientationDone);
}

// ---- Stand-in modules ----

// Face detection (401): one face of the configured score and orientation.
class FakeFaceModule : public moduleprocessgl::IProcessFunction {
 public:
  FakeFaceModule() : IProcessFunction({401}) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
              char**) override {
    commands.push_back(command);
    // Lights are kept for the last call only, while the commands above add up until a test clears
    // them.
    lights.clear();
    for (uint32_t i = 0; input && i < input->Count; ++i)
      if (input->List[i].result_type == 1) lights.push_back(input->List[i].light);
    // The old answer is taken out of the holder before its array is freed below, because the
    // container was built around a pointer to this record.
    holder.clear();
    // Only the first image's width is kept. It decides whether this call shows a face when
    // faceWidth is set.
    int32_t width = 0;
    for (uint32_t i = 0; input && i < input->Count; ++i)
      if (input->List[i].result_type == 1 && width == 0)
        width = reinterpret_cast<const TRawImageContainer*>(input->List[i].buffer)->bmi->bmiHeader.biWidth;
    results::DeleteArray(record.Res);
    // Records use the result model's counted arrays, as the modules make them.
    record = TFaceDetectionResult{faceWidth == 0 || width == faceWidth ? 1 : 0,
                                  results::NewArray<TFaceDetectionItem>(1), 0, 0, 0};
    // The array has one item even when the count is 0, so these writes are valid in both cases and
    // the count alone tells the caller whether there is a face.
    record.Res[0].Probability = score;
    record.Res[0].Orientation = orientation;
    record.Res[0].FaceRect = TRect{left, 10, left + 10, 20};
    TResultContainer c{};
    c.result_type = 97;
    c.buf_length = sizeof(record);
    c.buffer = reinterpret_cast<uint8_t*>(&record);
    holder.add(c);
    *output = &holder.list();
    return 0;
  }
  // The module is registered by its type, so the tests have no instance to configure. Settings and
  // records are static for that reason. They also outlive the module, and a test that changes one
  // must put it back or set it before use.
  static inline int32_t score = 90;
  static inline int32_t orientation = 1;
  static inline int32_t left = 5;
  // Non-zero: only images of this width show a face.
  static inline int32_t faceWidth = 0;
  static inline std::vector<int> commands;
  static inline std::vector<uint32_t> lights;
  ~FakeFaceModule() override { results::DeleteArray(record.Res); }
  // The answer handed out is a pointer into this holder, so the holder and the record are members
  // and not locals of process. The answer holds until the next call replaces it.
  common::container::RclHolder holder;
  TFaceDetectionResult record{};
};

TEST_F(PagePipelineTest, FaceOrientationGivesThePreOrientation) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<FakeFaceModule>();
  FakeReader* reader = AddReader(reader_kind::kOwn);
  object->SetCurrentPage(0);
  AddImage(reader, 24, 0);
  AddImage(reader, 0x800000, 0);
  struct Row {
    int32_t score;
    int32_t orientation;
    uint32_t expected;  // 0: none stored
  };
  // Face orientation 8 gives pre-orientation 2, orientation 2 gives 2, and orientation 4 gives 1.
  // The last row repeats orientation 8 with a score of 39, which is too low, so no pre-orientation
  // may be stored.
  for (const Row& row : {Row{90, 8, 2}, Row{90, 2, 2}, Row{90, 4, 1}, Row{39, 8, 0}}) {
    object->RemoveResultsOfPage(0);
    FakeFaceModule::score = row.score;
    FakeFaceModule::orientation = row.orientation;
    FakeFaceModule::commands.clear();
    EXPECT_EQ(object->DoFindFaces(), 0);
    EXPECT_EQ(FakeFaceModule::commands, std::vector<int>{401});
    EXPECT_EQ(FakeFaceModule::lights, std::vector<uint32_t>{0x800000});  // the front white light only
    // The faces are stored for the weak score too. The score decides only whether the orientation
    // is believed.
    EXPECT_TRUE(object->HasResultType(97));
    const TResultContainer* pre = object->FindResultByType(83);
    if (row.expected == 0)
      EXPECT_EQ(pre, nullptr);
    else
      EXPECT_EQ(ValueOf(pre), row.expected) << row.orientation;
  }
  // The orchestrator is shared by the whole process, so the module is taken out again before other
  // tests look for command 401.
  orchestrator.UnregisterModule<FakeFaceModule>();
}

// Image quality (107 focus, 108 glare): one check each with the set results.
class FakeQualityModule : public moduleprocessgl::IProcessFunction {
 public:
  FakeQualityModule() : IProcessFunction({107, 108}) {}
  int process(int command, const TResultContainerList*, const char* json, TResultContainerList** output,
              char**) override {
    if (command == 108) glareJson = json ? json : "";
    // Focus and glare each have their own holder, check and list. The answer to 107 therefore
    // stays intact while 108 is answered, and the caller can join the two.
    const size_t at = command == 107 ? 0 : 1;
    holder[at].clear();
    check[at] = TImageQualityCheck{static_cast<uint32_t>(command == 107 ? 1 : 2), results[at], 0, nullptr, 0, 0, 0};
    // Only the array of pointers is freed. The checks it points to are members of this object and
    // must not be released with it.
    results::DeleteArray(list[at].List);
    list[at] = TImageQualityCheckList{1, results[at], results::NewArray<TImageQualityCheck*>(1)};
    list[at].List[0] = &check[at];
    TResultContainer c{};
    c.result_type = 30;
    c.buf_length = sizeof(TImageQualityCheckList);
    c.buffer = reinterpret_cast<uint8_t*>(&list[at]);
    holder[at].add(c);
    *output = &holder[at].list();
    return 0;
  }
  // The array has the same name as the results namespace. Before a double colon the language looks
  // only for namespaces and types, so results::DeleteArray still finds the namespace.
  static inline int32_t results[2] = {1, 2};
  static inline std::string glareJson;
  ~FakeQualityModule() override {
    results::DeleteArray(list[0].List);
    results::DeleteArray(list[1].List);
  }
  common::container::RclHolder holder[2];
  TImageQualityCheck check[2]{};
  TImageQualityCheckList list[2]{};
};

TEST_F(PagePipelineTest, ImageQualityVerdictIsTheSmallestCheck) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<FakeQualityModule>();
  FakeReader* reader = AddReader(reader_kind::kOwn);
  object->SetCurrentPage(0);
  AddImage(reader, 6, 0);
  FakeQualityModule::results[0] = 1;
  FakeQualityModule::results[1] = 2;
  // Focus answers 1 and glare answers 2. The stored list joins both checks, so its count is 2, and
  // its verdict is the smaller value, 1.
  EXPECT_EQ(object->DoCheckFocusGlares(), 0);
  const auto* stored = static_cast<const TImageQualityCheckList*>(object->FindResultBuffer(30));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Count, 2u);
  EXPECT_EQ(stored->result, 1);
  EXPECT_NE(FakeQualityModule::glareJson.find("glaresDetectionThreshold"), std::string::npos);
  EXPECT_TRUE(g_notifications.empty());

  // With focus at 0 the smallest check is 0, whatever glare says. This failure is both returned as
  // 84 and sent as a notification, unlike an unread MRZ, which takes one way or the other.
  FakeQualityModule::results[0] = 0;
  EXPECT_EQ(object->DoCheckFocusGlares(), 84);
  // The stored list is looked up again because the second run may have replaced the record the old
  // pointer referred to.
  stored = static_cast<const TImageQualityCheckList*>(object->FindResultBuffer(30));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->result, 0);
  EXPECT_TRUE(Notified(0, 84));
  orchestrator.UnregisterModule<FakeQualityModule>();
  // The static result goes back to its starting value, as it would otherwise be kept for the next
  // user of the module.
  FakeQualityModule::results[0] = 1;
}

// Document bounds (514 init, 526 stamps, 512 crop) and document
// descriptions (2700): what the stamp stage sends and gets.
class FakeStampModules : public moduleprocessgl::IProcessFunction {
 public:
  FakeStampModules() : IProcessFunction({514, 526, 512, 2700}) {}
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char**) override {
    // The three records are filled together on each call, so the same index in calls, inputs and
    // jsons describes the same call.
    calls.push_back(command);
    std::vector<uint32_t> types;
    for (uint32_t i = 0; input && i < input->Count; ++i) types.push_back(input->List[i].result_type);
    inputs.push_back(types);
    jsons.push_back(json ? json : "");
    holder.clear();
    // Only the stamp search and the description request put something into the answer. The
    // initialisation and the crop succeed with an empty list.
    if (command == 526) {
      stamp = TDocumentPosition{};
      stamp.docFormat = 0;
      stamp.Width = 30;
      stamp.Height = 20;
      stamp.RightBottom = {40, 30};
      TResultContainer c{};
      c.result_type = 85;
      c.buf_length = sizeof(stamp);
      c.buffer = reinterpret_cast<uint8_t*>(&stamp);
      holder.add(c);
    } else if (command == 2700) {
      TResultContainer c{};
      c.result_type = 64;
      // The length counts the two characters of the text and not its terminating zero.
      c.buf_length = 2;
      c.buffer = reinterpret_cast<uint8_t*>(description);
      holder.add(c);
    }
    // The caller may pass no place for an answer, so it is checked before the list is handed out.
    if (output) *output = &holder.list();
    return 0;
  }
  static inline std::vector<int> calls;
  static inline std::vector<std::vector<uint32_t>> inputs;
  static inline std::vector<std::string> jsons;
  common::container::RclHolder holder;
  TDocumentPosition stamp{};
  char description[3] = "{}";
};

TEST_F(PagePipelineTest, StampPageGetsItsStampGraphicAndTheStampDocument) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<FakeStampModules>();
  // The records are emptied before the bounds wrapper is initialised, since the expected list of
  // calls begins with the initialisation command 514.
  FakeStampModules::calls.clear();
  FakeStampModules::inputs.clear();
  FakeStampModules::jsons.clear();
  lumtar40::LibOptions().cropStamps = true;
  lumtar::Wrappers().bounds.SetName("Bounds");
  ASSERT_TRUE(lumtar::Wrappers().bounds.Init());
  FakeReader* reader = AddReader(reader_kind::kOwn);
  object->SetCurrentPage(0);
  AddImage(reader, 6, 0);
  AddImage(reader, 24, 0);
  lumtar40::State().processingFlags = 0x80;
  EXPECT_EQ(object->DoCropStamp(), 0);
  // The order matters: the stamp is searched for on the images, the images are then cropped with
  // the position found, and the description is asked for last. That is why type 85 appears in the
  // input of the third call and not in that of the second.
  EXPECT_EQ(FakeStampModules::calls, (std::vector<int>{514, 526, 512, 2700}));
  EXPECT_EQ(FakeStampModules::inputs[1], (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(FakeStampModules::inputs[2], (std::vector<uint32_t>{1, 1, 85}));
  EXPECT_EQ(FakeStampModules::jsons[3], "{\"id\":353160962}");
  EXPECT_EQ(FakeStampModules::inputs[3], (std::vector<uint32_t>{1, 1, 9, 8}));
  const auto* graphics = static_cast<const TDocGraphicsInfo*>(object->FindResultBuffer(6));
  ASSERT_NE(graphics, nullptr);
  ASSERT_EQ(graphics->nFields, 1u);
  EXPECT_EQ(graphics->pArrayFields[0].FieldType, 211);
  EXPECT_STREQ(graphics->pArrayFields[0].FieldName, "Stamp");

  // A page with a portrait is no stamp page.
  FakeStampModules::calls.clear();
  object->RemoveResultsOfPage(0);
  TFaceDetectionItem item{};
  TFaceDetectionResult faces{1, results::NewArray<TFaceDetectionItem>(1), 0, 0, 0};
  faces.Res[0] = item;
  TResultContainer face{};
  face.result_type = 97;
  face.buf_length = sizeof(faces);
  face.buffer = reinterpret_cast<uint8_t*>(&faces);
  object->AddResult(&face, true);
  results::DeleteArray(faces.Res);
  EXPECT_EQ(object->DoCropStamp(), 0);
  EXPECT_TRUE(FakeStampModules::calls.empty());
  EXPECT_EQ(object->FindResultByType(6), nullptr);

  lumtar40::LibOptions().cropStamps = false;
  lumtar::Wrappers().bounds.Free(true);
  orchestrator.UnregisterModule<FakeStampModules>();
}

// A reader whose video detection saw the document (command 25) and whose
// white/infrared focus coefficient is 10 (command 52).
class VideoReader : public FakeReader {
 public:
  using FakeReader::FakeReader;
  int32_t ExecuteControlCommand(int32_t code, void* parameter) override {
    // The reader copies its whole position record into the caller's memory, so the caller has to
    // provide room for a full record.
    if (code == 25) {
      std::memcpy(parameter, &position, sizeof(position));
      return 0;
    }
    if (code == 52) {
      // The record is filled by byte offset: the coefficients start at byte 4 and their count is
      // the single byte at 12. The space between, bytes 4 to 11, holds two four-byte values.
      auto* block = static_cast<uint8_t*>(parameter);
      const int32_t coefficient = 10;
      std::memcpy(block + 4, &coefficient, sizeof(coefficient));
      block[12] = coefficientCount;
      return 0;
    }
    return -1;
  }
  // The count the reader reports; the record holds room for two.
  uint8_t coefficientCount = 1;
  TVideoDocumentPosition position{};
};

// Document bounds (514 init, 511 detect): keeps the video position it is
// given and answers one document of format 1.
class FakeBoundsModule : public moduleprocessgl::IProcessFunction {
 public:
  FakeBoundsModule() : IProcessFunction({514, 511}) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
              char**) override {
    // Initialisation succeeds without an answer. Only detection goes on to record its input and
    // return a position.
    if (command != 511) return 0;
    // The flag is cleared on each detection, so afterwards it tells whether that very call was
    // given a video position. A test can also clear it to prove that no detection took place.
    seen = false;
    for (uint32_t i = 0; input && i < input->Count; ++i)
      if (input->List[i].result_type == 86 && input->List[i].buffer) {
        // The position is copied because the input list belongs to the caller, while the test
        // looks at the values after the call has returned.
        std::memcpy(&video, input->List[i].buffer, sizeof(video));
        seen = true;
      }
    holder.clear();
    found = TDocumentPosition{};
    found.docFormat = 1;
    found.Width = 50;
    found.Height = 30;
    TResultContainer c{};
    c.result_type = 85;
    c.buf_length = sizeof(found);
    c.buffer = reinterpret_cast<uint8_t*>(&found);
    holder.add(c);
    *output = &holder.list();
    return 0;
  }
  static inline TVideoDocumentPosition video{};
  static inline bool seen = false;
  common::container::RclHolder holder;
  TDocumentPosition found{};
};

TEST_F(PagePipelineTest, VideoPositionIsFlippedAndFocusCorrectedForTheStillImage) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<FakeBoundsModule>();
  lumtar::Wrappers().bounds.SetName("Bounds");
  ASSERT_TRUE(lumtar::Wrappers().bounds.Init());
  // This test needs a reader that answers control commands, so it is put into the list directly
  // and then selected by its index, the last one.
  object->Readers().push_back(std::make_unique<VideoReader>(reader_kind::kOwn));
  object->SelectReader(static_cast<int32_t>(object->Readers().size()) - 1);
  auto* reader = static_cast<VideoReader*>(object->Readers().back().get());
  reader->deviceType = 0xD694000;  // zoom-corrected model, step 0.057
  reader->deviceFlags = 0x4;       // reports documents from live video
  reader->flags = 0x4;
  // Both mirror bits are set, so a point (x, y) becomes (1 - x, 1 - y). The corners also have to
  // change places to keep their order, and the first one becomes the third.
  reader->flipMode = 0x3;
  reader->position.corners[0] = {0.2f, 0.1f};
  reader->position.corners[1] = {0.8f, 0.1f};
  reader->position.corners[2] = {0.8f, 0.7f};
  reader->position.corners[3] = {0.2f, 0.7f};
  reader->position.ugol = 5.0f;
  reader->position.area = 1.0f;
  object->SetCurrentPage(0);
  TScannedImage& image = AddImage(reader, 6, 0);
  // This replaces the flags AddImage set and leaves only 0x2, so bit 0x40 is off for the location
  // stage.
  image.flags = 0x2;
  lumtar40::Options().useVideoDetection = true;
  object->readerVideoDetection = true;
  EXPECT_EQ(object->DoDocumentLocation(true, false), 0);
  ASSERT_TRUE(FakeBoundsModule::seen);
  const TVideoDocumentPosition& p = FakeBoundsModule::video;
  // Both mirrors: (0.2, 0.1) became (0.8, 0.9), now third; the angle keeps
  // its sign; the focus scale 0.9943 pulls the points to the centre.
  const float s = 0.9943f;
  // The scale follows from the coefficient 10 and the step 0.057: 10 x 0.057 is 0.57 per cent, and
  // 1 - 0.0057 = 0.9943. The mirrored corner (0.8, 0.9) then moves to about (0.7983, 0.8977). The
  // tolerance of 0.0001 is much smaller than that shift, so a missing correction would be noticed.
  EXPECT_NEAR(p.corners[2].x, (0.8f - 0.5f) * s + 0.5f, 1e-4);
  EXPECT_NEAR(p.corners[2].y, (0.9f - 0.5f) * s + 0.5f, 1e-4);
  // The first corner now comes from the third one, (0.8, 0.7). Mirrored it is (0.2, 0.3), and
  // scaled towards the centre it is about (0.2017, 0.3011).
  EXPECT_NEAR(p.corners[0].x, (0.2f - 0.5f) * s + 0.5f, 1e-4);
  EXPECT_NEAR(p.corners[0].y, (0.3f - 0.5f) * s + 0.5f, 1e-4);
  EXPECT_FLOAT_EQ(p.ugol, 5.0f);
  // The position found is stored with its format.
  EXPECT_EQ(ValueOf(object->FindResultByType(95)), 1u);
  ASSERT_TRUE(object->HasResultType(85));
  // A page that holds a position is not located again.
  FakeBoundsModule::seen = false;
  EXPECT_EQ(object->DoDocumentLocation(true, false), 0);
  EXPECT_FALSE(FakeBoundsModule::seen);
  // Both switches were needed to bring the video position in. They are turned off again, and the
  // bounds wrapper is freed before its module is unregistered.
  lumtar40::Options().useVideoDetection = false;
  object->readerVideoDetection = false;
  lumtar::Wrappers().bounds.Free(true);
  orchestrator.UnregisterModule<FakeBoundsModule>();
}

// A reader that reports more focus coefficients than its 16-byte record can
// hold: the page of list index 2 has none, and its position is left as the
// reader gave it.
TEST_F(PagePipelineTest, FocusCoefficientBeyondTheRecordIsNotApplied) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<FakeBoundsModule>();
  lumtar::Wrappers().bounds.SetName("Bounds");
  ASSERT_TRUE(lumtar::Wrappers().bounds.Init());
  object->Readers().push_back(std::make_unique<VideoReader>(reader_kind::kOwn));
  object->SelectReader(static_cast<int32_t>(object->Readers().size()) - 1);
  auto* reader = static_cast<VideoReader*>(object->Readers().back().get());
  reader->deviceType = 0xD694000;  // zoom-corrected model
  reader->deviceFlags = 0x4;
  reader->flags = 0x4;
  // The reader claims four coefficients although its record has room for two.
  reader->coefficientCount = 4;
  reader->position.corners[0] = {0.2f, 0.1f};
  reader->position.corners[1] = {0.8f, 0.1f};
  reader->position.corners[2] = {0.8f, 0.7f};
  reader->position.corners[3] = {0.2f, 0.7f};
  reader->position.area = 1.0f;
  object->SetCurrentPage(0);
  TScannedImage& image = AddImage(reader, 6, 0);
  image.flags = 0x2;
  // With four bytes for each coefficient, index 2 would be read at byte 4 + 2 x 4 = 12, which is
  // where the count is kept. The claimed count of 4 would allow that index, so the room in the
  // record has to be the limit.
  image.listIndex = 2;
  lumtar40::Options().useVideoDetection = true;
  object->readerVideoDetection = true;
  EXPECT_EQ(object->DoDocumentLocation(true, false), 0);
  EXPECT_TRUE(FakeBoundsModule::seen);
  const TVideoDocumentPosition& p = FakeBoundsModule::video;
  // No flip mode is set in this test and no focus scale may be applied, so the corners have to
  // arrive exactly as the reader gave them.
  EXPECT_FLOAT_EQ(p.corners[0].x, 0.2f);
  EXPECT_FLOAT_EQ(p.corners[0].y, 0.1f);
  EXPECT_FLOAT_EQ(p.corners[2].x, 0.8f);
  EXPECT_FLOAT_EQ(p.corners[2].y, 0.7f);
  lumtar40::Options().useVideoDetection = false;
  object->readerVideoDetection = false;
  lumtar::Wrappers().bounds.Free(true);
  orchestrator.UnregisterModule<FakeBoundsModule>();
}

// ---- Multipage ----

TResultContainer FaceOn(int32_t page, int32_t probability, TFaceDetectionItem& item, TFaceDetectionResult& record) {
  // The item and the record belong to the caller, because the returned container only points to
  // them. They have to live for as long as the container is used.
  item = TFaceDetectionItem{};
  item.Probability = probability;
  item.Orientation = 1;
  // The result points at the caller's single item and not at an array from the result allocator,
  // so it must not be released with DeleteArray.
  record = TFaceDetectionResult{1, &item, 0, 0, 0};
  TResultContainer c{};
  c.result_type = 97;
  c.buf_length = sizeof(record);
  c.buffer = reinterpret_cast<uint8_t*>(&record);
  c.page_idx = static_cast<uint32_t>(page);
  return c;
}

TEST_F(PagePipelineTest, SortPutsTheFaceOrTheMrzPageFirst) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  // The list index repeats the starting page number. It stays as it is while pages are renumbered,
  // which lets the second part of the test restore the order.
  for (int32_t page : {0, 1, 2}) AddImage(reader, 6, page).listIndex = page;
  object->SetCurrentPage(0);
  TFaceDetectionItem items[2];
  TFaceDetectionResult records[2];
  {
    lumtar::PageList list;
    // The cast makes the temporary container something whose address can be taken. The face data
    // it points to is in items and records, which last for the whole test.
    list.AddReference(&static_cast<const TResultContainer&>(FaceOn(1, 50, items[0], records[0])));
    list.AddReference(&static_cast<const TResultContainer&>(FaceOn(2, 80, items[1], records[1])));
    object->SortByFaceAndMrz(0x20, 0, 2, &list);
    // The best face (page 2) moved to page 0.
    EXPECT_EQ(reader->currentImages.items[2]->page, 0);
    // Page 0 has become page 2 and not page 1: the winner and the first page trade numbers, and
    // the pages between them are not shifted.
    EXPECT_EQ(reader->currentImages.items[0]->page, 2);
  }
  // An MRZ of an ID-3 page wins over the face.
  for (auto& image : reader->currentImages.items) image->page = image->listIndex;
  {
    auto detector = std::make_unique<TResultMRZDetector>();
    detector->MRZFormat = 2;
    // The corners are pairs of x and y, from (10, 100) round to (10, 130), which gives a lying
    // strip 290 wide and 30 high.
    float q[8] = {10, 100, 300, 100, 300, 130, 10, 130};
    std::memcpy(detector->boundingQuadrangle, q, sizeof(q));
    TResultContainer mrz{};
    mrz.result_type = 87;
    mrz.buf_length = sizeof(TResultMRZDetector);
    mrz.buffer = reinterpret_cast<uint8_t*>(detector.get());
    mrz.page_idx = 1;
    lumtar::PageList list;
    list.AddReference(&mrz);
    list.AddReference(&static_cast<const TResultContainer&>(FaceOn(2, 80, items[1], records[1])));
    // The face on page 2 is as strong as the one that won above, but with mask 0x40 and an MRZ on
    // page 1, it is page 1 that trades places with page 0.
    object->SortByFaceAndMrz(0x40, 0, 2, &list);
    EXPECT_EQ(reader->currentImages.items[1]->page, 0);
    EXPECT_EQ(reader->currentImages.items[0]->page, 1);
    EXPECT_EQ(reader->currentImages.items[2]->page, 2);
  }
}

// The stored MRZ detector result is logged whatever its container's length:
// the record's own, 8 as the MRZ reader stores it, 0 from a host's JSON list.
TEST_F(PagePipelineTest, DocumentLocationLogsTheStoredMrzDetectorWhateverItsLength) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  object->SetCurrentPage(0);
  TScannedImage& white = AddImage(reader, 6, 0);
  auto detector = std::make_unique<TResultMRZDetector>();
  detector->MRZFormat = 2;
  // Four corners as pairs of x and y. The log line checked below must show the first two, (10, 20)
  // and (50, 20).
  const float q[8] = {10, 20, 50, 20, 50, 30, 10, 30};
  std::memcpy(detector->boundingQuadrangle, q, sizeof(q));
  for (uint32_t length : {uint32_t{sizeof(TResultMRZDetector)}, 8u, 0u}) {
    SCOPED_TRACE(length);
    object->RemoveResultsOfType(87);
    TResultContainer c{};
    c.result_type = 87;
    c.buf_length = length;
    c.buffer = reinterpret_cast<uint8_t*>(detector.get());
    c.page_idx = 0;
    object->AddResult(&c, false);
    lumtar::PageList input;
    input.AddImage(6, white.image, 0);
    // The capture starts just before the call, so each length is judged by its own log lines and
    // the corners must appear exactly once.
    tavrin_test::LogCapture log;
    EXPECT_EQ(object->FindDocumentLocation(input, false, false), 0);
    // Its first and second corners.
    EXPECT_EQ(log.count(" 10.000: 20.000\t\t\t 50.000: 20.000"), 1u);
  }
  object->RemoveResultsOfType(87);
}

TEST_F(PagePipelineTest, SpreadSplitsIntoTwoUprightPages) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  object->SetCurrentPage(0);
  TScannedImage& spread = AddImage(reader, 6, 0, 200, 100, 8);
  // Left half dark, right half bright.
  const size_t stride = 200;
  // A row takes exactly 200 bytes, because 200 pixels of 8 bits already end on a four-byte
  // boundary. The pixel index therefore needs no padding.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) spread.image.bits[y * stride + x] = x < 100 ? 10 : 200;
  object->SplitDoublePage(&reader->currentImages, 0);
  ASSERT_EQ(reader->currentImages.Count(), 2);
  TScannedImage* page0 = nullptr;
  TScannedImage* page1 = nullptr;
  // The halves are told apart by their page number, so the test does not depend on the order in
  // which the split leaves them in the list.
  for (auto& image : reader->currentImages.items) (image->page == 0 ? page0 : page1) = image.get();
  ASSERT_NE(page0, nullptr);
  ASSERT_NE(page1, nullptr);
  // Each half is turned upright: 100 wide spread halves become 100 x 100.
  EXPECT_EQ(page0->image.Width(), 100);
  EXPECT_EQ(page1->image.Width(), 100);
  // Each half has a single brightness, so its first byte identifies it whichever way the half was
  // turned.
  EXPECT_EQ(page0->image.bits[0], 200);  // the right half is page P
  EXPECT_EQ(page1->image.bits[0], 10);
  // The split also stores format 2 for both pages, so later stages find a format on each half.
  EXPECT_EQ(ValueOf(object->FindResultByTypeAndPage(95, 0)), 2u);
  EXPECT_EQ(ValueOf(object->FindResultByTypeAndPage(95, 1)), 2u);
}

// A page 200 wide and 100 high: its middle is x = 100. A face crosses it
// when its left edge is at or before the middle and its right edge after it.
TEST(SpreadFaces, EachFaceInOneHalf) {
  struct Case {
    const char* name;
    std::vector<TRect> faces;
    bool spread;
  };
  const Case cases[] = {
      {"no face", {}, false},
      {"left half", {{10, 10, 30, 30}}, true},
      {"right edge on the middle", {{80, 10, 100, 30}}, true},
      {"right edge past the middle", {{81, 10, 101, 30}}, false},
      {"left edge on the middle", {{100, 10, 120, 30}}, false},
      {"right half", {{101, 10, 121, 30}}, true},
      {"one in each half", {{10, 10, 30, 30}, {150, 10, 170, 30}}, true},
      {"one across", {{10, 10, 30, 30}, {90, 10, 110, 30}}, false},
      // 0.021 of the page is 420 pixels.
      {"at the largest area", {{10, 10, 52, 20}}, true},
      {"too large", {{10, 10, 53, 20}}, false},
  };
  for (const Case& c : cases) {
    std::vector<TFaceDetectionItem> items(c.faces.size());
    // The area limit can be followed on the last two cases. A face from 10 to 52 and 10 high
    // covers 42 x 10 = 420 pixels and is accepted, while one pixel more in width gives 430 and is
    // refused.
    for (size_t i = 0; i < items.size(); ++i) items[i].FaceRect = c.faces[i];
    // With no faces the count is 0 and the pointer is null, so the function must not look at the
    // items before it has checked the count.
    const TFaceDetectionResult faces{static_cast<int32_t>(items.size()), items.empty() ? nullptr : items.data(), 0, 0, 0};
    EXPECT_EQ(lumtar::pipeline::FacesMarkASpread(faces, 200, 100), c.spread) << c.name;
  }
}

TEST_F(PagePipelineTest, MultipageSortCoversTheWholePageRange) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<FakeFaceModule>();
  FakeFaceModule::score = 90;
  FakeFaceModule::orientation = 1;
  // From here on only an image 80 pixels wide shows a face. The loop below gives that width to
  // page 3 alone.
  FakeFaceModule::faceWidth = 80;
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->rotateResultImages = false;
  for (int32_t page = 0; page < 4; ++page) AddImage(reader, 6, page, page == 3 ? 80 : 64, 48);
  object->SetCurrentPage(0);
  lumtar40::State().processingFlags = 0x4;
  int32_t first = 0;
  int32_t last = 3;
  // The face is on the last page of the range from 0 to 3, so a sort that stopped one page early
  // would not find it and page 0 would stay first.
  EXPECT_EQ(object->ProcessMultipage(false, first, last, 0), 0);
  // The page with the face now comes first; the others keep their order.
  for (auto& image : reader->currentImages.items) {
    if (image->image.Width() == 80) {
      EXPECT_EQ(image->page, 0);
    } else {
      EXPECT_NE(image->page, 0);
    }
  }
  // The first image now carries number 3, which the page with the face gave up.
  EXPECT_EQ(reader->currentImages.items[0]->page, 3);
  // The width filter is static, so it is switched off for the other tests that use this module.
  FakeFaceModule::faceWidth = 0;
  orchestrator.UnregisterModule<FakeFaceModule>();
}

// ---- Device mark ----

TEST(DeviceMark, SequenceRepeatsEachBitAndEndsInFiller) {
  const uint8_t payload[8] = {0x01, 0, 0, 0x80, 0, 0, 0, 0};
  // The eight payload bytes have 64 bits. 980 values allow 980 / 64 = 15 whole repeats of each,
  // which takes 960 values and leaves 20 for the filler.
  std::vector<uint8_t> s(980);
  ASSERT_EQ(EncodeDeviceMarkBits(payload, 8, s.data(), s.size()), 0);
  // K = 15: bit 0 of byte 0 fills rows 0-14.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(s[i], 75);
  // Value 15 is the first one of bit 1, which is clear in the payload byte 0x01. It shows that the
  // repeats of bit 0 end exactly there.
  EXPECT_EQ(s[15], 0);
  // Bit 31 (byte 3, bit 7) is the 32nd bit.
  EXPECT_EQ(s[31 * 15], 75);
  EXPECT_EQ(s[30 * 15], 0);
  // The filler after 64 x 15 values alternates by index.
  for (size_t i = 960; i < 980; ++i) EXPECT_EQ(s[i], (i % 2) ? 75 : 0);
  // 127 values would leave room for only one repeat of each of the 64 bits, and the function
  // refuses that with -1.
  std::vector<uint8_t> small(127);
  EXPECT_EQ(EncodeDeviceMarkBits(payload, 8, small.data(), small.size()), -1);
}

TEST(DeviceMark, StampWritesBothColumnsByDepth) {
  // The first 32 bits are set and the others are clear, so the first payload value has to be 75.
  const uint8_t payload[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  for (int bits : {8, 24}) {
    TDib dib;
    ASSERT_EQ(dib.Create(30, 1000, bits), S_OK);
    // Rows are padded to four bytes. 30 pixels take 32 bytes at 8 bits and 92 bytes at 24 bits.
    const size_t stride = ((30 * bits + 31) / 32) * 4;
    // The background is neither 0 nor 75, so every byte the mark writes can be told from one it
    // left alone.
    std::memset(dib.bits, 0x11, stride * 1000);
    ASSERT_EQ(StampDeviceMark(dib.header, dib.bits, payload, 8), 0);
    // The byte at which the last pixel of a row starts: 29 at 8 bits and 87 at 24 bits.
    const size_t last = (bits * 29) / 8;
    const int bytes = bits / 8;
    // At 24 bits the mark has to fill all three bytes of the pixel, so each of them is checked.
    for (int b = 0; b < bytes; ++b) {
      EXPECT_EQ(dib.bits[0 * stride + b], 0);           // header row
      EXPECT_EQ(dib.bits[20 * stride + b], 75);         // first payload bit set
      EXPECT_EQ(dib.bits[999 * stride + b], 75);        // filler index 979 is odd
      // The right column carries the same 980 values in reverse. Its first payload row, 20, has
      // the last value, the filler with index 979, and its last row, 999, has the first payload
      // value.
      EXPECT_EQ(dib.bits[20 * stride + last + b], 75);  // right column starts with the last value
      EXPECT_EQ(dib.bits[999 * stride + last + b], 75);  // ... and ends with the first
    }
    if (bits == 24) {
      EXPECT_EQ(dib.bits[20 * stride + 3], 0x11);  // the second pixel stays
    }
  }
  TDib shortImage;
  ASSERT_EQ(shortImage.Create(30, 147, 8), S_OK);
  // The first 20 rows are the header, so 147 rows leave 127 values, the size that is also refused
  // when the bits are encoded directly.
  EXPECT_EQ(StampDeviceMark(shortImage.header, shortImage.bits, payload, 8), -1);
  EXPECT_EQ(StampDeviceMark(shortImage.header, shortImage.bits, payload, 7), -1);
}

TEST_F(PagePipelineTest, OnlyImagesOfAPhysicalReaderAreMarked) {
  for (int32_t kind : {reader_kind::kOwn, reader_kind::kVirtual}) {
    FakeReader* reader = AddReader(kind);
    reader->deviceType = 0xD694100;
    reader->serialNumber = 7;
    object->SetCurrentPage(0);
    TScannedImage& image = AddImage(reader, 6, 0, 30, 400, 8);
    const size_t stride = 32;
    // The fill value differs from the 0 of the mark's header row, so the first byte of the picture
    // shows whether a mark was written. The stride of 32 is 30 pixels of 8 bits padded to four
    // bytes.
    std::memset(image.image.bits, 0x22, stride * 400);
    lumtar40::State().processingFlags = 0;
    EXPECT_EQ(object->TransferImagesMultipage(true, 0, 0), 0);
    // The flag is set for both kinds of reader, so it says that the image went through the
    // transfer and not that it carries a mark. Only the pixel below shows the difference.
    EXPECT_TRUE(image.flags & 0x100000);
    const uint8_t edge = image.image.bits[0];
    EXPECT_EQ(edge, kind == reader_kind::kOwn ? 0 : 0x22);
  }
}

// A host image is cropped to its located document only when its MRZ is
// located and the document does not fill most of the image; a reader's
// images are cropped as before.
TEST_F(PagePipelineTest, HostImagesAreCroppedOnlyWhenTheMrzIsSafe) {
  const char* kNoMrz = "its MRZ is not located";
  const char* kFills = "the document fills most of it";
  const struct {
    const char* name;
    int32_t kind;
    bool mrzLocated;
    // The image has 64 x 48 = 3072 pixels. The small document covers 20 x 12 = 240 of them, about
    // 8 per cent, and the large one 60 x 40 = 2400, about 78 per cent.
    int32_t width, height;  // of the position on a 64 x 48 image
    const char* kept;
  } rows[] = {
      {"host image, MRZ not located", reader_kind::kVirtual, false, 20, 12, kNoMrz},
      {"host image, document filling it", reader_kind::kVirtual, true, 60, 40, kFills},
      {"host image, small document", reader_kind::kVirtual, true, 20, 12, nullptr},
      {"reader image without MRZ", reader_kind::kOwn, false, 20, 12, nullptr},
  };
  for (const auto& r : rows) {
    // Results stored for the previous row would change the outcome. A leftover MRZ, for example,
    // would count as located in the next row.
    object->FlushResultsList(false);
    FakeReader* reader = AddReader(r.kind);
    object->SetCurrentPage(0);
    AddImage(reader, 6, 0);
    TDocumentPosition position{};
    position.Width = r.width;
    position.Height = r.height;
    position.RightTop = POINT{r.width, r.height};
    TResultContainer c{};
    c.result_type = 85;
    c.buf_length = sizeof(position);
    c.buffer = reinterpret_cast<uint8_t*>(&position);
    object->AddResult(&c, true);
    // The record is declared outside the condition, so it still exists while the crop runs. It
    // stays empty, as its presence on the page is what counts as a located MRZ here.
    TResultMRZDetector detector{};
    if (r.mrzLocated) {
      TResultContainer d{};
      d.result_type = 87;
      d.buf_length = sizeof(detector);
      d.buffer = reinterpret_cast<uint8_t*>(&detector);
      object->AddResult(&d, true);
    }
    tavrin_test::LogCapture log;
    object->DoCropDocument(true);
    const auto lines = log.take();
    size_t noMrz = 0, fills = 0;
    for (const auto& l : lines) {
      noMrz += l.message.find(kNoMrz) != std::string::npos ? 1 : 0;
      fills += l.message.find(kFills) != std::string::npos ? 1 : 0;
    }
    // The comparison is between pointers and not between texts. It works because the rows take
    // their reasons from these same two variables, so a row must not spell the message out itself.
    EXPECT_EQ(noMrz, r.kept == kNoMrz ? 1u : 0u) << r.name;
    // Each reason is checked in every row, so a host image kept for the wrong reason fails as
    // well. The small document and the reader image must log neither.
    EXPECT_EQ(fills, r.kept == kFills ? 1u : 0u) << r.name;
  }
}

// Several documents on one image become pages of their own: each further
// document takes the next page with the page's images and the results of
// its position, on a reader's image and on a host image alike (a host image
// without a located MRZ is then kept whole, but split all the same).
TEST_F(PagePipelineTest, EveryFurtherDocumentOnAnImageTakesAPageOfItsOwn) {
  const struct {
    const char* name;
    int32_t kind;
  } rows[] = {
      {"reader image", reader_kind::kOwn},
      {"host image, MRZ not located", reader_kind::kVirtual},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    object->FlushResultsList(false);
    FakeReader* reader = AddReader(r.kind);
    object->SetCurrentPage(0);
    AddImage(reader, 6, 0);
    // The array belongs to the loop body, so all three positions exist until the pages have been
    // checked.
    TDocumentPosition positions[3]{};
    for (uint32_t n = 0; n < 3; ++n) {
      // The widths 10, 20 and 30 identify the documents, so the test can tell which of them
      // reached which page.
      positions[n].Width = static_cast<int32_t>(10 * (n + 1));
      positions[n].Height = 8;
      TResultContainer c{};
      c.result_type = 85;
      c.buf_length = sizeof(TDocumentPosition);
      c.buffer = reinterpret_cast<uint8_t*>(&positions[n]);
      // All three positions start on page 0, and only the list index separates them.
      c.list_idx = n;
      object->AddResult(&c, true);
    }
    object->DoCropDocument(false);
    for (int32_t page = 0; page < 3; ++page) {
      SCOPED_TRACE(page);
      const TResultContainer* position = object->FindResultByTypeAndPage(85, page);
      ASSERT_NE(position, nullptr);
      ASSERT_TRUE(position->buffer != nullptr);
      EXPECT_EQ(reinterpret_cast<const TDocumentPosition*>(position->buffer)->Width, 10 * (page + 1));
      // Each document was moved to a page of its own, so its position starts again at index 0
      // there, also for the documents that had index 1 and 2.
      EXPECT_EQ(position->list_idx, 0u);
      const auto images = std::count_if(reader->currentImages.items.begin(), reader->currentImages.items.end(),
                                        [page](const auto& i) { return i->page == page; });
      // Each page must hold exactly one image: the one image added has to appear for all three
      // documents.
      EXPECT_EQ(images, 1);
    }
  }
}

// Document bounds answering the crop (512) with a set code and leaving the
// images alone.
class FakeCropModule : public moduleprocessgl::IProcessFunction {
 public:
  FakeCropModule() : IProcessFunction({514, 512}) {}
  int process(int command, const TResultContainerList*, const char*, TResultContainerList**, char**) override {
    // Only crops are counted, and the initialisation always succeeds, so the configured failure
    // cannot stop the wrapper from starting.
    if (command == 512) ++calls;
    return command == 512 ? answer : 0;
  }
  static inline int answer = 0;
  static inline int calls = 0;
};

// A crop that the document-location module refuses (the position does not
// fit the images) ends a reader's page with 63; a host image is read whole
// instead, its page kept.
TEST_F(PagePipelineTest, AFailedCropKeepsAHostImageWhole) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<FakeCropModule>();
  lumtar::Wrappers().bounds.SetName("Bounds");
  ASSERT_TRUE(lumtar::Wrappers().bounds.Init());
  const char* kKept = "the crop to its document failed";
  const struct {
    const char* name;
    int32_t kind;
    int answer;
    int32_t result;
    bool kept;
  } rows[] = {
      {"host image, crop refused", reader_kind::kVirtual, -20601, 0, true},
      {"host image, crop failed", reader_kind::kVirtual, -20600, 0, true},
      {"reader image, crop refused", reader_kind::kOwn, -20601, 63, false},
  };
  for (const auto& r : rows) {
    object->FlushResultsList(false);
    FakeReader* reader = AddReader(r.kind);
    object->SetCurrentPage(0);
    TScannedImage& image = AddImage(reader, 6, 0);
    // The position is small against the 64 x 48 image, so a host image is not kept whole for being
    // filled by its document before the crop is tried.
    TDocumentPosition position{};
    position.Width = 20;
    position.Height = 12;
    position.RightTop = POINT{20, 12};
    TResultContainer c{};
    c.result_type = 85;
    c.buf_length = sizeof(position);
    c.buffer = reinterpret_cast<uint8_t*>(&position);
    object->AddResult(&c, true);
    // A located MRZ is needed for the same reason: without it a host image would be kept before
    // the module is asked, and the count of one crop call below would fail.
    TResultMRZDetector detector{};
    TResultContainer d{};
    d.result_type = 87;
    d.buf_length = sizeof(detector);
    d.buffer = reinterpret_cast<uint8_t*>(&detector);
    object->AddResult(&d, true);
    // The answer is static because the module is registered by type. It is set for each row, and
    // the call count starts again from 0.
    FakeCropModule::answer = r.answer;
    FakeCropModule::calls = 0;
    tavrin_test::LogCapture log;
    EXPECT_EQ(object->DoCropDocument(true), r.result) << r.name;
    // Exactly one call shows that the crop was really tried and that its failure, not an earlier
    // check, decided the outcome. It also shows that a failed crop is not repeated.
    EXPECT_EQ(FakeCropModule::calls, 1) << r.name;
    size_t kept = 0;
    for (const auto& l : log.take()) kept += l.message.find(kKept) != std::string::npos ? 1 : 0;
    EXPECT_EQ(kept, r.kept ? 1u : 0u) << r.name;
    // The host image keeps its size and its position.
    if (r.kept) {
      EXPECT_EQ(image.image.Width(), 64) << r.name;
      // A bitmap height may be negative when the rows run from top to bottom, so only its size is
      // compared.
      EXPECT_EQ(std::abs(image.image.Height()), 48) << r.name;
      EXPECT_TRUE(object->HasResultType(85)) << r.name;
    }
  }
  lumtar::Wrappers().bounds.Free(true);
  orchestrator.UnregisterModule<FakeCropModule>();
}

// A low-resolution page is doubled with every coordinate its results hold:
// the symbols of the text fields, the position's resolution and the MRZ
// symbols as well as the field rectangles and corners.
TEST(PageStagesScaling, DoublingAResultScalesSymbolsResolutionAndMrzSymbols) {
  // The test builds the whole chain by hand, from the field to its string and on to the symbol.
  // Each level has a count of 1, so the scaling has to follow both pointers to reach the symbol's
  // rectangle.
  TSymbolResult symbols[1]{};
  symbols[0].SymbolRect = {3, 4, 7, 9};
  TStringResultSDK strings[1]{};
  strings[0].SymbolsCount = 1;
  strings[0].StringResult = symbols;
  TDocVisualExtendedField field{};
  field.FieldRect = {1, 2, 3, 5};
  field.StringsCount = 1;
  field.StringsResult = strings;
  TDocVisualExtendedInfo info{1, &field, 1};
  TResultContainer text{};
  text.result_type = 17;
  text.buffer = reinterpret_cast<uint8_t*>(&info);
  // The records are changed in place. No buffer length was set on the container, so the scaling
  // has to go by the result type and the counts inside the record.
  ScaleResultContainer(&text, 2.0);
  EXPECT_EQ(field.FieldRect.bottom, 10);
  // Every edge is multiplied by 2: the symbol's left edge 3 becomes 6 and its bottom 9 becomes 18.
  EXPECT_EQ(symbols[0].SymbolRect.left, 6);
  EXPECT_EQ(symbols[0].SymbolRect.bottom, 18);

  TDocumentPosition position{};
  position.LeftTop = {10, 20};
  // The resolution has to grow with the picture. The document keeps its real size but covers twice
  // as many pixels each way, so 300 becomes 600.
  position.Dpi = 300;
  TResultContainer located{};
  located.result_type = 85;
  located.buffer = reinterpret_cast<uint8_t*>(&position);
  ScaleResultContainer(&located, 2.0);
  EXPECT_EQ(position.LeftTop.y, 40);
  EXPECT_EQ(position.Dpi, 600);

  auto detector = std::make_unique<TResultMRZDetector>();
  *detector = TResultMRZDetector{};
  detector->boundingQuadrangle[0] = 5.f;
  // The number of rows and the row's length are both set to 1, so that the symbol given a value
  // below belongs to a row that is in use.
  detector->MRZRowsNum = 1;
  detector->MRZRows[0].length = 1;
  detector->MRZRows[0].symbols[0][1] = 8.f;
  TResultContainer mrz{};
  mrz.result_type = 87;
  mrz.buffer = reinterpret_cast<uint8_t*>(detector.get());
  ScaleResultContainer(&mrz, 2.0);
  EXPECT_FLOAT_EQ(detector->boundingQuadrangle[0], 10.f);
  EXPECT_FLOAT_EQ(detector->MRZRows[0].symbols[0][1], 16.f);
}

}  // namespace
