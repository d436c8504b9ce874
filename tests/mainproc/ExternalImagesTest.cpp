// Host-image processing on the virtual reader: what becomes of the host's
// images (pages, resolutions, device marks) and the page bookkeeping shared
// with the scenario (swapping and ordering pages).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "DepthPixels.h"
#include "api/ApiTestSupport.h"
#include "api/ProcessingOptions.h"
#include "common/LogCapture.h"
#include "common/images/dib.h"
#include "mainproc/DeviceMarkStamp.h"
#include "mainproc/HostImages.h"
#include "mainproc/wrappers/WrapperTestSupport.h"
#include "platform/named_lock.h"
#include "procmgr/DePersonalizeRules.h"
#include "results/record_memory.h"
#include "results/records/document_position_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace {

using apitest::ApiTest;

constexpr int32_t kPpm300 = 11811;

struct HostImage {
  TDib dib;
  TRawImageContainer raw{};
  TResultContainer container{};
  HostImage(int32_t w, int32_t h, uint32_t page, int32_t ppm = kPpm300, int32_t bits = 24) {
    dib.Create(w, h, bits);
    std::memset(dib.bits, 210, dib.Header().biSizeImage);
    dib.SetResolution(ppm, ppm);
    raw = TRawImageContainer{dib.header, dib.bits};
    container.result_type = 1;
    container.light = 6;
    container.page_idx = page;
    container.buf_length = sizeof(raw);
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
  }
};

int32_t Mm(double mm) { return static_cast<int32_t>(mm * kPpm300 / 1000.0); }

class ExternalImagesTest : public ApiTest {
 protected:
  void TearDown() override {
    lumtar40::Options().trustDpi = false;
    ApiTest::TearDown();
  }
  TReaderDevice* reader = nullptr;
  void SetUp() override {
    ApiTest::SetUp();
    reader = AddReader(reader_kind::kVirtual);
  }
};

TEST_F(ExternalImagesTest, ASecondPageIsSkippedWithMultipageOff) {
  object->multiPageMode = false;
  lumtar40::State().processingFlags = 0x440;
  HostImage a(Mm(125), Mm(88), 0), b(Mm(125), Mm(88), 1);
  std::vector<TResultContainer> containers{a.container, b.container};
  TResultContainerList list{2, containers.data()};
  bool multipage = false, stop = false;
  int32_t first = -1, last = -1;
  EXPECT_EQ(object->LoadExternalImages(&list, multipage, first, last, {}, stop, true, ""), 0);
  EXPECT_FALSE(stop);
  // The white page and its grey stand-in for the missing infrared image.
  ASSERT_EQ(reader->currentImages.Count(), 2);
  EXPECT_EQ(reader->currentImages.GetAt(1)->light, 0x2000000u);
  const TScannedImage& r = *reader->currentImages.GetAt(0);
  EXPECT_EQ(r.listIndex, 0);
  EXPECT_EQ(r.page, -1);
  EXPECT_EQ(r.image.Header().biXPelsPerMeter, kPpm300);
  EXPECT_EQ(r.flags & 0x1F, 0x1Fu);
  EXPECT_FALSE(multipage);
}

