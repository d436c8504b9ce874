// The touch display over the simulated board's graphics controller: the
// bring-up, the screens as the controller's own decoder reads them back,
// the JPEG check of added pictures, the command ring's wrap, fill and
// stall, the touch calibration and the touch thread's paging.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/display/CamDisplay.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/Ft800.h"
#include "platform/simreader/IoExpander.h"
#include "platform/simreader/LightBoard.h"
#include "support/TestPaths.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using korvane::hw::InitializeRequest;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// First of six consecutive 32-bit touch transform registers; the tests reach the others in steps
// of 4, up to 0x102530.
constexpr uint32_t kTransformA = 0x10251C;

// A file that cannot be opened gives an empty vector and no error, so a test that depends on the
// contents has to check the size itself.
std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/display/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A light controller that reports two battery levels the test sets.
class Batteries : public ci::ILight {
 public:
  // Atomic because the test thread sets the levels while the display's touch thread reads them.
  // 255 is above 100, which the gauges draw as a cross.
  std::atomic<int> level0{255}, level1{255};
  int32_t Initialize(korvane::hw::IReaderDevice*, const ci::LightInitInfo*) override { return 0; }
  int32_t SetLight(int32_t, uint8_t, bool) override { return 0; }
  int32_t GetVersion(uint16_t*, bool) override { return 0; }
  // The buffer works both ways: byte 1 selects the accumulator on entry and byte 0 receives its
  // level. With {0, 1} the caller gets level1 back in byte 0.
  int32_t ExecuteCommand(int32_t code, void* data) override {
    if (code != ci::LEC_GET_ACCUM_LAST) return -2;
    auto* b = static_cast<uint8_t*>(data);
    b[0] = static_cast<uint8_t>(b[1] ? level1.load() : level0.load());
    return 0;
  }
  void SetLock(std::recursive_mutex*) override {}
  void SetAuxHandle(korvane::hw::II2C*) override {}
};

// The reader object with the test's light controller.
class ReaderWithLight : public korvane::hw::IReaderDevice {
 public:
  // Neither the reader nor the light controller is owned here, so both must outlive this object.
  ReaderWithLight(ci::CCamReaderDevice& reader, ci::ILight* light) : r_(reader), light_(light) {}
  korvane::hw::UsbDeviceCommon* GetUsbDevice() override { return r_.GetUsbDevice(); }
  korvane::hw::IFirmware* GetFirmware() override { return r_.GetFirmware(); }
  korvane::hw::ILight* GetLightController(bool) override { return light_; }
  korvane::hw::ISensor* GetSensor(bool s) override { return r_.GetSensor(s); }
  korvane::hw::II2C* GetI2C() override { return r_.GetI2C(); }
  korvane::hw::IVideoChip* GetVideoChip() override { return r_.GetVideoChip(); }
  korvane::hw::IMemory* GetMemory() override { return r_.GetMemory(); }
  // The display under test is built by the fixture and not by the reader, so none is offered here.
  korvane::hw::IDisplay* GetDisplay() override { return nullptr; }
  int32_t Initialize(const InitializeRequest& q) override { return r_.Initialize(q); }
  int32_t UnInitialize() override { return r_.UnInitialize(); }
  int32_t SetLog(uint8_t on) override { return r_.SetLog(on); }
  int32_t ReadDeviceParam(int32_t n, void* out) override { return r_.ReadDeviceParam(n, out); }
  int32_t WriteDeviceParam(int32_t n, const void* in) override { return r_.WriteDeviceParam(n, in); }
  int32_t GetInterfaceKind(uint32_t* k) override { return r_.GetInterfaceKind(k); }
  int32_t Calibrate(const korvane::hw::CALIBRATION_CONFIG& c) override { return r_.Calibrate(c); }
  int32_t CalibrateReaderFocus(int32_t a, int32_t b, int32_t c) override { return r_.CalibrateReaderFocus(a, b, c); }

 private:
  ci::CCamReaderDevice& r_;
  ci::ILight* light_;
};

// What the screens must show, written from the screen descriptions.
std::string V(int x, int y, int handle = 0) {
  return "VERTEX2II " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(handle) + ",0";
}

