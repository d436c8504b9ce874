// The colour compensation wrapper against a stand-in module: the containers
// and device record of each command, in order, and the answers the wrapper
// makes of the module's codes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/LogCapture.h"
#include "common/threads/SignalFlags.h"
#include "devices/CalibrationImages.h"
#include "imaging/ImageHelper.h"
#include "imaging/ImagingTypes.h"
#include "devices/ReaderDevice.h"
#include "results/record_memory.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"
#include "results/records/device_type_records.h"

namespace {

using Lines = std::vector<std::string>;

// What the module saw of one container.
struct Seen {
  uint32_t type;
  uint32_t light;
  uint32_t page;
  TDeviceTypeInfo device;  // for the device record
};

class StandInModule : public moduleprocessgl::IProcessFunction {
 public:
  StandInModule()
      : moduleprocessgl::IProcessFunction({static_cast<moduleprocessgl::eProcessGlCommands>(1900),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(1901),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(1902),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(1903),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(1904),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(1910),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(1911)}) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
              char**) override {
    std::lock_guard<std::mutex> lock(mutex);
    commands.push_back(command);
    std::vector<Seen> seen;
    for (uint32_t i = 0; input && i < input->Count; ++i) {
      const TResultContainer& c = input->List[i];
      Seen s{c.result_type, c.light, c.page_idx, {}};
      if (c.result_type == 82 && c.buffer) std::memcpy(&s.device, c.buffer, sizeof s.device);
      seen.push_back(s);
    }
    inputs.push_back(seen);
    if (command == 1904 && input && input->Count >= 3 && input->List[2].result_type == 1) {
      // Ambient removal of raw frames: the output (third) takes image minus
      // background.
      auto* image = reinterpret_cast<TRawImageContainer*>(input->List[0].buffer);
      auto* background = reinterpret_cast<TRawImageContainer*>(input->List[1].buffer);
      auto* out = reinterpret_cast<TRawImageContainer*>(input->List[2].buffer);
      out->bits[0] = static_cast<uint8_t>(image->bits[0] - background->bits[0]);
    }
    if (command == 1910 && output && input && input->Count >= 1) {
      // The maps of one light: a calibration container of that light; the
      // entry's full image width is remembered.
      const auto* entry = reinterpret_cast<const TRawCalibrationImageEntry*>(input->List[0].buffer);
      packedWidths.push_back(entry->images[0].bmi ? entry->images[0].bmi->bmiHeader.biWidth : 0);
      produced.clear();
      static uint8_t maps[4] = {7, 7, 7, 7};
      TResultContainer c{};
      c.result_type = 91;
      c.light = entry->light;
      c.buf_length = sizeof maps;
      c.buffer = maps;
      produced.add(c);
      *output = &produced.list();
    }
    if (command == 1911 && output) {
      produced.clear();
      // One calibration entry: the light and three empty images.
      static uint8_t entry[52] = {6};
      TResultContainer c{};
      c.result_type = 65;
      c.light = 6;
      c.buf_length = sizeof entry;
      c.buffer = entry;
      produced.add(c);
      *output = &produced.list();
    }
    return answer;
  }
  std::mutex mutex;
  std::vector<int> commands;
  std::vector<std::vector<Seen>> inputs;
  common::container::RclHolder produced;
  std::vector<int32_t> packedWidths;
  int answer = 0;
};

// A reader that records its control commands.
class RecordingReader : public TReaderDevice {
 public:
  RecordingReader() : TReaderDevice(reader_kind::kOwn) {}
  int32_t ExecuteControlCommand(int32_t code, void* parameter) override {
    controls.push_back(code);
    if (code == 86 && parameter) {
      TDeviceTypeInfo* record = nullptr;
      std::memcpy(&record, parameter, sizeof record);
      flags.push_back(static_cast<const uint8_t*>(parameter)[8]);
      if (record) record->flip = 0x77;  // the reader completes the record
    }
    return 0;
  }
  // White-object images of every light of the set, 40 x 30 pixels.
  bool LoadCalibrationData(int32_t kind, void* destination, int32_t*, int32_t) override {
    if (kind != 2 || !destination) return false;
    auto* set = static_cast<TRawCalibrationImageSet*>(destination);
    for (uint32_t i = 0; i < set->count; ++i) {
      BITMAPINFO info{};
      info.bmiHeader.biSize = 40;
      info.bmiHeader.biWidth = 40;
      info.bmiHeader.biHeight = 30;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 8;
      std::vector<uint8_t> pixels(40 * 30, 100);
      set->entries[i].images[0] = {reinterpret_cast<BITMAPINFO*>(results::NewBytes(&info, sizeof info)),
                                   results::NewBytes(pixels.data(), pixels.size())};
    }
    return true;
  }
  int32_t StoreCalibrationData(int32_t kind, const TScannedImagesList*, int32_t, const uint8_t* bytes,
                               size_t) override {
    if (kind == 5) stored.push_back(reinterpret_cast<const TResultContainer*>(bytes)->light);
    return 0;
  }
  std::vector<int32_t> controls;
  std::vector<uint8_t> flags;
  std::vector<uint32_t> stored;
};