TEST_F(ExternalImagesTest, PagesOfTheHostWithMultipageOn) {
  lumtar40::State().processingFlags = 0x440;
  HostImage a(Mm(125), Mm(88), 0), b(Mm(125), Mm(88), 1), c(Mm(85.6), Mm(54), 1);
  std::vector<TResultContainer> containers{a.container, b.container, c.container};
  TResultContainerList list{3, containers.data()};
  bool multipage = true, stop = false;
  int32_t first = 0, last = 1;
  EXPECT_EQ(object->LoadExternalImages(&list, multipage, first, last, {}, stop, true, ""), 0);
  // The card of page 1 has another size than the page's first image: dropped.
  std::vector<int32_t> whitePages;
  for (const auto& r : reader->currentImages.items)
    if (r->light == 6) whitePages.push_back(r->page);
  EXPECT_EQ(whitePages, (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(multipage);
}

TEST_F(ExternalImagesTest, LargeImagesAreScaledUnlessTheUserSwitchedItOff) {
  lumtar40::State().processingFlags = 0x440;
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    std::unique_ptr<platform::NamedLock> lock;
    if (locked) lock = std::make_unique<platform::NamedLock>(lumtar::kResizeLockName);
    HostImage big(6000, 4000, 0, kPpm300, 8);
    TResultContainerList list{1, &big.container};
    bool multipage = false, stop = false;
    int32_t first = -1, last = -1;
    {
      std::lock_guard<std::recursive_mutex> images(object->ImagesMutex());
      reader->currentImages.Clear();
    }
    ASSERT_EQ(object->LoadExternalImages(&list, multipage, first, last, {}, stop, true, ""), 0);
    ASSERT_GE(reader->currentImages.Count(), 1);
    EXPECT_EQ(reader->currentImages.GetAt(0)->image.Width(), locked ? 6000 : 4857);
  }
}

TEST_F(ExternalImagesTest, NothingLoadableAnswersInvalidParameter) {
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(Run(36, reinterpret_cast<intptr_t>(&empty), 0x440), 12);
  TResultContainer text{};
  text.result_type = 3;
  TResultContainerList notImages{1, &text};
  EXPECT_EQ(Run(36, reinterpret_cast<intptr_t>(&notImages), 0x440), 12);
  // The page's notifications are closed all the same.
  EXPECT_EQ(object->LastCommandResult(), 12);
}

TEST_F(ExternalImagesTest, TheDeviceMarkNamesTheReader) {
  HostImage page(Mm(125), Mm(88), 0);
  marktest::Stamp(page.dib, 0x10000005u, 4242);
  TResultContainerList list{1, &page.container};
  Run(36, reinterpret_cast<intptr_t>(&list), 0x440);
  const TResultContainer* type = object->FindResultByType(82);
  ASSERT_NE(type, nullptr);
  const uint8_t* buffer = type->buffer;  // packed container: read into a local
  ASSERT_NE(buffer, nullptr);
  const TDeviceTypeInfo record = *reinterpret_cast<const TDeviceTypeInfo*>(buffer);
  EXPECT_EQ(record.devType, 0x10000005u);
  EXPECT_EQ(record.devId, 4242u);
}

// A module that, at the page resets of the numbered page, stores the page's
// visual zone text with the surname's area, as the reading of the page would.
Lumtar40* g_textObject = nullptr;
class SurnameOnResetModule : public moduleprocessgl::IProcessFunction {
 public:
  SurnameOnResetModule() : IProcessFunction({12205}) {}
  int process(int, const TResultContainerList*, const char*, TResultContainerList**, char**) override {
    // Once the page is numbered, and again should a later reset find it gone.
    if (!g_textObject || g_textObject->CurrentPage() < 0 || g_textObject->FindResultByTypeAndIndex(17, 0)) return 0;
    stored = true;
    TResultContainer text = apitest::TextResult(17, {{1, "UTO"}, {25, "ERIKSSON"}});
    reinterpret_cast<TDocVisualExtendedInfo*>(text.buffer)->pArrayFields[1].FieldRect = TRect{8, 40, 40, 20};
    g_textObject->AddResult(&text, true);
    apitest::Release(text);
    return 0;
  }
  static inline bool stored = false;
};

std::vector<std::vector<uint8_t>> g_hostPixels;
void OnHostImage(const TResultContainer* c, int32_t*, int32_t*) {
  if (!c || c->result_type != 1 || !c->buffer) return;
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
  g_hostPixels.emplace_back(raw->bits, raw->bits + raw->bmi->bmiHeader.biSizeImage);
}

TEST_F(ExternalImagesTest, HostImagesAreHandedOverAfterTheDepersonalisationRules) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<SurnameOnResetModule>();
  SurnameOnResetModule::stored = false;
  g_textObject = object;
  ASSERT_TRUE(ReadDePersonalizeRules(R"({"dePersonalize": [{"textFieldTypes": [25]}]})"));
  // A page of dark and light stripes: the blur of the field's area changes it.
  HostImage page(64, 48, 0);
  const int32_t stride = static_cast<int32_t>(page.dib.stride);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < stride; ++x) page.dib.bits[y * stride + x] = (x / 3) % 2 ? 0xFF : 0x00;
  TResultContainerList list{1, &page.container};
  g_hostPixels.clear();
  lumtar40::State().resultCallback = &OnHostImage;
  // Visual zone reading only.
  Run(36, reinterpret_cast<intptr_t>(&list), 0x80);
  lumtar40::State().resultCallback = nullptr;
  ReadDePersonalizeRules(R"({"dePersonalize": []})");
  g_textObject = nullptr;
  orchestrator.UnregisterModule<SurnameOnResetModule>();
  EXPECT_TRUE(SurnameOnResetModule::stored);
  ASSERT_FALSE(g_hostPixels.empty());
  auto stripe = [](uint32_t byte) -> uint8_t { return (byte / 3) % 2 ? 0xFF : 0x00; };
  for (const std::vector<uint8_t>& pixels : g_hostPixels) {
    const uint32_t rowBytes = static_cast<uint32_t>(pixels.size() / 48);
    size_t changedInside = 0, changedOutside = 0;
    for (uint32_t x = 0; x < rowBytes; ++x) {
      if (pixels[40 * rowBytes + x] != stripe(x) && x >= 8 * 3 && x < 40 * 3) ++changedInside;
      if (pixels[5 * rowBytes + x] != stripe(x)) ++changedOutside;
    }
    EXPECT_GT(changedInside, 0u);
    EXPECT_EQ(changedOutside, 0u);
  }
}