// Expected drawing of one battery: an outline 26 wide and 20 high with its left edge at x, a small
// terminal on the right, then either a cross or a bar with the percentage.
Lines Gauge(int x, int level) {
  Lines l = {"COLOR_RGB 0,0,0", "LINE_WIDTH 12", "BEGIN LINE_STRIP", V(x, 215), V(x + 26, 215), V(x + 26, 235),
             V(x, 235), V(x, 215), "END", "BEGIN LINE_STRIP", V(x + 26, 223), V(x + 30, 223), V(x + 30, 227),
             V(x + 26, 227), "END"};
  // A level above 100 is not a percentage: a red cross replaces both the bar and the text, hence
  // the early return.
  if (level > 100) {
    for (const auto& s : {std::string("COLOR_RGB 255,0,0"), std::string("BEGIN LINES"), V(x + 4, 219), V(x + 22, 231),
                          V(x + 22, 219), V(x + 4, 231), std::string("END")})
      l.push_back(s);
    return l;
  }
  // r counts the steps the bar loses: 0 above 50, 1 from 20 to 50, 2 below 20. Each step takes 7
  // pixels off the right edge, so at x = 280 the bar ends at 304 for level 60, at 297 for 50 and
  // at 290 for 19.
  const int r = level > 50 ? 0 : level < 20 ? 2 : 1;
  l.push_back(r == 0 ? "COLOR_RGB 0,255,103" : r == 2 ? "COLOR_RGB 255,0,0" : "COLOR_RGB 255,255,0");
  for (const auto& s : {std::string("BEGIN RECTS"), V(x + 2, 217), V(x + 24 - 7 * r, 233), std::string("END"),
                        std::string("COLOR_RGB 0,0,0"),
                        "TEXT " + std::to_string(x - 7) + ",212,28,2048 " + std::to_string(level) + "%"})
    l.push_back(s);
  return l;
}

// The index counts from 0 and is shown from 1. The list ends without DISPLAY, so the caller can
// put a picture after the footer and has to close the screen itself.
Lines Footer(int index, int count, int level0, int level1) {
  Lines l = {"COLOR_RGB 0,0,0", "LINE_WIDTH 10", "BEGIN LINE_STRIP", V(0, 210), V(320, 210), "END"};
  // The right-hand gauge, at 280, belongs to accumulator 0 and the left-hand one, at 185, to
  // accumulator 1.
  for (const auto& g : {Gauge(280, level0), Gauge(185, level1)}) l.insert(l.end(), g.begin(), g.end());
  for (const auto& s : {"TEXT 16,215,27,512 " + std::to_string(index + 1), "TEXT 38,215,27,512 " + std::to_string(count),
                        std::string("COLOR_RGB 0,0,0"), std::string("LINE_WIDTH 12"), std::string("BEGIN LINE_STRIP"),
                        V(5, 215), V(27, 215), V(27, 235), V(5, 235), V(5, 215), std::string("END"),
                        std::string("BEGIN LINE_STRIP"), V(27, 215), V(49, 215), V(49, 235), V(27, 235),
                        std::string("END")})
    l.push_back(s);
  return l;
}

// `count` includes the status screen itself, so one added picture makes it 2. The screen is page 1
// whatever the count. The default levels put a cross in both gauges.
Lines StatusScreen(const std::string& status, int count, int level0 = 255, int level1 = 255) {
  // The logo is drawn from graphics memory address 0 at 50 by 50 pixels; with two bytes a pixel
  // its line stride is 100.
  Lines l = {"CLEAR_COLOR_RGB 0,0,0", "CLEAR 1,1,1", "CMD_GRADIENT 0,0,F7FFE5,0,200,B6C7FE", "COLOR_RGB 170,85,255",
             "TEXT 97,13,30,0 Tavrin QR71", "COLOR_RGB 0,0,0", "TEXT 160,100,28,512 " + status, "COLOR_RGB 0,0,0",
             "LINE_WIDTH 10", "BEGIN LINE_STRIP", V(0, 60), V(320, 60), "END", "COLOR_RGB 255,255,255",
             "BITMAP_HANDLE 0", "BITMAP_SOURCE 0", "BITMAP_LAYOUT ARGB1555,100,50",
             "BITMAP_SIZE NEAREST,BORDER,BORDER,50,50", "BEGIN BITMAPS", V(9, 5), "END"};
  const auto f = Footer(0, count, level0, level1);
  l.insert(l.end(), f.begin(), f.end());
  l.push_back("DISPLAY");
  return l;
}

