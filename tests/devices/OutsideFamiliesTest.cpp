// The outside vendors' reader families, each against the simulated control
// library copied under the family's library name: enumeration, predicates,
// LED, shot and frame conversions, disconnection; and the frame conversions
// on frames of known shapes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "OneThreadOnly.h"
#include "common/LogCapture.h"
#include "common/ScratchFolder.h"
#include "common/threads/SignalFlags.h"
#include "devices/ReaderFamilies.h"
#include "devices/families/OutsideFamilies.h"
#include "devices/families/ThirdPartyDevice.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
using Readers = std::vector<std::unique_ptr<TReaderDevice>>;

class QuietHost : public TReaderHost {
 public:
  TReaderDevice* FindReaderByHandle(uint64_t) override { return nullptr; }
  SignalFlags& AcquisitionEvents() override { return events; }
  void Notification(int64_t, int64_t) override {}
  void UpdateDocumentStatus(int32_t, TReaderDevice*) override {}
  void DeviceDetached(TReaderDevice*) override {}
  std::recursive_mutex& ImagesMutex() override { return images; }
  void ReaderBusy(bool busy) override { busyCalls.push_back(busy); }
  int32_t CurrentPage() override { return 4; }
  VideoDetectionOptions DetectionOptions() override { return options; }
  VideoDetectionOptions options;
  SignalFlags events;
  std::recursive_mutex images;
  std::vector<bool> busyCalls;
};

struct Family {
  const char* name;
  const char* library;
  std::function<Readers(uint8_t)> enumerate;
  ReaderFamily family;
  bool shared;
  uint32_t shotState;   // bits ORed into the shot's records (0: none)
  uint32_t maxMode;
  uint32_t minMode;
  bool led;
  bool announcedFirst;        // the listing's message comes before the library loads
  const char* sensorMessage;  // what switching the document sensor on logs
};

std::vector<Family> Families() {
  return {
      {"TDeskoDevice", "Kintrop", TDeskoDevice::EnumerateReaders, ReaderFamily::DeskoPenta, true, 0, 0x10, 0x10, true,
       true, "enabled = true, res = 0X000000"},
      {"TDeskoIconDevice", "Gaspor", TDeskoIconDevice::EnumerateReaders, ReaderFamily::DeskoIcon, true, 11, 0x10,
       0x10, true, true, "enabled = true, res = 0X000000"},
      {"TARHDevice", "Tulvane", TARHDevice::EnumerateReaders, ReaderFamily::ARH, true, 11, 0x10, 0x10,
       true, false, "enabled = true, res = 0X000000"},
      {"BKDevice", "Pomarel", BKDevice::EnumerateReaders, ReaderFamily::BK, false, 11, 0x10000000, 0x20000000, false,
       false, "enabled = true, res = 0X000000"},
      {"RQRxxDevice", "Sulverd", RQRxxDevice::EnumerateReaders, ReaderFamily::QRxx, false, 11, 0x10000000,
       0x20000000, true, false, "------ ZedEzizezivEZ_ControlSensor:  enabled=true - res=0X000000"},
      {"TESM500Device", "Bevrand", lumtar::TESM500Device::EnumerateReaders, ReaderFamily::ESeekM500, true, 27,
       0x10000000, 0x20000000, true, false, "ZedEzizezivEZ_ControlSensor: enabled = true - res = 0X000000"},
      {"TESM600Device", "Yarrel", lumtar::TESM600Device::EnumerateReaders, ReaderFamily::ESeekM600, true, 0, 0x10,
       0x10, true, true, "enabled = true, res = 0X000000"},
      {"TTwainDevice", "Onsbury", lumtar::TTwainDevice::EnumerateReaders, ReaderFamily::Twain, true, 11, 0x10000000,
       0x10000000, true, false, "enabled = true - res=0X000000"},
      {"T3MDevice", "Dulcett", T3MDevice::EnumerateReaders, ReaderFamily::ThreeM, true, 23, 0x10, 0x10, true,
       true, "enabled = true; res = 0X000000"},
  };
}

class OutsideFamiliesTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("XDG_RUNTIME_DIR", Path("runtime"));
    fs::create_directories(Path("runtime"));
    fs::create_directories(Path("bin"));
    fs::permissions(Path("bin"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    const std::string bin = Path("bin");
    platform::registry::SetString(platform::registry::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"Path",
                                  std::u16string(bin.begin(), bin.end()));
    std::ofstream page(Path("bin/page.pgm"), std::ios::binary);
    page << "P5\n2 2\n255\n" << '\x10' << '\x20' << '\x30' << '\x40';
    page.close();
    // One reader in the second entry: the empty first entry is skipped.
    nlohmann::json reader = {{"path", "usb#outside"}, {"type", 0x10000002}, {"lights", 0x6},
                             {"serial", 0x1234},      {"memory", 4096},     {"modes", {13, 17, 20, 0, 0, 0}},
                             {"guid", "00112233445566778899AABBCCDDEEFF"}};
    nlohmann::json empty = {{"path", ""}, {"type", 1}};
    settings = {{"page", "page.pgm"}, {"readers", {empty, reader}}};
    std::ofstream(Path("bin/simreader.json")) << settings.dump();
    reader_hooks::SetHost(&host);
  }
  void TearDown() override {
    reader_hooks::SetHost(nullptr);
    ScratchFolder::TearDown();
  }
  void Install(const std::string& library, const std::string& folder = "bin") {
    fs::copy_file(TAVRIN_SIMREADER_PATH, Path(folder + "/lib" + library + ".so"), fs::copy_options::overwrite_existing);
  }
  // The journal lines equal to `line`, or starting with it when it ends in
  // a blank.
  std::vector<std::string> Journal(const std::string& line) {
    std::vector<std::string> out;
    std::ifstream in(Path("bin/simreader-journal.txt"));
    const bool prefix = !line.empty() && line.back() == ' ';
    for (std::string entry; std::getline(in, entry);)
      if (prefix ? entry.rfind(line, 0) == 0 : entry == line) out.push_back(entry);
    return out;
  }
  void ClearJournal() { fs::remove(Path("bin/simreader-journal.txt")); }
  // The readers the generic listing gives for one simulated reader opened by
  // its description ("usb#outside"), with the members of `changes` set.
  Readers OneGenericReader(const nlohmann::json& changes) {
    Save("PATH", std::getenv("PATH") ? std::getenv("PATH") : "");
    nlohmann::json reader = settings["readers"][1];
    reader["description"] = "usb#outside";
    for (const auto& [key, value] : changes.items()) reader[key] = value;
    settings["readers"] = nlohmann::json::array({reader});
    std::ofstream(Path("bin/simreader.json")) << settings.dump();
    Install("Fennick");
    return EnumerateReaders(ReaderFamily::XperixRealPass, false, nullptr);
  }

  nlohmann::json settings;
  QuietHost host;
};

TEST_F(OutsideFamiliesTest, EveryFamilyEnumeratesConnectsShootsAndDisconnects) {
  for (const Family& f : Families()) {
    SCOPED_TRACE(f.name);
    {
      tavrin_test::LogCapture log;
      EXPECT_TRUE(f.enumerate(0).empty());  // the library is not there yet
      EXPECT_EQ(log.count("devices..."), f.announcedFirst ? 1u : 0u);
    }
    EXPECT_TRUE(EnumerateReaders(f.family, false, nullptr).empty());
    Install(f.library);
    Readers readers = f.enumerate(0);
    ASSERT_EQ(readers.size(), 1u);
    auto& reader = static_cast<TOutsideFamilyDevice&>(*readers[0]);
    EXPECT_STREQ(reader.Traits().className, f.name);
    EXPECT_EQ(reader.Kind(), reader_kind::kOwn);
    EXPECT_EQ(reader.deviceType, 0x10000002u);
    EXPECT_EQ(reader.devicePath, "usb#outside");
    EXPECT_EQ(reader.memorySize, 0xDF00u);
    EXPECT_EQ(reader.sharedAccess, f.shared);
    EXPECT_EQ(reader.GetMaxResolutionMode(), f.maxMode);
    EXPECT_EQ(reader.GetMinResolutionMode(), f.minMode);
    if (std::string(f.name) == "T3MDevice") {
      EXPECT_FALSE(reader.SupportsOffFrames());
      EXPECT_TRUE(reader.LoadCalibrationData(1, nullptr, nullptr, 0));  // keeps no calibration files
    }
    EXPECT_EQ(EnumerateReaders(f.family, false, nullptr).size(), 1u);  // the main object's listing

    ClearJournal();
    host.busyCalls.clear();
    ASSERT_TRUE(reader.Connect());
    EXPECT_EQ(reader.deviceHandle, 2);
    // The light and the battery: families without them answer 0 and send nothing.
    const bool plain = std::string(f.name) == "BKDevice" || std::string(f.name) == "RQRxxDevice" ||
                       std::string(f.name) == "TESM500Device";
    EXPECT_EQ(reader.TurnLightOn(6), 0);
    EXPECT_EQ(Journal("cmd 18").size(), plain ? 0u : 1u);
    EXPECT_EQ(reader.GetBatteryStatus(), plain ? 0 : -1);  // no battery flag
    EXPECT_EQ(Journal("cmd 8").size(), f.led ? 1u : 0u);
    EXPECT_EQ(Journal("cmd 61").size(), f.library == std::string("Pomarel") || f.library == std::string("Sulverd") ||
                                                f.library == std::string("Onsbury")
                                            ? 0u
                                            : 1u);
    {
      tavrin_test::LogCapture log;
      reader.EnableSensor(true);
      EXPECT_EQ(log.count(f.sensorMessage), 1u);
    }
    reader.acquisitionMode = static_cast<int32_t>(reader.GetMaxResolutionMode());
    ASSERT_EQ(reader.AcquireImages(0, {6}, 0, 0), 0);
    EXPECT_EQ(Journal("cmd 7").size(), 1u);
    EXPECT_EQ(host.busyCalls, (std::vector<bool>{true, false}));
    ASSERT_EQ(reader.currentImages.Count(), 1);
    const TScannedImage* shot = reader.currentImages.GetAt(0);
    EXPECT_EQ(shot->page, 4);  // the main object's page
    EXPECT_EQ(shot->flags & 0xFFu, f.shotState);
    if (std::string(f.name) == "TESM500Device") {
      EXPECT_EQ(shot->image.Width(), 1880);
      EXPECT_EQ(shot->image.Height(), 1180);
      EXPECT_EQ(shot->image.Header().biXPelsPerMeter, 21653);
    }
    reader.Disconnect(false);
    EXPECT_EQ(reader.deviceHandle, 0);
    EXPECT_FALSE(reader.HasControlLibrary());
    EXPECT_EQ(Journal("cmd 2").size(), 1u);
    fs::remove(Path(std::string("bin/lib") + f.library + ".so"));
  }
}