TEST_F(ExternalImagesTest, ResolutionOfImagesThatAreNoDocument) {
  // A 400 mm square at 300 dpi, no mark: under location its resolution is
  // not believed unless TrustDPI is on.
  for (bool trust : {false, true}) {
    SCOPED_TRACE(trust);
    lumtar40::Options().trustDpi = trust;
    HostImage sheet(Mm(200), Mm(400), 0);
    TResultContainerList list{1, &sheet.container};
    Run(36, reinterpret_cast<intptr_t>(&list), 0x10 | 0x40);
    ASSERT_GE(reader->currentImages.Count(), 1);
    EXPECT_EQ(reader->currentImages.GetAt(0)->image.Header().biXPelsPerMeter, trust ? kPpm300 : 0);
  }
}

// Host pages of every depth, their rows stored bottom-up or top-down: the
// page's record holds the page's pixels, row for row in their stored order,
// grey for 8 bits a pixel or fewer (palette pages read through an even grey
// ramp) and colour above.
TEST_F(ExternalImagesTest, HostPagesOfEveryDepthAndRowOrderKeepTheirPixels) {
  constexpr int32_t kWidth = 37, kHeight = 23;
  auto level = [](int32_t x, int32_t y, int32_t channel) { return static_cast<uint8_t>(x * 7 + y * 13 + channel * 71); };
  for (int32_t bits : {1, 4, 8, 16, 24, 32})
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, top-down " << topDown);
      HostImage page(kWidth, kHeight, 0, kPpm300, bits);
      const int64_t stride = page.dib.stride;
      // The expected blue, green and red of each stored pixel.
      std::vector<std::array<uint8_t, 3>> expected(static_cast<size_t>(kWidth) * kHeight);
      for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = page.dib.bits + y * stride;
        for (int32_t x = 0; x < kWidth; ++x)
          expected[static_cast<size_t>(y) * kWidth + x] =
              tavrin_test::StoreDepthPixel(row, x, bits, {level(x, y, 0), level(x, y, 1), level(x, y, 2), level(x, y, 3)});
      }
      BITMAPINFO hostHeader = *page.dib.header;
      if (topDown) hostHeader.bmiHeader.biHeight = -kHeight;
      page.raw.bmi = &hostHeader;
      {
        std::lock_guard<std::recursive_mutex> images(object->ImagesMutex());
        reader->currentImages.Clear();
      }
      TResultContainerList list{1, &page.container};
      Run(36, reinterpret_cast<intptr_t>(&list), 0x80 | 0x2000 | 0x4000);
      ASSERT_GE(reader->currentImages.Count(), 1);
      const TDib& record = reader->currentImages.GetAt(0)->image;
      ASSERT_EQ(record.BitCount(), bits <= 8 ? 8 : 24);
      ASSERT_EQ(record.Width(), kWidth);
      ASSERT_EQ(record.Height(), kHeight);
      size_t wrong = 0;
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
          const uint8_t* px = record.bits + y * record.stride + (bits <= 8 ? x : 3 * x);
          const std::array<uint8_t, 3>& e = expected[static_cast<size_t>(y) * kWidth + x];
          if (bits <= 8 ? px[0] != e[0] : (px[0] != e[0] || px[1] != e[1] || px[2] != e[2])) ++wrong;
        }
      EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(ExternalImagesTest, SwappingPages) {
  for (int32_t page : {0, 1}) {
    auto record = std::make_unique<TScannedImage>();
    record->page = page;
    record->light = page == 0 ? 6 : 24;
    reader->currentImages.items.push_back(std::move(record));
    TResultContainer c = apitest::TextResult(3, {{51, page == 0 ? "FIRST" : "SECOND"}}, static_cast<uint32_t>(page));
    object->AddResult(&c, false);
    apitest::Release(c);
  }
  object->SetCurrentPage(1);
  object->SwapPages(0, 1);
  EXPECT_EQ(reader->currentImages.GetAt(0)->page, 1);
  EXPECT_EQ(reader->currentImages.GetAt(1)->page, 0);
  EXPECT_EQ(object->CurrentPage(), 0);
  const TResultContainer* first = object->FindResultByTypeAndPage(3, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<const TDocVisualExtendedInfo*>(first->buffer)->pArrayFields[0].GetValue().rfind("SECOND", 0), 0u);
  object->SwapPages(1, 1);
  EXPECT_EQ(reader->currentImages.GetAt(0)->page, 1);
}