// The picture is 210 rows high and the footer begins at row 210, so the picture drawn last covers
// the gradient but not the footer. Its stride is 640 bytes, 320 pixels of two bytes.
Lines PictureScreen(int index, int count, bool reload) {
  Lines l = {"CLEAR_COLOR_RGB 0,0,0", "CLEAR 1,1,1", "CMD_GRADIENT 0,0,F7FFE5,0,200,B6C7FE"};
  const auto f = Footer(index, count, 255, 255);
  l.insert(l.end(), f.begin(), f.end());
  // With `reload` the JPEG is decoded into memory first, and the bitmap lines that follow draw
  // from that same address.
  if (reload) l.push_back("CMD_LOADIMAGE 5000,0 320x210");
  for (const auto& s : {std::string("COLOR_RGB 255,255,255"), std::string("BITMAP_HANDLE 1"),
                        std::string("BITMAP_SOURCE 5000"), std::string("BITMAP_LAYOUT RGB565,640,210"),
                        std::string("BITMAP_SIZE NEAREST,BORDER,BORDER,320,210"), std::string("BEGIN BITMAPS"),
                        V(0, 0, 1), std::string("END"), std::string("DISPLAY")})
    l.push_back(s);
  return l;
}

template <typename F>
bool WaitFor(F condition, std::chrono::milliseconds limit = 10s) {
  // The condition is tested before the clock, so it runs at least once even with a zero limit. The
  // steady clock keeps the limit right when the system time is changed.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class Display : public tavrin_test::BoardFixture {
 protected:
  // The device type has to be in the EEPROM before the reader is initialised, and the graphics
  // controller is on the board before any display looks for it.
  void SetUp() override {
    BoardFixture::SetUp();
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    board_ = Add(tavrin_test::Fx2Board());
    eeprom_ = sb::AddEeprom(*board_, true);
    // The device type is stored high byte first, so this is type 2.
    const uint8_t t[2] = {0, 2};
    Put(hq::MR_DeviceType, t, 2);
    ft800_ = sb::Ft800::AddTo(*board_);
    reader_ = std::make_unique<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
    ASSERT_EQ(reader_->Initialize(InitializeRequest{false, false, false, false, 1}), 0);
    withLight_ = std::make_unique<ReaderWithLight>(*reader_, &batteries_);
    // The touch thread waits until a test lets it run.
    timing_.startDelayMs = 600000;
    // Short periods for the tests that do let the thread run: a touch or a new battery level shows
    // up within milliseconds.
    timing_.pollMs = 5;
    timing_.pageMs = 5;
  }
  // The display goes first because it talks through withLight_, which in turn holds a reference to
  // the reader.
  void TearDown() override {
    display_.reset();
    withLight_.reset();
    reader_.reset();
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  // Writes a parameter record straight into the simulated EEPROM. MapRecord supplies the record's
  // address, and no bus traffic is needed, so this also works before a reader is open.
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Eeprom, record, bytes, length, 0, true, 0, &at), 0);
    auto& b = eeprom_.first->Bytes();
    std::copy(bytes, bytes + length, b.begin() + at.address);
  }
  // Timing is handed over before Initialize starts the touch thread. A test that changes timing_
  // later must call SetTiming again. The result is checked with EXPECT, so the reference comes
  // back even when the start fails, as the tests without a controller need.
  ci::CCamDisplay& Start(int32_t expected = 0) {
    display_ = std::make_unique<ci::CCamDisplay>();
    display_->SetTiming(timing_);
    EXPECT_EQ(display_->Initialize(withLight_.get(), 0), expected);
    return *display_;
  }

  std::shared_ptr<sb::Board> board_;
  // Names the type AddEeprom returns without calling it; declval is allowed in such an unevaluated
  // expression.
  decltype(sb::AddEeprom(std::declval<sb::Board&>(), true)) eeprom_;
  std::shared_ptr<sb::Ft800> ft800_;
  std::unique_ptr<ci::CCamReaderDevice> reader_;
  Batteries batteries_;
  std::unique_ptr<ReaderWithLight> withLight_;
  ci::DisplayTiming timing_;
  std::unique_ptr<ci::CCamDisplay> display_;
};