RecordingReader* g_reader = nullptr;
TReaderDevice* CurrentReader() { return g_reader; }
std::vector<uint32_t> NoLights() { return {}; }

class ColorCompensatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = std::make_shared<StandInModule>();
    common::modularity::ModuleOrchestrator::Instance().Register(module, kModuleId, "ColourStandIn", {});
    reader.deviceType = 0xD694000;
    reader.bayerPattern = 3;
    reader.calibrationVersion = 0x81000005;
    reader.calibrationFormat = true;
    reader.deviceHandle = 7;
    g_reader = &reader;
    wrapper = std::make_unique<TColorCompensator>();
    wrapper->SetReaderSource(&CurrentReader);
    wrapper->SetCalibratedLightsSource(&NoLights);
    wrapper->SetStaticallyLinked(true);
    wrapper->SetInitCommands({1900});
    wrapper->SetName("ColorCompensation");
    ASSERT_TRUE(wrapper->Init());
    // The wrapper takes the reader as its own (no calibration lights).
    EXPECT_FALSE(wrapper->DemosaicPage(nullptr, false, 0));
    module->commands.clear();
    module->inputs.clear();
  }
  void TearDown() override {
    wrapper.reset();
    g_reader = nullptr;
    common::modularity::ModuleOrchestrator::Instance().Unregister(kModuleId);
  }
  std::unique_ptr<TScannedImage> Frame(uint32_t light, uint8_t value, int32_t listIndex = 0) {
    auto r = std::make_unique<TScannedImage>();
    r->light = light;
    r->flags = 1;
    r->page = listIndex;
    r->listIndex = listIndex;
    EXPECT_TRUE(r->Init(4, 4, 24));
    std::fill(r->image.bits, r->image.bits + r->image.stride * 4, value);
    std::fill(r->image8.bits, r->image8.bits + r->image8.stride * 4, value);
    return r;
  }
  void AddCalibration(uint32_t light, int32_t set) {
    static uint8_t data[4] = {1, 2, 3, 4};
    TResultContainer c{};
    c.result_type = 91;
    c.light = light;
    c.buf_length = sizeof data;
    c.buffer = data;
    c.page_idx = static_cast<uint32_t>(set);
    wrapper->AddCalibration(c);
  }
  static std::vector<std::pair<uint32_t, uint32_t>> Kinds(const std::vector<Seen>& seen) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Seen& s : seen) out.emplace_back(s.type, s.light);
    return out;
  }

  static constexpr uint64_t kModuleId = 0x5c1900;
  std::shared_ptr<StandInModule> module;
  RecordingReader reader;
  std::unique_ptr<TColorCompensator> wrapper;
};

using Kind = std::pair<uint32_t, uint32_t>;