TEST_F(ExternalImagesTest, PagesWithoutNamesAreOrderedByPortrait) {
  auto storePortrait = [&](uint32_t page) {
    auto* info = new TDocGraphicsInfo{1, results::NewArray<TDocGraphicField>(1)};
    info->pArrayFields[0].FieldType = kGraphicFieldPortrait;
    TRawImageContainer* portrait = apitest::MakeImage(4, 4, 8);
    info->pArrayFields[0].image = *portrait;  // the field owns its blocks now
    delete portrait;
    TResultContainer c{};
    c.result_type = 6;
    c.buf_length = sizeof(TDocGraphicsInfo);
    c.buffer = reinterpret_cast<uint8_t*>(info);
    c.page_idx = page;
    object->AddResult(&c, false);
    apitest::Release(c);
  };
  auto pageWithPortrait = [&]() {
    for (int32_t p = 0; p < 3; ++p)
      if (object->FindResultByTypeAndPage(6, p)) return p;
    return -1;
  };
  storePortrait(2);
  EXPECT_TRUE(object->OrderPagesByDocument(0, 2));
  EXPECT_EQ(pageWithPortrait(), 0);
  EXPECT_FALSE(object->OrderPagesByDocument(1, 1));

  object->FlushResultsList(false);
  storePortrait(0);
  storePortrait(2);
  object->OrderPagesByDocument(0, 2);
  EXPECT_NE(object->FindResultByTypeAndPage(6, 0), nullptr);
  EXPECT_NE(object->FindResultByTypeAndPage(6, 2), nullptr);
}

// A single host page that document location finds as one ID-3 page, but
// that nothing recognises, is processed once more as a double page: its two
// halves go to document location as pages of their own.
class HostDoublePageTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    reader = AddReader(reader_kind::kVirtual);
    // One ID-3 page filling each image.
    module = AddStandIn({514, 511, 512, 516}, [this](const wraptest::Call& call, common::container::RclHolder& out) {
      return LocateWholeImage(call, out, 2);
    });
    ASSERT_TRUE(wraptest::StartStandInBounds());
  }
  void TearDown() override {
    lumtar::Wrappers().bounds.Free(true);
    WrapperTest::TearDown();
  }
  // The location's answer to 511 and 516: a document of the given format
  // filling the first image of the input, whose size is kept in `located`.
  int LocateWholeImage(const wraptest::Call& call, common::container::RclHolder& out, int32_t docFormat) {
    if (call.command != 511 && call.command != 516) return 0;
    for (uint32_t i = 0; call.input && call.input->List && i < call.input->Count; ++i) {
      const TResultContainer& c = call.input->List[i];
      if (c.result_type != 1 || !c.buffer) continue;
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
      const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
      located.push_back(static_cast<int64_t>(h.biWidth) * std::abs(h.biHeight));
      position = TDocumentPosition{};
      position.docFormat = docFormat;
      position.Dpi = locatedDpi;
      position.Width = h.biWidth;
      position.Height = std::abs(h.biHeight);
      position.Center = POINT{h.biWidth / 2, std::abs(h.biHeight) / 2};
      position.LeftTop = POINT{0, 0};
      position.RightTop = POINT{h.biWidth, 0};
      position.LeftBottom = POINT{0, std::abs(h.biHeight)};
      position.RightBottom = POINT{h.biWidth, std::abs(h.biHeight)};
      out.add(wraptest::View(85, &position, sizeof position));
      break;
    }
    return 0;
  }

  TReaderDevice* reader = nullptr;
  std::shared_ptr<wraptest::StandIn> module;
  TDocumentPosition position{};
  std::vector<int64_t> located;
  int32_t locatedDpi = 0;  // the resolution the location measures
};