TEST_F(Display, BringUpSetsTheControllerAndShowsTheStatusScreen) {
  auto& d = Start();
  // The whole vector is compared, so a host command repeated, left out or sent out of turn fails.
  EXPECT_EQ(ft800_->HostCommands(), (std::vector<uint8_t>{0x44, 0x62, 0x68, 0x00}));
  struct Reg {
    uint32_t address, value;
  };
  // The comparison masks the register to its low 16 bits; the expected values all fit in them.
  for (const Reg r : {Reg{0x102428, 408}, Reg{0x10242C, 70}, Reg{0x102438, 10}, Reg{0x10243C, 263},
                      Reg{0x102440, 13}, Reg{0x10244C, 2}, Reg{0x102430, 320}, Reg{0x102444, 240},
                      Reg{0x102460, 2}, Reg{0x10246C, 8}, Reg{0x1024F0, 3}, Reg{0x1024F4, 1}, Reg{0x10248C, 0x80},
                      Reg{0x102490, 0x80}, Reg{0x1024C0, 250}, Reg{0x1024C4, 48}})
    EXPECT_EQ(ft800_->Register(r.address) & 0xFFFF, r.value) << std::hex << r.address;
  // The logo lies at address 0, the bitmap source the status screen draws from.
  EXPECT_EQ(ft800_->Memory(0, ci::CCamDisplay::kLogoBytes), ci::CCamDisplay::Logo());
  EXPECT_EQ(ft800_->Shown(), StatusScreen("Initializing...", 1));
  EXPECT_EQ(ft800_->Faults(), 0u);
  // An exact value, not just an upper bound: bring-up does use full 64-byte transfers, and nothing
  // longer.
  EXPECT_EQ(ft800_->LongestWrite(), 64u);
  int32_t w = 0, h = 0;
  // The size reported is the area for pictures: of the panel's 240 rows the footer keeps 30, which
  // leaves 210.
  EXPECT_EQ(d.GetScreenSize(&w, &h), 0);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 210);
  EXPECT_TRUE(d.Running());
  // The touch thread is still inside its ten-minute start delay here, so Uninitialize has to be
  // able to break that wait off and not sit it out.
  EXPECT_EQ(d.Uninitialize(), 0);
  EXPECT_FALSE(d.ThreadAlive());
  EXPECT_EQ(ft800_->Shown(), StatusScreen("Device OFF", 1));
}

TEST_F(Display, AControllerOfAnotherIdentifierOrNoneMeansNoDisplay) {
  // The second pass keeps the foreign identifier and removes the controller as well. Both ways
  // must end in the same state.
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "identifier 0x7D" : "no controller");
    ft800_->SetId(0x7D);
    ft800_->SetPresent(present);
    auto& d = Start(ci::CCamDisplay::kNoDisplay);
    EXPECT_TRUE(d.NoDisplay());
    EXPECT_FALSE(d.ThreadAlive());
    // A picture that would be accepted is used, so -44 reports the missing display and is not
    // mixed up with the -2 of the picture check.
    const auto picture = ReadFile("screen-app0-app1.jpg");
    int32_t w = 0, h = 0;
    EXPECT_EQ(d.ClrAll(), -44);
    EXPECT_EQ(d.AddScreen(picture.data(), static_cast<uint32_t>(picture.size()), 0), -44);
    EXPECT_EQ(d.GetScreenSize(&w, &h), -44);
    EXPECT_EQ(d.RunTouchThread(), -44);
    EXPECT_EQ(d.StopTouchThread(), -44);
    EXPECT_EQ(d.TouchCalibration(), -44);
    // Taking down a display that never came up still counts as success, so a caller need not know
    // whether there was one.
    EXPECT_EQ(d.Uninitialize(), 0);
  }
}

TEST_F(Display, PicturesAreCheckedBeforeTheyReachTheRing) {
  auto& d = Start();
  auto good = ReadFile("screen-app0-app1.jpg");
  ASSERT_GT(good.size(), 100u);
  std::vector<uint8_t> cut(good.begin(), good.end());
  // Looks for the baseline frame marker FF C0, starting after the two-byte start marker, and keeps
  // the data up to and including it. With the marker at 100 the cut is 102 bytes long and the
  // frame's dimensions are gone. Were the marker absent, `cut` would stay the full picture and its
  // case would fail.
  for (size_t i = 2; i + 1 < cut.size(); ++i)
    if (cut[i] == 0xFF && cut[i + 1] == 0xC0) {
      cut.resize(i + 2);
      break;
    }
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int32_t flag;
  };
  // One reason for refusal in each case: the coding, the height, missing frame data, no JPEG at
  // all, and a non-zero flag with an otherwise good picture.
  const std::vector<Case> refused = {
      {"progressive", ReadFile("screen-progressive.jpg"), 0},
      {"320 x 240", ReadFile("screen-320x240.jpg"), 0},
      {"cut after the frame marker", cut, 0},
      {"not a JPEG", std::vector<uint8_t>(64, 0x55), 0},
      {"a flag", good, 1},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // A test picture that failed to load must not pass for one that was refused.
    ASSERT_FALSE(c.data.empty());
    ft800_->ClearDecoded();
    // An unchanged write offset shows that nothing of a refused picture was put in the ring, not
    // even a command word.
    const uint32_t offset = ft800_->WriteOffset();
    EXPECT_EQ(d.AddScreen(c.data.data(), static_cast<uint32_t>(c.data.size()), c.flag), -2);
    EXPECT_EQ(ft800_->WriteOffset(), offset);
    EXPECT_TRUE(ft800_->Decoded().empty());
    EXPECT_EQ(d.ScreenCount(), 1);
  }
  EXPECT_EQ(d.AddScreen(good.data(), static_cast<uint32_t>(good.size()), 0), 0);
  EXPECT_EQ(d.ScreenCount(), 2);
  // Adding a picture redraws the status screen with the new page count but does not switch to the
  // picture.
  EXPECT_EQ(ft800_->Shown(), StatusScreen("Initializing...", 2));
  EXPECT_TRUE(ft800_->Pictures().empty()) << "the status screen stays; nothing decoded yet";
  EXPECT_EQ(d.SetFirstActiveScreen(), 0);
  // Index 0 is the status screen, so the first active screen is 1 as soon as a picture exists.
  // After ClrAll there is none and it falls back to 0.
  EXPECT_EQ(d.ScreenIndex(), 1);
  EXPECT_EQ(ft800_->Shown(), PictureScreen(1, 2, true));
  EXPECT_EQ(ft800_->Pictures(), (std::vector<std::string>{"5000 320x210"}));
  EXPECT_EQ(ft800_->Faults(), 0u);
  EXPECT_EQ(d.ClrAll(), 0);
  // Clearing removes the pictures; the status screen still counts as one.
  EXPECT_EQ(d.ScreenCount(), 1);
  EXPECT_EQ(d.SetFirstActiveScreen(), 0);
  EXPECT_EQ(d.ScreenIndex(), 0);
}

