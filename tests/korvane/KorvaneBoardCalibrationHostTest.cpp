// The reader calibration (the main library's command 21) on readers of
// simulated boards, through the main library's reader layer and the test
// build of the reader library: the reader object runs its calibration over
// the camera driver, which measures every light on the sensor model and
// stores what it found; the host hears the run's progress; a shot after it
// programs each light's calibrated exposure and gain again, so the frames
// come out at the levels the calibration reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BoardHostFixture.h"
#include "korvane/chips/CamARSeries.h"
#include "korvane/hw/usb/FirmwareStore.h"

namespace {

namespace fs = std::filesystem;
using korvane_test::BoardHost;
using lumtar::TCypressDevice;

// A frame a sensor model rendered, as its journal line tells it: the
// OV5640's "ov5640 frame <camera> exposure <µs> gain <x> expected <mean>",
// the AR sensor's "ar frame <camera> exposure <µs> gains <R> <Gr> <Gb> <B>
// mean <mean>".
struct Rendered {
  std::string camera;
  double exposure = 0, expected = 0;
  std::vector<double> gains;
};

bool Parse(const std::string& line, Rendered& r) {
  std::string word;
  if (const size_t at = line.find("ov5640 frame "); at != std::string::npos) {
    std::istringstream in(line.substr(at + 13));
    r.gains.assign(1, 0);
    in >> r.camera >> word >> r.exposure >> word >> r.gains[0] >> word >> r.expected;
    return !in.fail();
  }
  if (const size_t at = line.find("ar frame "); at != std::string::npos) {
    std::istringstream in(line.substr(at + 9));
    r.gains.assign(4, 0);
    in >> r.camera >> word >> r.exposure >> word >> r.gains[0] >> r.gains[1] >> r.gains[2] >> r.gains[3] >> word >>
        r.expected;
    return !in.fail();
  }
  return false;
}

// A host that, at every progress notification of the calibration, notes
// how many frames the model had rendered: the frames between two notes are
// one light's calibration.
class CalibrationHost : public BoardHost {
 public:
  CalibrationHost(korvane_test::ReaderList& readers, std::string journal)
      : BoardHost(readers), journal_(std::move(journal)) {}
  void Notification(int64_t code, int64_t value) override {
    if (code == 9) {
      std::lock_guard<std::mutex> lock(mutex);
      stepStarts.push_back(Frames().size());
    }
    BoardHost::Notification(code, value);
  }
  std::vector<Rendered> Frames() const {
    std::ifstream in(journal_);
    std::vector<Rendered> out;
    Rendered r;
    for (std::string line; std::getline(in, line);)
      if (Parse(line, r)) out.push_back(r);
    return out;
  }
  std::vector<size_t> stepStarts;

 private:
  std::string journal_;
};

double Mean(const TDib& dib) {
  const int32_t bytes = dib.BitCount() / 8;
  double sum = 0;
  for (int32_t y = 0; y < std::abs(dib.Height()); ++y)
    for (int32_t x = 0; x < dib.Width() * bytes; ++x) sum += dib.bits[y * dib.stride + x];
  return sum / (static_cast<double>(dib.Width()) * bytes * std::abs(dib.Height()));
}

// The mean inside margins of a tenth of the frame on every side.
double CentreMean(const TDib& dib) {
  const int32_t bytes = dib.BitCount() / 8, w = dib.Width(), h = std::abs(dib.Height());
  double sum = 0;
  int64_t n = 0;
  for (int32_t y = h / 10; y < h - h / 10; ++y)
    for (int32_t x = (w / 10) * bytes; x < (w - w / 10) * bytes; ++x, ++n) sum += dib.bits[y * dib.stride + x];
  return n ? sum / static_cast<double>(n) : 0;
}

// The steps of a board test: the page the cameras look at, the run and the
// shot after it.
class BoardCalibrationHost : public korvane_test::BoardHostFixture {
 protected:
  // A page of mid grey (110) with bright bands on its left, each `columns`
  // hundredths of it wide. As the exposure grows the share of saturated
  // pixels climbs in plateaus, one a band: the shares the calibration aims
  // at under its lights.
  struct Band {
    int columns, level;
  };
  void WriteBandsPage(std::initializer_list<Band> bands) {
    std::vector<uint8_t> row(100, 110);
    int at = 0;
    for (const Band& b : bands)
      for (int i = 0; i < b.columns && at < 100; ++i) row[static_cast<size_t>(at++)] = static_cast<uint8_t>(b.level);
    std::ofstream pgm(Path("korvane/page.pgm"), std::ios::binary);
    pgm << "P5\n100 48\n255\n";
    for (int y = 0; y < 48; ++y) pgm.write(reinterpret_cast<const char*>(row.data()), 100);
  }