TEST_F(ColorCompensatorTest, AmbientRemovalSendsTheRawFramesTheOutputTheCalibrationAndTheDevice) {
  auto image = Frame(24, 90, 1);
  auto off = Frame(0, 10, 1);
  AddCalibration(24, 1);
  AddCalibration(24, 0);
  ASSERT_TRUE(wrapper->ImgSubtraction(image.get(), off.get(), true));
  ASSERT_EQ(module->commands, std::vector<int>{1904});
  const auto& seen = module->inputs[0];
  EXPECT_EQ(Kinds(seen), (std::vector<Kind>{{24, 24 | 0x80000000u}, {24, 0x80000000u}, {1, 24}, {91, 24}, {82, 0}}));
  EXPECT_EQ(seen[3].page, 1u);  // the calibration set of the frame's list index
  const TDeviceTypeInfo& d = seen[4].device;
  EXPECT_EQ(d.devType, 0xD694000u);
  EXPECT_EQ(d.cameraIndex, 1u);
  EXPECT_EQ(d.bayerMatrix, 3u);
  EXPECT_EQ(d.resultLightType, 24u);
  EXPECT_EQ(d.execLightCompensation, 1u);
  EXPECT_EQ(d.execColorCompensation, 1u);
  EXPECT_EQ(d.execGammaCorrection, 1u);  // the calibration-format word
  EXPECT_EQ(d.calibrationVersion, 0x81000005u);
  EXPECT_EQ(d.flip, 0x77u);  // completed by the reader first
  EXPECT_EQ(reader.flags, std::vector<uint8_t>{0});
  EXPECT_EQ(image->image.bits[0], 80);
  // A module error is not the subtraction's concern.
  module->answer = 5;
  tavrin_test::LogCapture log;
  EXPECT_TRUE(wrapper->ImgSubtraction(image.get(), off.get(), false));
  EXPECT_EQ(log.count("AmbientRemovalRAW error 5"), 1u);
  EXPECT_FALSE(wrapper->ImgSubtraction(image.get(), nullptr, false));
}

TEST_F(ColorCompensatorTest, AnImageWithoutItsCalibrationIsNotSubtractedWhileOthersAreHeld) {
  AddCalibration(6, 0);
  auto image = Frame(24, 90);
  auto off = Frame(0, 10);
  EXPECT_TRUE(wrapper->ImgSubtraction(image.get(), off.get(), true));
  EXPECT_TRUE(module->commands.empty());
  EXPECT_EQ(image->image.bits[0], 90);
}

TEST_F(ColorCompensatorTest, GlareJoinsNameTheHalvesAndTheAxialJoinIsNeverCompensated) {
  AddCalibration(4, 0);
  AddCalibration(2, 0);
  auto side = Frame(4, 1);
  auto top = Frame(2, 2);
  auto out = Frame(6, 0);
  wrapper->MakeRGBFrom2Images(side.get(), top.get(), out.get(), true, 6, 0);
  ASSERT_EQ(module->commands, std::vector<int>{1902});
  EXPECT_EQ(Kinds(module->inputs[0]), (std::vector<Kind>{{1, 6},
                                                         {24, 4 | 0x80000000u},
                                                         {91, 4},
                                                         {24, 2 | 0x80000000u},
                                                         {91, 2},
                                                         {82, 0}}));
  EXPECT_EQ(module->inputs[0][5].device.execColorCompensation, 1u);
  EXPECT_EQ(reader.flags, std::vector<uint8_t>{1});  // glare: flag byte 1
  wrapper->MakeRGBFrom2Images(side.get(), top.get(), out.get(), true, 3072, 0);
  EXPECT_EQ(Kinds(module->inputs[1]),
            (std::vector<Kind>{{1, 3072}, {24, 2048 | 0x80000000u}, {24, 1024 | 0x80000000u}, {82, 0}}));
  EXPECT_EQ(module->inputs[1][3].device.execLightCompensation, 0u);
  // Any other light: only the output and the device record.
  EXPECT_TRUE(wrapper->MakeRGBFrom2RAW(&side->image8, &top->image8, &out->image, false, 5, 0));
  EXPECT_EQ(Kinds(module->inputs[2]), (std::vector<Kind>{{1, 5}, {82, 0}}));
  EXPECT_EQ(module->commands.size(), 3u);
  // The colour join names the frames by their plain lights and leaves out
  // the compensation and calibration-format words.
  EXPECT_TRUE(wrapper->MakeRGBFrom2RGB(&side->image, &top->image, &out->image, 24, 0));
  EXPECT_EQ(Kinds(module->inputs[3]), (std::vector<Kind>{{1, 24}, {1, 16}, {1, 8}, {82, 0}}));
  EXPECT_EQ(module->inputs[3][3].device.execGammaCorrection, 0u);
  EXPECT_EQ(module->inputs[3][3].device.execColorCompensation, 0u);
}