TEST_F(Display, TheTwoHundredFiftyFifthPictureIsRefused) {
  auto& d = Start();
  const auto good = ReadFile("screen-app0-app1.jpg");
  // The count includes the status screen, so a count of 255 after this loop means 254 pictures
  // were taken.
  for (size_t k = 0; k < ci::CCamDisplay::kMaxPictures; ++k)
    ASSERT_EQ(d.AddScreen(good.data(), static_cast<uint32_t>(good.size()), 0), 0) << k;
  EXPECT_EQ(d.ScreenCount(), 255);
  const uint32_t offset = ft800_->WriteOffset();
  ft800_->ClearDecoded();
  EXPECT_EQ(d.AddScreen(good.data(), static_cast<uint32_t>(good.size()), 0), -2);
  EXPECT_EQ(d.ScreenCount(), 255);
  // As with a bad picture, the refusal comes before anything is written to the ring.
  EXPECT_EQ(ft800_->WriteOffset(), offset);
  EXPECT_TRUE(ft800_->Decoded().empty());
}

TEST_F(Display, TheRingWrapsAtItsEndAndAFullRingIsReported) {
  auto& d = Start();
  // With the touch thread stopped, the words written by this test are what moves the write offset.
  ASSERT_EQ(d.StopTouchThread(), 0);
  while (ft800_->WriteOffset() != 4092) ASSERT_EQ(d.WriteCommand(0x04000000), 0);
  // The last word of the 4096-byte ring: offset 4092 from 0x108000 is 0x108FFC. It is stored low
  // byte first, and the offset after it is 0, not 4096.
  EXPECT_EQ(d.WriteCommand(0x040A0B0C), 0);
  EXPECT_EQ(ft800_->Memory(0x108FFC, 4), (std::vector<uint8_t>{0x0C, 0x0B, 0x0A, 0x04}));
  EXPECT_EQ(ft800_->WriteOffset(), 0u);
  // Equal offsets mean the co-processor has taken everything, so the text below starts in an empty
  // ring.
  EXPECT_EQ(ft800_->ReadOffset(), 0u);
  // Four characters take two words, the second all zero.
  ASSERT_EQ(d.WriteText(1, 2, 27, 0, "ABCD"), 0);
  // Three words of command and arguments plus two of text are 5 * 4 = 20 bytes, counted from
  // offset 0. "ABCD" alone would fit one word, but its terminating zero needs a second.
  EXPECT_EQ(ft800_->WriteOffset(), 20u);
  EXPECT_EQ(ft800_->Decoded().back(), "TEXT 1,2,27,0 ABCD");
  EXPECT_EQ(d.WriteText(1, 2, 27, 0, ""), -2);
  // A co-processor that stops taking words: 1023 words fill the ring.
  ft800_->SetStalled(true);
  // The ring has 1024 words, yet one stays free: with all 1024 written the write offset would
  // equal the read offset, which means an empty ring.
  for (int k = 0; k < 1023; ++k) ASSERT_EQ(d.WriteCommand(0x04000000), 0) << k;
  EXPECT_EQ(d.WriteCommand(0x04000000), ci::CCamDisplay::kRingFull);
}