TEST_F(HostDoublePageTest, AnUnrecognisedId3PageIsRetriedAsADoublePage) {
  object->multiPageMode = false;
  HostImage page(Mm(125), Mm(88), 0);
  TResultContainerList list{1, &page.container};
  const char* kSplit = "docFormat is dfID3_x2";
  {
    // Location and type recognition asked: the page goes round once more,
    // now as a double page, and is split into its two halves.
    tavrin_test::LogCapture log;
    EXPECT_EQ(Run(36, reinterpret_cast<intptr_t>(&list), 0x10 | 0x20), 0);
    EXPECT_EQ(log.count(kSplit), 1u);
  }
  ASSERT_FALSE(located.empty());
  EXPECT_EQ(located.front(), static_cast<int64_t>(Mm(125)) * Mm(88));
  {
    // Without type recognition there is no second round.
    tavrin_test::LogCapture log;
    EXPECT_EQ(Run(36, reinterpret_cast<intptr_t>(&list), 0x10), 0);
    EXPECT_EQ(log.count(kSplit), 0u);
  }
}

// A host page of an untrusted resolution below the believed range that
// nothing recognises goes round once more: its results of the first round
// are dropped, and the reloaded page holds its original resolution again.
TEST_F(HostDoublePageTest, AReloadedPageKeepsItsOriginalResolution) {
  object->multiPageMode = false;
  // Located as an ID-2 page: not recognised, and no double page either.
  module->handler = [this](const wraptest::Call& call, common::container::RclHolder& out) {
    return LocateWholeImage(call, out, 1);
  };
  constexpr int32_t kLow = 5000;  // below 7283 pixels per metre
  HostImage page(Mm(105), Mm(74), 0, kLow);
  TResultContainerList list{1, &page.container};
  EXPECT_EQ(Run(36, reinterpret_cast<intptr_t>(&list), 0x10 | 0x20), 0);
  ASSERT_EQ(located.size(), 2u);  // located on loading and again after the reload
  const TResultContainer* original = object->FindResultByTypeAndPage(75, 0);
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(original->buf_length, 4u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(original->buffer), static_cast<uintptr_t>(kLow));
}

// A host page whose resolution is unknown takes the one the location
// measured, in its colour image and in its 8-bit companion alike, for the
// rest of the command.
TEST_F(HostDoublePageTest, APageOfUnknownResolutionTakesTheLocatedOne) {
  object->multiPageMode = false;
  locatedDpi = kPpm300;
  // Located as an ID-1 card, the page counts as recognised: it is not
  // loaded a second time.
  module->handler = [this](const wraptest::Call& call, common::container::RclHolder& out) {
    return LocateWholeImage(call, out, 0);
  };
  HostImage page(Mm(85.6), Mm(54), 0, 0);
  TResultContainerList list{1, &page.container};
  EXPECT_EQ(Run(36, reinterpret_cast<intptr_t>(&list), 0x20), 0);
  ASSERT_FALSE(located.empty());
  size_t companions = 0;
  ASSERT_GE(reader->currentImages.Count(), 1);
  for (const auto& r : reader->currentImages.items) {
    SCOPED_TRACE(r->light);
    ASSERT_NE(r->image.header, nullptr);
    EXPECT_EQ(r->image.Header().biXPelsPerMeter, kPpm300);
    EXPECT_EQ(r->image.Header().biYPelsPerMeter, kPpm300);
    if (!r->image8.header) continue;
    ++companions;
    EXPECT_EQ(r->image8.Header().biXPelsPerMeter, kPpm300);
    EXPECT_EQ(r->image8.Header().biYPelsPerMeter, kPpm300);
  }
  EXPECT_GE(companions, 1u);
}