// A raw frame whose picture is made (its OFF frame subtracted into it) is
// joined by its picture, not by its raw frame: a frame still raw is
// demosaiced first and the two pictures are joined. The OVD image of such
// frames is made of their pictures the same way.
TEST_F(ColorCompensatorTest, JoinsAndTheOvdImageOfAMadePictureTakeThePictures) {
  struct Case {
    const char* name;
    uint32_t rightState, leftState;
    std::vector<int> commands;
    bool rightPictureOfAnotherSize = false;  // its demosaic cannot be made
  };
  const Case cases[] = {
      {"both raw", 1, 1, {1902}},
      {"left subtracted", 1, 11, {1901, 1902}},
      {"right subtracted", 11, 1, {1901, 1902}},
      {"both made", 11, 11, {1902}},
      // The raw one's picture is never made: the join takes the raw frames.
      {"left subtracted, right not demosaiced", 1, 11, {1902}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module->commands.clear();
    module->inputs.clear();
    auto right = Frame(2048, 2);
    auto left = Frame(1024, 1);
    right->flags = c.rightState;
    left->flags = c.leftState;
    if (c.rightPictureOfAnotherSize) ASSERT_EQ(right->image.Create(2, 2, 24), S_OK);
    wrapper->MakeRGBFrom2Images(right.get(), left.get(), left.get(), false, 3072, 0);
    ASSERT_EQ(module->commands, c.commands);
    const std::vector<Seen>& join = module->inputs.back();
    if (c.commands.size() == 1 && c.rightState == 1) {
      EXPECT_EQ(Kinds(join), (std::vector<Kind>{{1, 3072}, {24, 2048 | 0x80000000u}, {24, 1024 | 0x80000000u}, {82, 0}}));
      continue;
    }
    EXPECT_EQ(Kinds(join), (std::vector<Kind>{{1, 3072}, {1, 2048}, {1, 1024}, {82, 0}}));
    if (c.commands.size() == 2) {
      // The raw one's demosaic: its raw frame into its own picture.
      const uint32_t raw = c.rightState == 1 ? 2048 : 1024;
      EXPECT_EQ(Kinds(module->inputs[0]), (std::vector<Kind>{{24, raw | 0x80000000u}, {1, raw}, {82, 0}}));
    }
  }
  AddCalibration(0x20000, 0);
  module->commands.clear();
  module->inputs.clear();
  auto ovdLeft = Frame(0x20000, 1);
  ovdLeft->flags = 11;
  auto ovdRight = Frame(0x40000, 2);
  TScannedImage ovd;
  ovd.light = 0x4000000;
  ASSERT_TRUE(ovd.Init(4, 4, 24));
  EXPECT_TRUE(wrapper->MakeOVDImage(ovdLeft.get(), ovdRight.get(), &ovd, 0));
  ASSERT_EQ(module->commands, (std::vector<int>{1901, 1903}));
  EXPECT_EQ(Kinds(module->inputs[1]),
            (std::vector<Kind>{{1, 0x4000000}, {1, 0x20000}, {91, 0x20000}, {1, 0x40000}, {82, 0}}));
}

TEST_F(ColorCompensatorTest, TheOvdImageNeedsCalibration) {
  auto left = Frame(0x20000, 1);
  auto right = Frame(0x40000, 2);
  TScannedImage out;
  out.light = 0x4000000;
  ASSERT_TRUE(out.Init(2, 2, 24));
  EXPECT_FALSE(wrapper->MakeOVDImage(left.get(), right.get(), &out, 0));
  EXPECT_TRUE(module->commands.empty());
  AddCalibration(0x20000, 0);
  EXPECT_TRUE(wrapper->MakeOVDImage(left.get(), right.get(), &out, 0));
  EXPECT_EQ(out.image.Width(), 4);  // made at the frames' size
  ASSERT_EQ(module->commands, std::vector<int>{1903});
  EXPECT_EQ(Kinds(module->inputs[0]), (std::vector<Kind>{{1, 0x4000000},
                                                         {24, 0x20000 | 0x80000000u},
                                                         {91, 0x20000},
                                                         {24, 0x40000 | 0x80000000u},
                                                         {82, 0}}));
  EXPECT_EQ(module->inputs[0][4].device.lightOVDLevel, 85u);
  EXPECT_EQ(module->inputs[0][4].device.resultLightType, 0x4000000u);
}

TEST_F(ColorCompensatorTest, DemosaicCountsFramesOfNoLightAndRefusesMismatchedLists) {
  common::container::RclHolder in, out;
  EXPECT_TRUE(wrapper->Demosaic(&in.list(), &out.list(), true, 0));
  auto frame = Frame(0, 5);
  TRawImageContainer raw{frame->image8.header, frame->image8.bits};
  TRawImageContainer done{frame->image.header, frame->image.bits};
  TResultContainer c{};
  c.result_type = 1;
  c.buf_length = 16;
  c.buffer = reinterpret_cast<uint8_t*>(&raw);
  in.add(c);
  EXPECT_FALSE(wrapper->Demosaic(&in.list(), &out.list(), true, 0));  // no output for the frame
  TResultContainer o = c;
  o.buffer = reinterpret_cast<uint8_t*>(&done);
  out.add(o);
  module->answer = 9;
  // Compensation asked for with no calibration held: the frame is sent
  // with compensation off, not left unwritten.
  EXPECT_TRUE(wrapper->Demosaic(&in.list(), &out.list(), true, 0));  // light 0 passes whatever the answer
  ASSERT_EQ(module->inputs.size(), 1u);
  EXPECT_EQ(Kinds(module->inputs[0]), (std::vector<Kind>{{24, 0x80000000u}, {1, 0}, {82, 0}}));
  EXPECT_EQ(module->inputs[0][2].device.execColorCompensation, 0u);
  EXPECT_EQ(module->inputs[0][2].device.execLightCompensation, 0u);
  EXPECT_TRUE(wrapper->Demosaic(&in.list(), &out.list(), false, 0));  // light 0 passes whatever the answer
  EXPECT_EQ(Kinds(module->inputs[1]), (std::vector<Kind>{{24, 0x80000000u}, {1, 0}, {82, 0}}));
  in.list().List[0].light = 6;
  out.list().List[0].light = 6;
  EXPECT_FALSE(wrapper->Demosaic(&in.list(), &out.list(), false, 0));
  common::container::RclHolder empty;
  EXPECT_FALSE(wrapper->Demosaic(&empty.list(), &out.list(), false, 0));
}

TEST_F(ColorCompensatorTest, DemosaicPageMarksTheFramesOfItsListIndexReady) {
  TScannedImagesList list;
  list.items.push_back(Frame(6, 5, 0));
  list.items.push_back(Frame(128, 5, 1));
  list.items.push_back(Frame(1024, 5, 0));  // axial frames wait for their join
  list.items[0]->image8.SetResolution(18750, 18750);
  EXPECT_TRUE(wrapper->DemosaicPage(&list, false, 0));
  EXPECT_EQ(list.items[0]->flags, 0xBu);
  EXPECT_EQ(list.items[0]->image.Header().biXPelsPerMeter, 18750);
  EXPECT_EQ(list.items[1]->flags, 1u);
  EXPECT_EQ(list.items[2]->flags, 1u);
  EXPECT_EQ(module->commands, std::vector<int>{1901});
  EXPECT_FALSE(wrapper->DemosaicPage(nullptr, true, 0));
}

TEST_F(ColorCompensatorTest, CalibrationFramesAreAnalysedIntoCalibrationImages) {
  auto white = Frame(6, 5, 0);
  auto other = Frame(24, 5, 1);
  common::container::RclHolder output;
  ASSERT_TRUE(wrapper->ConvertAndAnalyseRaw({white.get(), other.get()}, output, 0, false));
  EXPECT_EQ(Kinds(module->inputs[0]), (std::vector<Kind>{{1, 6}, {82, 0}}));
  ASSERT_EQ(output.list().Count, 1u);
  EXPECT_EQ(output.list().List[0].result_type, 65u);
  module->answer = 0x20;
  tavrin_test::LogCapture log;
  EXPECT_FALSE(wrapper->ConvertAndAnalyseRaw({white.get()}, output, 0, false));
  EXPECT_EQ(log.count("Could not Analyse RAW image, error 32 (0X20)."), 1u);
}

TEST_F(ColorCompensatorTest, CalibrationIsPackedPerLightAtTheFrameSize) {
  reader.supportedLights = {6, 24, 128, 2, 4};
  EXPECT_TRUE(wrapper->LoadCalibrationAndSavePacked(80, 60, false, 80, 20));
  // Side lights on: 6, 24 with 16 and 8 after it, 128, 2, 4 - seven entries.
  EXPECT_EQ(reader.stored, (std::vector<uint32_t>{6, 24, 16, 8, 128, 2, 4}));
  EXPECT_EQ(module->packedWidths, std::vector<int32_t>(7, 80));  // resized to the frame
  ASSERT_EQ(module->commands.size(), 8u);
  EXPECT_EQ(module->commands.back(), 1900);
  reader.stored.clear();
  module->packedWidths.clear();
  wrapper->SetSideLights(false);
  EXPECT_TRUE(wrapper->LoadCalibrationAndSavePacked(40, 60, false, 80, 20));
  EXPECT_EQ(reader.stored, (std::vector<uint32_t>{6, 24, 128}));
  EXPECT_EQ(module->packedWidths, std::vector<int32_t>(3, 40));  // one side already matches: kept
}

// A reader without packed calibration gets it packed per resolution mode
// from its white-object images; the image files are removed afterwards
// under the names they were written with.
class FolderHost : public TReaderHost {
 public:
  TReaderDevice* FindReaderByHandle(uint64_t) override { return nullptr; }
  SignalFlags& AcquisitionEvents() override { return events; }
  void Notification(int64_t, int64_t) override {}
  void UpdateDocumentStatus(int32_t, TReaderDevice*) override {}
  void DeviceDetached(TReaderDevice*) override {}
  std::recursive_mutex& ImagesMutex() override { return images; }
  std::string CalibrationRoot() override { return root; }
  SignalFlags events;
  std::recursive_mutex images;
  std::string root;
};

std::vector<uint32_t> WhiteOnly() { return {6}; }

TEST_F(ColorCompensatorTest, WithoutPackedCalibrationTheImagesArePackedPerModeAndTheirFilesRemoved) {
  FolderHost host;
  host.root = (std::filesystem::temp_directory_path() / ("colour-" + std::to_string(::getpid()))).string();
  reader_hooks::SetHost(&host);
  reader.supportedLights = {6, 128};
  reader.videoModeMask = 0x10;
  reader.acquisitionMode = 0x10;
  const std::string folder = reader.GetDeviceDataFolder();
  ASSERT_FALSE(folder.empty());
  for (const char* name : {"0x00000006_L.bmp", "0x00000006_R.bmp", "0x00000006_B.bmp", "0x00000080_L.bmp"})
    std::ofstream(folder + name) << "bmp";
  wrapper->SetCalibratedLightsSource(&WhiteOnly);
  wrapper->SetSideLights(false);
  EXPECT_FALSE(wrapper->SwitchVideoSize());  // the packed files still do not load here
  EXPECT_EQ(reader.stored, (std::vector<uint32_t>{6, 128}));
  EXPECT_EQ(reader.acquisitionMode, 0x10);
  for (const char* name : {"0x00000006_L.bmp", "0x00000006_R.bmp", "0x00000006_B.bmp", "0x00000080_L.bmp"})
    EXPECT_FALSE(std::filesystem::exists(folder + name)) << name;
  reader_hooks::SetHost(nullptr);
  std::filesystem::remove_all(host.root);
}

// A JPEG frame of a 16 x 8 colour picture of grey 0x80 as a reader hands
// it: the stream's length, then the stream, in a 64 x 64 8-bit bitmap
// marked compressed.
void WriteJpegFrame(TDib& frame) {
  TDib source;
  ASSERT_EQ(source.Create(16, 8, 24), S_OK);
  std::fill(source.bits, source.bits + source.stride * 8, 0x80);
  TRawImageContainer image{source.header, source.bits};
  TResultContainer container{};
  container.result_type = 1;
  container.buf_length = 16;
  container.buffer = reinterpret_cast<uint8_t*>(&image);
  uint8_t* encoded = nullptr;
  uint32_t length = 0;
  imaging::ImageSaveRequest request{imaging::kFormatJpeg, 90, &container, nullptr, &encoded, &length};
  imaging::CImageHelperLib helper;
  ASSERT_EQ(helper.EncodeMemory(&request), 0);
  ASSERT_EQ(frame.Create(64, 64, 8), S_OK);  // room for the stream
  ASSERT_LE(length + 4, static_cast<uint32_t>(frame.stride * 64));
  std::memcpy(frame.bits, &length, 4);
  std::memcpy(frame.bits + 4, encoded, length);
  delete[] encoded;
  frame.Header().biCompression = 4;
}

// A JPEG frame (stream length, then the stream, in the 8-bit bitmap) is
// decoded into the image bitmap and becomes ready; other frames are left.
TEST_F(ColorCompensatorTest, AJpegFrameIsDecodedIntoItsImage) {
  auto frame = Frame(6, 0);
  ASSERT_NO_FATAL_FAILURE(WriteJpegFrame(frame->image8));
  ASSERT_EQ(frame->image.Create(16, 8, 24), S_OK);
  EXPECT_TRUE(wrapper->DecodeJpegFrame(frame.get(), false));
  EXPECT_EQ(frame->flags, 11u);
  EXPECT_NEAR(frame->image.bits[0], 0x80, 8);
  EXPECT_NEAR(frame->image.bits[frame->image.stride * 7 + 45], 0x80, 8);
  // Decoded once: the record is no longer a frame as it came.
  EXPECT_FALSE(wrapper->DecodeJpegFrame(frame.get(), false));
  auto raw = Frame(6, 5);
  EXPECT_FALSE(wrapper->DecodeJpegFrame(raw.get(), false));
  EXPECT_EQ(raw->flags, 1u);
}

// The subtraction answers true whatever the module answered; the caller
// learns separately whether the image's picture holds the subtracted frame,
// so that it does not prepare the picture again over it, nor take an
// unwritten picture as made.
TEST_F(ColorCompensatorTest, TheSubtractionTellsWhetherItWroteThePicture) {
  struct Case {
    const char* name;
    bool jpeg;
    bool calibrated;  // calibration of the image's light (another light's otherwise)
    int moduleAnswer;
    bool written;
  };
  const Case cases[] = {
      {"raw, module done", false, true, 0, true},
      {"raw, module error", false, true, 5, false},
      {"raw, no calibration of the light", false, false, 0, false},
      {"JPEG, decoded and module done", true, true, 0, true},
      {"JPEG, decoded, module error", true, true, 5, false},
      {"JPEG, no calibration of the light", true, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wrapper->ClearContainers();
    AddCalibration(c.calibrated ? 24 : 6, 0);
    module->answer = c.moduleAnswer;
    auto image = Frame(24, 90);
    auto off = Frame(0, 10);
    if (c.jpeg) {
      ASSERT_NO_FATAL_FAILURE(WriteJpegFrame(image->image8));
      ASSERT_NO_FATAL_FAILURE(WriteJpegFrame(off->image8));
      ASSERT_EQ(image->image.Create(16, 8, 24), S_OK);
      ASSERT_EQ(off->image.Create(16, 8, 24), S_OK);
    }
    bool written = !c.written;
    EXPECT_TRUE(wrapper->ImgSubtraction(image.get(), off.get(), true, &written));
    EXPECT_EQ(written, c.written);
  }
  // Without a background nothing is written.
  bool written = true;
  auto image = Frame(24, 90);
  EXPECT_FALSE(wrapper->ImgSubtraction(image.get(), nullptr, true, &written));
  EXPECT_FALSE(written);
}

TEST_F(ColorCompensatorTest, AColourJpegIsDemosaicedIntoAGreyImage) {
  // A colour stream of an infrared light: the 8-bit image takes its grey.
  TDib stream, grey;
  ASSERT_NO_FATAL_FAILURE(WriteJpegFrame(stream));
  ASSERT_EQ(grey.Create(16, 8, 8), S_OK);
  TRawImageContainer raw{stream.header, stream.bits};
  TRawImageContainer done{grey.header, grey.bits};
  common::container::RclHolder in, out;
  TResultContainer c{};
  c.result_type = 1;
  c.light = 24;
  c.buf_length = 16;
  c.buffer = reinterpret_cast<uint8_t*>(&raw);
  in.add(c);
  c.buffer = reinterpret_cast<uint8_t*>(&done);
  out.add(c);
  EXPECT_TRUE(wrapper->Demosaic(&in.list(), &out.list(), false, 0));
  EXPECT_NEAR(grey.bits[0], 0x80, 8);
  EXPECT_NEAR(grey.bits[grey.stride * 7 + 15], 0x80, 8);
  // A byte count that runs past the frame's buffer is not read.
  for (const uint32_t count : {static_cast<uint32_t>(stream.stride * 64), 0xFFFFFFFEu}) {
    SCOPED_TRACE(count);
    std::memcpy(stream.bits, &count, 4);
    stream.Header().biCompression = 4;
    EXPECT_FALSE(wrapper->Demosaic(&in.list(), &out.list(), false, 0));
    auto frame = Frame(24, 0);
    frame->image8.Assign(&stream);
    frame->image8.Header().biCompression = 4;
    ASSERT_EQ(frame->image.Create(16, 8, 8), S_OK);
    EXPECT_FALSE(wrapper->DecodeJpegFrame(frame.get(), false));
  }
}

}  // namespace