TEST_F(Display, APictureIsSplitAtTheRingEndAndPacedByItsFreeSpace) {
  auto& d = Start();
  ASSERT_EQ(d.StopTouchThread(), 0);
  const auto good = ReadFile("screen-app0-app1.jpg");
  ASSERT_EQ(d.AddScreen(good.data(), static_cast<uint32_t>(good.size()), 0), 0);
  // Bring the write offset close to the end, off the 64-byte grid.
  while (ft800_->WriteOffset() != 4036) ASSERT_EQ(d.WriteCommand(0x04000000), 0);
  // From offset 4036 just 60 bytes are left before the ring's end, so a 64-byte transfer does not
  // fit there and has to be divided.
  ASSERT_EQ(d.SetFirstActiveScreen(), 0);
  // No overruns means the writer waited for free space and did not overwrite words the
  // co-processor had still to read.
  EXPECT_EQ(ft800_->RingOverruns(), 0u);
  EXPECT_LE(ft800_->LongestWrite(), 64u);
  EXPECT_EQ(ft800_->Pictures(), (std::vector<std::string>{"5000 320x210"}));
  EXPECT_EQ(ft800_->Shown(), PictureScreen(1, 2, true));
  EXPECT_EQ(ft800_->Faults(), 0u);
  // A null pointer and a zero length are each refused, even when the other argument is valid.
  EXPECT_EQ(d.StreamImage(nullptr, 4), -2);
  EXPECT_EQ(d.StreamImage(good.data(), 0), -2);
}

TEST_F(Display, StatusTexts) {
  auto& d = Start();
  struct Case {
    int32_t status;
    const char* text;
  };
  for (const Case c : {Case{2, "Scanning..."}, Case{3, "Calibrating, please wait"}, Case{0, "Device is ready for scanning"},
                       Case{4, "Device is ready for scanning"}, Case{1, "Device is ready for scanning"}}) {
    // The touch thread is still in its start delay, so the screen compared below must have been
    // drawn before ChangeStatusString returned.
    EXPECT_EQ(d.ChangeStatusString(c.status), 0);
    EXPECT_EQ(ft800_->Shown(), StatusScreen(c.text, 1)) << c.status;
  }
}

TEST_F(Display, TouchesPageThroughTheScreens) {
  // Must be set before Start, which copies nothing back: Start hands this timing to the display
  // ahead of Initialize.
  timing_.startDelayMs = 0;
  auto& d = Start();
  const auto good = ReadFile("screen-app0-app1.jpg");
  ASSERT_EQ(d.AddScreen(good.data(), static_cast<uint32_t>(good.size()), 0), 0);
  ASSERT_EQ(d.AddScreen(good.data(), static_cast<uint32_t>(good.size()), 0), 0);
  // The status changes to ready once the thread has begun its work; touches before that could go
  // unread.
  ASSERT_TRUE(WaitFor([&] { return d.StatusIndex() == 1; }));
  // One touch, then wait for the poll after it: the touch's poll is done.
  auto touch = [&](uint16_t x) {
    const uint32_t before = ft800_->TouchReads();
    ft800_->Touch(x, 120);
    return WaitFor([&] { return ft800_->TouchReads() >= before + 2; });
  };
  struct Step {
    uint16_t x;
    uint8_t index;
  };
  // Three screens, 0 to 2. Touches at 216 and 300 page forward, at 104 and below back, and 150 in
  // the middle does nothing, nor does 320, one past the last column. The second 300 reaches screen
  // 2 and the third stays there; likewise 10 stays on 0.
  for (const Step s : {Step{300, 1}, Step{300, 2}, Step{300, 2}, Step{50, 1}, Step{150, 1}, Step{320, 1}, Step{104, 0},
                       Step{10, 0}, Step{216, 1}}) {
    ASSERT_TRUE(touch(s.x));
    EXPECT_EQ(d.ScreenIndex(), s.index) << "touch at " << s.x;
  }
  // Coming back to a picture from the status screen decodes it again, so the load command is
  // expected once more.
  EXPECT_EQ(ft800_->Shown(), PictureScreen(1, 3, true));
  // A stopped thread polls no more; run again, it does.
  ASSERT_EQ(d.StopTouchThread(), 0);
  // Leaves time for anything still under way before the count is taken. The 50 ms after it are ten
  // poll periods, enough for a running thread to show itself.
  std::this_thread::sleep_for(20ms);
  const uint32_t reads = ft800_->TouchReads();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ft800_->TouchReads(), reads);
  ASSERT_EQ(d.RunTouchThread(), 0);
  EXPECT_TRUE(WaitFor([&] { return ft800_->TouchReads() > reads; }));
  EXPECT_EQ(d.Uninitialize(), 0);
  EXPECT_FALSE(d.ThreadAlive());
}