  // Runs the reader's calibration and answers, for each light and camera it
  // measured, the last frame it took: what it settled on.
  std::vector<Rendered> Calibrate(CalibrationHost& host, TCypressDevice& reader) {
    const size_t before = host.Frames().size();
    EXPECT_EQ(reader.Calibration(), 0);
    const std::vector<Rendered> frames = host.Frames();
    // One progress notification per step, rising to the end.
    std::vector<int64_t> progress;
    for (const auto& [code, value] : host.notifications)
      if (code == 9) progress.push_back(value);
    EXPECT_EQ(host.stepStarts.size(), progress.size());
    EXPECT_GE(progress.size(), 2u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    if (!progress.empty()) EXPECT_EQ(progress.back(), 50) << "the last step reports 100 %, halved";
    EXPECT_GT(frames.size(), before + 1) << "the lights were measured";
    std::vector<Rendered> settled;
    for (size_t k = 0; k < host.stepStarts.size(); ++k) {
      const size_t end = k + 1 < host.stepStarts.size() ? host.stepStarts[k + 1] : frames.size();
      // A step copying another light's values takes no frame.
      if (end > host.stepStarts[k]) settled.push_back(frames[end - 1]);
    }
    return settled;
  }

  // Shoots `lights` and checks every frame against what the calibration
  // settled on: the same exposure and gains, and the level reached within
  // 5 %. Answers the images' lights with their frames.
  std::vector<std::pair<uint32_t, const TDib*>> ShootAndCompare(CalibrationHost& host, TCypressDevice& reader,
                                                                const std::vector<uint32_t>& lights,
                                                                const std::vector<Rendered>& settled,
                                                                int32_t images) {
    std::vector<std::pair<uint32_t, const TDib*>> out;
    const size_t before = host.Frames().size();
    std::vector<uint32_t> first, second;
    reader.GetLightsForScan(lights, first, second);
    EXPECT_EQ(first, lights);
    reader.requestedFrameLights.assign(first.begin(), first.end());
    EXPECT_EQ(reader.AcquireImages(0, first, 0, 0), 0);
    host.events.Set(acquisition_event::kShotComplete);
    bool done = false;
    EXPECT_EQ(reader.WaitForImageAndBayer(done, host.events), 0);
    EXPECT_EQ(reader.currentImages.Count(), images);
    // The frames of the shot; a sensor that reads a frame again while it
    // settles journals the same settings more than once in a row.
    const std::vector<Rendered> all = host.Frames();
    std::vector<Rendered> shot;
    for (size_t k = before; k < all.size(); ++k)
      if (shot.empty() || shot.back().camera != all[k].camera || shot.back().exposure != all[k].exposure ||
          shot.back().gains != all[k].gains)
        shot.push_back(all[k]);
    if (reader.currentImages.Count() != images || shot.size() < static_cast<size_t>(images)) {
      ADD_FAILURE() << "the shot's frames are missing";
      return out;
    }
    for (int32_t i = 0; i < images; ++i) {
      const Rendered& r = shot[shot.size() - static_cast<size_t>(images) + static_cast<size_t>(i)];
      const TScannedImage* image = reader.currentImages.GetAt(i);
      SCOPED_TRACE("light " + std::to_string(image->light) + " camera " + r.camera);
      const Rendered* match = nullptr;
      for (const Rendered& s : settled)
        if (s.camera == r.camera && std::abs(s.exposure - r.exposure) <= 0.01 * s.exposure && s.gains == r.gains)
          match = &s;
      if (!match) {
        ADD_FAILURE() << "no calibrated step has exposure " << r.exposure << " and gain " << r.gains[0];
        continue;
      }
      const TDib& dib = image->image8.bits ? image->image8 : image->image;
      if (!dib.bits) {
        ADD_FAILURE() << "no image";
        continue;
      }
      EXPECT_GT(match->expected, 5.0);
      EXPECT_NEAR(Mean(dib), match->expected, 0.05 * match->expected);
      out.emplace_back(image->light, &dib);
    }
    return out;
  }
};

class KorvaneOv5640CalibrationHostTest : public BoardCalibrationHost {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    PrepareFolders();
    const fs::path store = fs::path(Path("korvane")) / hwdeviceqzt::kFirmwareFolder;
    fs::create_directories(store);
    std::vector<uint8_t> image(3875);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    korvane_test::WriteBytes((store / "ov5640-af.bin").string(), image);
    std::ofstream(store / hwdeviceqzt::kFirmwareManifest)
        << hwdeviceqzt::Sha256Hex(image.data(), image.size()) << " " << image.size() << " ov5640-af.bin\n";
    // A type-30 reader (two cameras) with white, infrared and ultraviolet
    // installed, its records in the controller's flash.
    const std::vector<uint8_t> eeprom =
        korvane_test::ReadBytes(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/simboard/memory-30.bin");
    ASSERT_GE(eeprom.size(), 0x2000u);
    std::vector<uint8_t> flash(0x40000, 0xFF);
    struct Record {
      uint32_t eeprom, flash, length;
    };
    for (const Record& r : {Record{0x1FF2, 0x2FFFC, 2}, Record{0x1FD0, 0x2FFDC, 32}, Record{0x1BEC, 0x2FFD8, 4}})
      std::copy_n(eeprom.begin() + r.eeprom, r.length, flash.begin() + r.flash);
    flash[0x2FFFE] = 0x00;
    flash[0x2FFFF] = 0x07;
    korvane_test::WriteBytes(Path("korvane/flash-30.bin"), flash);
    // Plateaus at 7, 10 and 15 %.
    WriteBandsPage({{7, 250}, {3, 200}, {5, 170}});
    nlohmann::json board = {{"chip", "FX3"},        {"pid", 0xE315},       {"port", "6-1"},
                            {"bus", 6},            {"serial", ""},        {"firmware", 0x3301},
                            {"flashImage", "flash-30.bin"},               {"sensor", "OV5640"},
                            {"cameras", 2},        {"virtualClock", true}, {"lightBoard", {{"version", 0x2505}}}};
    path_ = "\\\\?\\usb#vid_04b4&pid_e315#6-1#{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}";
    SetReader(board, 0xE315);
    Write();
    LoadBoard();
    SetInstallPath();
  }
};

TEST_F(KorvaneOv5640CalibrationHostTest, CalibrationRunReportsItsProgressAndTheNextShotUsesItsSettings) {
  CalibrationHost host(found_, Path("korvane/simreader-journal.txt"));
  TCypressDevice& reader = Connect(host);
  const std::vector<Rendered> settled = Calibrate(host, reader);
  // Both cameras measured every light.
  for (const char* camera : {"1", "2"})
    EXPECT_GE(std::count_if(settled.begin(), settled.end(), [&](const Rendered& r) { return r.camera == camera; }), 4)
        << camera;
  // White, infrared and ultraviolet from both cameras.
  const auto shot = ShootAndCompare(host, reader, {6, 24, 128}, settled, 6);
  EXPECT_EQ(shot.size(), 6u);
  for (const auto& [light, dib] : shot) {
    // Under ultraviolet the calibration aims the raw centre at level 30
    // (this reader type) and stops within 2.5 levels of it; the host's
    // image, made from the raw frame, may add a level.
    if (light == 128) EXPECT_NEAR(CentreMean(*dib), 30, 3.5);
  }
  reader.Disconnect(false);
}

// A type-53 reader with an AR1335 camera behind the image co-processor: the
// co-processor's image and stand-ins of the sensor images come from the
// firmware store beside the library.
class KorvaneAr1335CalibrationHostTest : public BoardCalibrationHost {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    PrepareFolders();
    fs::create_directories(Path("korvane/korvane/firmware"));
    const std::string tests = std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/firmware";
    const std::string store = Path("korvane/korvane/firmware");
    fs::copy_file(tests + "/ap1302.img", store + "/ap1302.img");
    std::ofstream manifest(store + "/manifest.txt");
    {
      std::ifstream in(tests + "/manifest.txt");
      manifest << in.rdbuf();
    }
    const std::pair<const char*, uint32_t> images[] = {{ci::kAr1335ImageA, ci::kAr1335ImageABytes},
                                                       {ci::kAr1335ImageB, ci::kAr1335ImageBBytes}};
    for (const auto& [name, length] : images) {
      const std::vector<uint8_t> bytes(length, 0x5A);
      korvane_test::WriteBytes(store + "/" + name, bytes);
      manifest << hwdeviceqzt::Sha256Hex(bytes.data(), bytes.size()) << ' ' << length << ' ' << name << '\n';
    }
    manifest.close();
    // Plateaus at 1 and 5 %.
    WriteBandsPage({{1, 254}, {4, 200}});
    // The controller's flash: type, identity and time, abilities of the
    // type-53 memory at their flash addresses, white and infrared
    // installed (high byte first).
    const std::vector<uint8_t> eeprom =
        korvane_test::ReadBytes(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/simboard/memory-53.bin");
    ASSERT_GE(eeprom.size(), 0x2000u);
    std::vector<uint8_t> flash(0x40000, 0xFF);
    struct Record {
      uint32_t eeprom, flash, length;
    };
    for (const Record& r : {Record{0x1FF2, 0x2FFFC, 2}, Record{0x1FD0, 0x2FFDC, 32}, Record{0x1BEC, 0x2FFD8, 4}})
      std::copy_n(eeprom.begin() + r.eeprom, r.length, flash.begin() + r.flash);
    flash[0x2FFFC] = 0;
    flash[0x2FFFD] = 53;
    flash[0x2FFFE] = 0x00;
    flash[0x2FFFF] = 0x03;
    korvane_test::WriteBytes(Path("korvane/flash-ar.bin"), flash);
    nlohmann::json board = {{"chip", "FX3"},         {"pid", 0xE215},        {"port", "6-1"},
                            {"bus", 6},              {"serial", "ARSIM001"}, {"firmware", 0x3301},
                            {"flashImage", "flash-ar.bin"},                  {"sensor", "AR1335"},
                            {"virtualClock", true},  {"lightBoard", {{"version", 0x2505}}}};
    path_ = "\\\\?\\usb#vid_04b4&pid_e215#arsim001#{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}";
    SetReader(board, 0xE215, "Simulated AR reader");
    Write();
    LoadBoard();
    SetInstallPath();
  }
};

TEST_F(KorvaneAr1335CalibrationHostTest, CalibrationRunReportsItsProgressAndTheNextShotUsesItsSettings) {
  CalibrationHost host(found_, Path("korvane/simreader-journal.txt"));
  TCypressDevice& reader = Connect(host);
  const std::vector<Rendered> settled = Calibrate(host, reader);
  EXPECT_GE(settled.size(), 2u);
  const auto shot = ShootAndCompare(host, reader, {6, 24}, settled, 2);
  EXPECT_EQ(shot.size(), 2u);
  reader.Disconnect(false);
}

}  // namespace