// A host image that document location finds to be a double page is cut into
// its two halves once: the halves are pages of their own and are not taken
// for double pages again.
TEST_F(HostDoublePageTest, ADoublePageFoundAtLoadingBecomesTwoPages) {
  object->multiPageMode = true;
  // The whole image is one double page the first time.
  module->handler = [this](const wraptest::Call& call, common::container::RclHolder& out) {
    return LocateWholeImage(call, out, located.empty() ? 5 : 2);
  };
  HostImage spread(Mm(250), Mm(88), 0);
  TResultContainerList list{1, &spread.container};
  EXPECT_EQ(Run(36, reinterpret_cast<intptr_t>(&list), 0x10), 0);
  // One white image a page, each a half of the spread turned upright.
  std::map<int32_t, int32_t> whitePages;
  for (const auto& r : reader->currentImages.items) {
    if (r->light != 6) continue;
    ++whitePages[r->page];
    EXPECT_EQ(std::abs(r->image.Height()), Mm(250) / 2);
  }
  EXPECT_EQ(whitePages, (std::map<int32_t, int32_t>{{0, 1}, {1, 1}}));
}

// A bounds module whose full location fails and whose one-record location
// answers a record of its own; a second one-record call finds nothing and
// reuses that record.
class OneRecordBounds : public moduleprocessgl::IProcessFunction {
 public:
  OneRecordBounds() : IProcessFunction({static_cast<moduleprocessgl::eProcessGlCommands>(514),
                                        static_cast<moduleprocessgl::eProcessGlCommands>(511),
                                        static_cast<moduleprocessgl::eProcessGlCommands>(516)}) {}
  int process(int command, const TResultContainerList*, const char*, TResultContainerList** output,
              char**) override {
    if (command == 511) return 1;
    if (command != 516) return 0;
    ++oneRecordCalls;
    record = TDocumentPosition{};
    if (oneRecordCalls > 1) {
      record.docFormat = 99;
      return 1;
    }
    record.docFormat = 2;
    record.Width = 40;
    record.Height = 30;
    if (output) *output = reinterpret_cast<TResultContainerList*>(&record);
    return 0;
  }
  int oneRecordCalls = 0;
  TDocumentPosition record{};
};

class OneRecordLocationTest : public wraptest::WrapperTest {};

TEST_F(OneRecordLocationTest, APositionWithoutContainersIsStoredFromTheAnswerOfTheOnlyLocation) {
  auto module = std::make_shared<OneRecordBounds>();
  common::modularity::ModuleOrchestrator::Instance().Register(module, 0x7a6f0001, "OneRecordBounds", {});
  ids_.push_back(0x7a6f0001);
  ASSERT_TRUE(wraptest::StartStandInBounds());
  TReaderDevice* reader = AddReader(reader_kind::kVirtual);
  auto image = std::make_unique<TScannedImage>();
  image->light = 6;
  image->page = -1;
  image->flags = 0x3;
  image->Init(64, 48, 24);
  image->image.SetResolution(kPpm300, kPpm300);
  reader->currentImages.items.push_back(std::move(image));
  object->SetCurrentPage(-1);
  EXPECT_EQ(object->DoDocumentLocation(true, false), 0);
  lumtar::Wrappers().bounds.Free(true);
  // The located record is kept as the module answered it, from one run.
  EXPECT_EQ(module->oneRecordCalls, 1);
  const TResultContainer* position = object->FindResultByType(85);
  ASSERT_NE(position, nullptr);
  ASSERT_TRUE(position->buffer != nullptr);
  EXPECT_EQ(reinterpret_cast<const TDocumentPosition*>(position->buffer)->docFormat, 2);
}

}  // namespace