TEST_F(Display, BatteryGauges) {
  timing_.startDelayMs = 0;
  auto& d = Start();
  ASSERT_TRUE(WaitFor([&] { return d.StatusIndex() == 1; }));
  struct Case {
    int level0, level1;
  };
  // The levels lie on both sides of the limits: 50 and 20 are still yellow, 19 is red, 60 is
  // green, and 101 is a cross just like 255.
  for (const Case c : {Case{60, 255}, Case{50, 19}, Case{19, 101}, Case{255, 20}}) {
    batteries_.level0 = c.level0;
    batteries_.level1 = c.level1;
    const auto expected = StatusScreen("Device is ready for scanning", 1, c.level0, c.level1);
    // The levels are set one after the other, so the thread may first draw one new level beside
    // one old one. Waiting for the whole expected screen passes over that.
    EXPECT_TRUE(WaitFor([&] { return ft800_->Shown() == expected; })) << c.level0 << " " << c.level1;
  }
}

TEST_F(Display, CalibrationStoresTheCoefficientsAndTheNextStartLoadsThem) {
  auto& d = Start();
  // Fifty polls of 5 ms give the calibration about a quarter of a second. The display is already
  // running, so the new timing has to be handed over again.
  timing_.calibrationPolls = 50;
  timing_.calibrationPollMs = 5;
  d.SetTiming(timing_);
  const uint32_t coefficients[6] = {0x10000, 0x12, 0xFFFF0000, 0x34, 0xF000, 0x56};
  ft800_->SetCalibrationResult(coefficients);
  EXPECT_EQ(d.TouchCalibration(), 0);
  EXPECT_EQ(ft800_->Calibrations(), 1u);
  uint8_t record[24] = {};
  ASSERT_EQ(reader_->ReadDeviceParam(hq::MR_TouchCalibration, record), 0);
  // The record is the six 32-bit words exactly as they lie in memory, 6 * 4 = 24 bytes.
  EXPECT_EQ(std::memcmp(record, coefficients, 24), 0);
  // After the calibration the status screen is back with the text it had before.
  EXPECT_EQ(ft800_->Shown(), StatusScreen("Initializing...", 1));
  EXPECT_EQ(d.Uninitialize(), 0);
  // A new controller: the stored coefficients are written at start.
  ft800_ = sb::Ft800::AddTo(*board_);
  // The new controller starts with a zero in the first transform register, so the values found
  // after Start can come from nowhere but the stored record.
  ASSERT_EQ(ft800_->Register(kTransformA), 0u);
  Start();
  for (int k = 0; k < 6; ++k) EXPECT_EQ(ft800_->Register(kTransformA + 4 * k), coefficients[k]);
}

// No calibration has been stored in this test's EEPROM, so the transform registers keep the zero
// they start with and the display comes up as usual.
TEST_F(Display, AnEmptyRecordLoadsNothing) {
  Start();
  for (int k = 0; k < 6; ++k) EXPECT_EQ(ft800_->Register(kTransformA + 4 * k), 0u);
}

TEST_F(Display, ACalibrationNobodyTapsTimesOutWithoutHoldingTheReader) {
  auto& d = Start();
  // Forty polls of 5 ms: the calibration gives up after roughly 200 ms without a tap.
  timing_.calibrationPolls = 40;
  timing_.calibrationPollMs = 5;
  d.SetTiming(timing_);
  ft800_->SetUserTaps(false);
  std::atomic<bool> done{false};
  int32_t result = 0;
  // TouchCalibration blocks until it ends, so it runs on its own thread. `result` need not be
  // atomic, because it is read after the join.
  std::thread calibration([&] {
    result = d.TouchCalibration();
    done = true;
  });
  // The reader's other traffic gets the device lock while the user is awaited.
  auto& lock = reader_->GetUsbDevice()->DeviceLock();
  bool taken = false;
  // Tries for at least 400 ms, twice the calibration's own limit, and stops early once the lock
  // was taken or the calibration ended.
  for (int k = 0; k < 400 && !done && !taken; ++k) {
    // The lock is recursive, so trying it on the thread that calibrates would succeed even while
    // it is held. From this thread, success means that nobody else holds it.
    if (lock.try_lock()) {
      taken = true;
      lock.unlock();
    }
    std::this_thread::sleep_for(1ms);
  }
  calibration.join();
  EXPECT_TRUE(taken);
  // A calibration that times out returns the same code as a ring that stays full, so a caller
  // cannot tell them apart by the code.
  EXPECT_EQ(result, ci::CCamDisplay::kRingFull);
  uint8_t record[24];
  ASSERT_EQ(reader_->ReadDeviceParam(hq::MR_TouchCalibration, record), 0);
  // A calibration that was not finished leaves the stored record untouched.
  EXPECT_TRUE(std::all_of(record, record + 24, [](uint8_t b) { return b == 0; }));
}