// A library that refuses the callback registrations gets polling threads;
// when one of them cannot be made the connection fails, disconnected again,
// and the next connection makes them.
TEST_F(OutsideFamiliesTest, AConnectionWhoseThreadsCannotStartFailsAndIsUndone) {
  settings["readers"][1]["registerAnswer"] = -1;
  std::ofstream(Path("bin/simreader.json")) << settings.dump();
  Install("Kintrop");
  Readers readers = TDeskoDevice::EnumerateReaders(0);
  ASSERT_EQ(readers.size(), 1u);
  auto& reader = static_cast<TOutsideFamilyDevice&>(*readers[0]);
  {
    OneThreadOnly oneThreadOnly;
    EXPECT_FALSE(reader.Connect());
    EXPECT_EQ(oneThreadOnly.made, 2);
  }
  EXPECT_EQ(reader.deviceHandle, 0);
  EXPECT_FALSE(reader.HasControlLibrary());
  EXPECT_FALSE(reader.WatcherThreadRunning());
  EXPECT_FALSE(reader.SensorThreadRunning());
  ASSERT_TRUE(reader.Connect());
  EXPECT_TRUE(reader.WatcherThreadRunning());
  EXPECT_TRUE(reader.SensorThreadRunning());
  reader.Disconnect(false);
}