TEST_F(Display, TheReaderObjectBringsItsDisplayUpAndDown) {
  // A reader with the display ability: the display comes up with the reader.
  reader_ = std::make_unique<ci::CCamReaderDevice>();
  // Stored high byte first: 0x2000000 becomes 02 00 00 00. withLight_ still refers to the reader
  // replaced above, so this test does without Start and takes the display from the new reader.
  const uint32_t abilities = 0x2000000;
  const uint8_t a[4] = {static_cast<uint8_t>(abilities >> 24), static_cast<uint8_t>(abilities >> 16), 0, 0};
  Put(hq::MR_DeviceAbilities, a, 4);
  ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
  ASSERT_EQ(reader_->Initialize(InitializeRequest{false, false, false, false, 1}), 0);
  // The pointer is used again after UnInitialize, which relies on the reader keeping the display
  // object when it takes the display down.
  auto* display = reader_->GetDisplay();
  ASSERT_NE(display, nullptr);
  int32_t w = 0, h = 0;
  EXPECT_EQ(display->GetScreenSize(&w, &h), 0);
  EXPECT_EQ(ft800_->Shown(), StatusScreen("Initializing...", 1));
  // Taken down by a caller that holds the device lock: the touch thread
  // only tries the lock, so it ends and is joined.
  std::lock_guard<std::recursive_mutex> hold(reader_->GetUsbDevice()->DeviceLock());
  // This thread can enter the recursive lock again while the touch thread cannot. The guard is
  // released at the end of the test body, before TearDown destroys the reader and its lock.
  EXPECT_EQ(reader_->UnInitialize(), 0);
  EXPECT_FALSE(static_cast<ci::CCamDisplay*>(display)->ThreadAlive());
  EXPECT_EQ(ft800_->Shown(), StatusScreen("Device OFF", 1));
}

TEST_F(Display, TheExpanderReaderShowsItsAccumulatorsOnTheGauges) {
  // A type-20 reader with the display: its expander controller remembers
  // the accumulator states it reads, and the touch thread shows them.
  reader_ = std::make_unique<ci::CCamReaderDevice>();
  const uint8_t t[2] = {0, 20};
  Put(hq::MR_DeviceType, t, 2);
  const uint8_t a[4] = {0x02, 0x00, 0, 0};  // the display ability
  Put(hq::MR_DeviceAbilities, a, 4);
  // The light board and the expander have to be on the bus before the reader is initialised, as
  // its light controller looks for them then.
  auto lights = std::make_shared<sb::LightBoard>(0x2B06);
  lights->Attach(*board_);
  sb::IoExpander::AddTo(*board_);
  lights->SetAccumulator(0, 60, 0);
  lights->SetAccumulator(1, 19, 0);
  ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
  // The first flag is set here, unlike in the fixture's own set-up: it makes the reader bring up
  // its light controller, which the name check below confirms.
  ASSERT_EQ(reader_->Initialize(InitializeRequest{true, false, false, false, 1}), 0);
  ASSERT_STREQ(reader_->LightName(), "QR61");
  ASSERT_NE(reader_->GetDisplay(), nullptr);
  auto* light = reader_->GetLightController(false);
  // Byte 1 selects the accumulator and byte 0 receives the level. Both have to be read once, since
  // the gauges show remembered levels and these are 255, a cross, until the first read.
  uint8_t state[2] = {0, 0};
  ASSERT_EQ(light->ExecuteCommand(ci::LEC_GET_ACCUM_STATE, state), 0);
  state[1] = 1;
  ASSERT_EQ(light->ExecuteCommand(ci::LEC_GET_ACCUM_STATE, state), 0);
  const auto expected = StatusScreen("Device is ready for scanning", 1, 60, 19);
  // The reader built this display itself, so the fixture's short timing does not apply and the
  // wait covers the display's own start delay.
  EXPECT_TRUE(WaitFor([&] { return ft800_->Shown() == expected; }));
  EXPECT_EQ(reader_->UnInitialize(), 0);
}

}  // namespace