TEST_F(OutsideFamiliesTest, TheDeskoLibraryLoadsFromItsHomeFolderWithoutTheRuntimeSwitch) {
  const char* before = std::getenv("KMP_DUPLICATE_LIB_OK");
  const std::string saved = before ? before : "";
  ::unsetenv("KMP_DUPLICATE_LIB_OK");
  Save("DESKO_FP_HOME", Path("desko"));
  Save("PATH", "/usr/bin");
  const std::string folder = Path("desko/SDK/bin/x64");
  fs::create_directories(folder);
  for (const char* f : {"desko", "desko/SDK", "desko/SDK/bin", "desko/SDK/bin/x64"})
    fs::permissions(Path(f), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  Install("Kintrop", "desko/SDK/bin/x64");
  fs::copy_file(Path("bin/simreader.json"), folder + "/simreader.json");
  fs::copy_file(Path("bin/page.pgm"), folder + "/page.pgm");
  EXPECT_EQ(TDeskoDevice::EnumerateReaders(0).size(), 1u);
  EXPECT_EQ(TDeskoDevice::EnumerateReaders(0).size(), 1u);
  // The folder joins PATH once; the process-wide runtime switch is left alone.
  EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:" + (fs::path(Path("desko")) / "SDK/bin" / "x64/").string());
  EXPECT_EQ(std::getenv("KMP_DUPLICATE_LIB_OK"), nullptr);
  if (before) ::setenv("KMP_DUPLICATE_LIB_OK", saved.c_str(), 1);
}

// A listing that joins its folder to an unset PATH and finds no reader
// (its library is not installed) leaves PATH unset again.
TEST_F(OutsideFamiliesTest, AListingWithoutReadersLeavesAnUnsetPathUnset) {
  Save("PATH", "");
  ::unsetenv("PATH");
  EXPECT_TRUE(EnumerateReaders(ReaderFamily::XperixRealPass, false, nullptr).empty());
  EXPECT_EQ(std::getenv("PATH"), nullptr);
}

// ---- frame conversions ------------------------------------------------------------

TScannedImage* AddFrame(TReaderDevice& reader, uint32_t light, int32_t page, int32_t width, int32_t height,
                        int32_t bits) {
  auto record = std::make_unique<TScannedImage>();
  record->light = light;
  record->page = page;
  EXPECT_EQ(record->image.Create(width, height, bits), S_OK);
  for (int64_t i = 0; i < record->image.stride * height; ++i) record->image.bits[i] = static_cast<uint8_t>(1 + i % 250);
  reader.currentImages.items.push_back(std::move(record));
  return reader.currentImages.items.back().get();
}

// A frame of a depth the turn does not take (16 bits) keeps its pixels as
// they came, unturned, and is not narrowed either.
TEST_F(OutsideFamiliesTest, BisysFramesAreTurnedMirroredShiftedAndNarrowed) {
  const struct {
    const char* name;
    uint32_t light;
    int32_t page, width, height, bits;
    int32_t turnedWidth, turnedHeight;
    bool pixelsKept;
  } rows[] = {
      {"infrared portrait", 24, 0, 100, 140, 8, 138, 100, false},  // 140 * 99 / 100
      {"front landscape, second page", 0x800000, 1, 140, 100, 24, 138, 100, false},
      {"16-bit portrait", 6, 0, 100, 140, 16, 100, 140, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    BKDevice reader;
    reader.resolutionPpm = 15000;
    TScannedImage* frame = AddFrame(reader, r.light, r.page, r.width, r.height, r.bits);
    const std::vector<uint8_t> before(frame->image.bits, frame->image.bits + frame->image.stride * r.height);
    reader.ConvertByRotation();
    ASSERT_NE(frame->image.bits, nullptr);
    EXPECT_EQ(frame->image.Width(), r.turnedWidth);
    EXPECT_EQ(frame->image.Height(), r.turnedHeight);
    EXPECT_EQ(frame->image.Header().biXPelsPerMeter, 15000);
    if (r.pixelsKept) {
      const std::vector<uint8_t> after(frame->image.bits, frame->image.bits + frame->image.stride * r.height);
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(OutsideFamiliesTest, QrxxFramesOfTheSecondPageAreMirroredAndNarrowed) {
  RQRxxDevice reader;
  TScannedImage* landscape = AddFrame(reader, 6, 1, 2000, 150, 8);
  TScannedImage* portrait = AddFrame(reader, 6, 0, 150, 200, 8);
  const uint8_t firstPixel = landscape->image.bits[0];
  const uint8_t lastPixel = landscape->image.bits[1999];
  reader.ConvertByRotation();
  EXPECT_EQ(landscape->image.Width(), 1934);
  EXPECT_EQ(landscape->image.Height(), 150);
  EXPECT_NE(landscape->image.bits[0], firstPixel);
  (void)lastPixel;
  EXPECT_EQ(portrait->image.Width(), static_cast<int32_t>(200 * 0.967));
  EXPECT_EQ(portrait->image.Height(), 150);  // turned by 270 degrees
}

// TWAIN black-and-white scans (pixel type TWPT_BW, default pixel flavour
// TWPF_CHOCOLATE: a 0 bit is black, a 1 bit white) become 8-bit grey with 0
// and 255; a 24-bit scan only gets its row size recomputed.
TEST_F(OutsideFamiliesTest, TwainBlackAndWhiteScansBecomeGrey) {
  lumtar::TTwainDevice reader;
  auto record = std::make_unique<TScannedImage>();
  record->light = 6;
  ASSERT_EQ(record->image.Create(16, 2, 1), S_OK);
  record->image.bits[0] = 0xF0;  // row 0: four white, four black, ...
  record->image.bits[1] = 0x0F;
  record->image.bits[4] = 0xAA;  // row 1: alternating
  record->image.bits[5] = 0x55;
  reader.currentImages.items.push_back(std::move(record));
  TScannedImage* colour = AddFrame(reader, 6, 0, 5, 3, 24);
  colour->image.stride = 0;
  reader.ConvertToGrey();
  const TDib& grey = reader.currentImages.GetAt(0)->image;
  ASSERT_EQ(grey.BitCount(), 8);
  EXPECT_EQ(grey.Width(), 16);
  const std::vector<uint8_t> row0(grey.bits, grey.bits + 16);
  const std::vector<uint8_t> row1(grey.bits + grey.stride, grey.bits + grey.stride + 16);
  EXPECT_EQ(row0, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255}));
  EXPECT_EQ(row1, (std::vector<uint8_t>{255, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255}));
  EXPECT_EQ(colour->image.BitCount(), 24);
  EXPECT_EQ(colour->image.stride, 16);  // (24 * 5 + 31) / 32 * 4
}

TEST_F(OutsideFamiliesTest, TheFixedSizeFamilyKeepsFramesOfItsWidth) {
  lumtar::TESM500Device reader;
  reader.resolutionPpm = 21000;
  TScannedImage* exact = AddFrame(reader, 6, 0, 1880, 10, 8);
  TScannedImage* wide = AddFrame(reader, 6, 0, 1920, 10, 8);
  reader.ConvertToFixedSize();
  EXPECT_EQ(exact->image.Height(), 10);
  EXPECT_EQ(exact->image.Header().biXPelsPerMeter, 21000);
  EXPECT_EQ(wide->image.Width(), 1880);
  EXPECT_EQ(wide->image.Height(), 1180);
  EXPECT_EQ(wide->image.Header().biYPelsPerMeter, 21653);
}

TEST_F(OutsideFamiliesTest, LedWordsFollowTheFamilyRules) {
  Install("Kintrop");
  Install("Gaspor");
  Readers penta = TDeskoDevice::EnumerateReaders(0);
  Readers icon = TDeskoIconDevice::EnumerateReaders(0);
  ASSERT_EQ(penta.size(), 1u);
  ASSERT_EQ(icon.size(), 1u);
  ASSERT_TRUE(penta[0]->Connect());
  ASSERT_TRUE(icon[0]->Connect());
  ClearJournal();
  const uint32_t word = 0x00030102;  // colour 2, LED 1, frequency 3
  EXPECT_EQ(penta[0]->SetLED(&word), 0);
  EXPECT_EQ(penta[0]->SetLED(&word), 0);
  EXPECT_EQ(Journal("cmd 8").size(), 1u);  // the same word is not sent again
  EXPECT_EQ(icon[0]->SetLED(&word), 0);
  EXPECT_EQ(icon[0]->SetLED(&word), 0);
  EXPECT_EQ(Journal("cmd 8").size(), 3u);
  // Video detection: the Desko Penta readers set the detect mode (white
  // video before the quick boarding pass), the others nothing.
  host.options.whiteVideo = true;
  host.options.quickBoardingPass = true;
  penta[0]->SetVideodetectionParams(false);
  icon[0]->SetVideodetectionParams(false);
  EXPECT_EQ(Journal("docbounds "), std::vector<std::string>{"docbounds 5 9"});
  penta[0]->deviceFlags |= 0x10;
  const uint32_t other = 0x00030103;
  penta[0]->SetLED(&other);
  EXPECT_EQ(static_cast<TOutsideFamilyDevice&>(*penta[0]).lastLed, 0x00030003u);  // LED number forced to 0
  penta[0]->Disconnect(false);
  icon[0]->Disconnect(false);
}

// ---- the generic outside-vendor readers -----------------------------------------

TEST_F(OutsideFamiliesTest, GenericReadersTakeTheirModesFromTheCameraCodes) {
  std::vector<uint8_t> block(29000, 0);
  const uint32_t codes[6] = {1, 1, 7, 0, 60, 9};
  std::memcpy(block.data() + 13000, codes, sizeof codes);
  std::strcpy(reinterpret_cast<char*>(block.data() + 200), "usb#x");
  TXperixRealPassDevice reader("Fennick", block.data(), 0);
  EXPECT_EQ(reader.videoModeMask, 0x2u | 0x4u | 0x40u);
  EXPECT_EQ(reader.GetMaxResolutionMode(), 0x40u);
  EXPECT_EQ(reader.GetMinResolutionMode(), 0x2u);
  EXPECT_EQ(reader.GetDeviceModelName(), "Xperix usb#x");
  EXPECT_TRUE(reader.IsNotType10000001());
  EXPECT_FALSE(reader.IsNotOutsideGroup());
  std::vector<uint8_t> none(29000, 0);
  TWiseCubeWsdefDevice wise("Lobrent", none.data(), 0);
  EXPECT_EQ(wise.GetMaxResolutionMode(), 0u);
  EXPECT_EQ(wise.GetMinResolutionMode(), 0u);
  EXPECT_TRUE(wise.HasLongShotTimeout());
  EXPECT_FALSE(wise.IsNotType10000001());
  TARH_PRSDK_Device arh("Hestle", none.data(), 0);
  EXPECT_EQ(arh.GetDeviceModelName(), "AR ");
  EXPECT_FALSE(arh.LoadCalibrationData(1, nullptr, nullptr, 0));
}

// Listings without a library folder of their own (the outside vendor's one, and the
// WiseCube one while WISECUBE_WSDEF is unset) leave PATH as it was: an empty
// element would name the working folder.
TEST_F(OutsideFamiliesTest, ListingsWithoutAFolderLeavePathAsItWas) {
  Save("PATH", "/usr/bin");
  Save("WISECUBE_WSDEF", "");
  ::unsetenv("WISECUBE_WSDEF");
  settings["readers"] = nlohmann::json::array({settings["readers"][1]});
  std::ofstream(Path("bin/simreader.json")) << settings.dump();
  const std::pair<ReaderFamily, const char*> rows[] = {{ReaderFamily::AdaptiveRecognition, "Hestle"},
                                                       {ReaderFamily::WiseCubeWsdef, "Lobrent"}};
  for (const auto& [family, library] : rows) {
    SCOPED_TRACE(library);
    Install(library);
    EXPECT_EQ(EnumerateReaders(family, false, nullptr).size(), 1u);
    EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin");
  }
}

TEST_F(OutsideFamiliesTest, AGenericReaderConnectsThroughTheListingAndAsksItsResolution) {
  // The generic listing stops at the first empty path; its readers open by
  // their description.
  Readers readers = OneGenericReader({{"dpi", 300}, {"status", 2}});
  ASSERT_EQ(readers.size(), 1u);
  auto& device = *readers[0];
  EXPECT_EQ(device.GetDeviceModelName(), "Xperix usb#outside");
  ClearJournal();
  ASSERT_TRUE(device.Connect());
  EXPECT_EQ(device.GetDPI(0), 11811);
  EXPECT_FALSE(device.IsDocumentAvailable());  // only a status of 1 is a document
  EXPECT_TRUE(Journal("cmd 8").empty());         // none of the LED flags
  EXPECT_FALSE(device.SetAcquisitionMode(-1));
  EXPECT_EQ(Journal("videomode ").size(), 2u);    // the connection's and this one
  device.Disconnect(false);
  EXPECT_EQ(device.deviceHandle, 0);
}

// A library that refuses the video mode still gives the reader its
// resolution when it connects, not the model table's.
TEST_F(OutsideFamiliesTest, AGenericReaderRefusedItsVideoModeKeepsItsLibrarysResolution) {
  Readers readers = OneGenericReader({{"dpi", 300}, {"videoModeAnswer", -5}});
  ASSERT_EQ(readers.size(), 1u);
  ASSERT_TRUE(readers[0]->Connect());
  EXPECT_EQ(readers[0]->ResolutionPpm(), 11811);
  readers[0]->Disconnect(false);
}

// A generic reader switches its lights and reads its battery through its
// library like every other reader family.
TEST_F(OutsideFamiliesTest, AGenericReaderSwitchesLightsAndReadsItsBattery) {
  Readers readers = OneGenericReader({{"flags", 0x1}, {"power", 5}});
  ASSERT_EQ(readers.size(), 1u);
  auto& device = *readers[0];
  ASSERT_TRUE(device.Connect());
  ClearJournal();
  EXPECT_EQ(device.TurnLightOn(6), 0);
  EXPECT_EQ(Journal("cmd 18").size(), 1u);
  EXPECT_EQ(device.GetBatteryStatus(), 5);
  EXPECT_EQ(Journal("cmd 17").size(), 1u);
  device.Disconnect(false);
  EXPECT_EQ(device.TurnLightOn(6), 54);  // no library bound
}

}  // namespace
