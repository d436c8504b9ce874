// Command 7 over the simulated readers: the request's checks, the light and
// bit-window rules of dark frames, averaging, failures midway, the caller's
// buffers, conversion, JPEG frames and the test interface.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "korvane/CameraTables.h"
#include "korvane/KorvaneReaderFixture.h"
#include "korvane/LibrarySettings.h"
#include "platform/named_objects.h"
#include "platform/registry.h"

namespace {

using namespace korvane;
using korvane_test::Reader;

// A request of `n` frames of one video mode, with the arrays it points to.
struct FrameBatch {
  // Every array gets n entries. With the defaults a batch asks for video mode 15, light 0x80, gain
  // 100, no conversion and no buffers of the caller's.
  explicit FrameBatch(size_t n, int32_t mode = 15, int32_t light = 0x80)
      : modes(n, mode), lights(n, light), conversions(n, 0), images(n, nullptr), raws(n, nullptr), gains(n, 100),
        infos(n), infoPointers(n), accumulate(n, 0) {
    for (size_t i = 0; i < n; ++i) {
      // A header the library never writes keeps this fill, so biCompression reads 0xCCCCCCCC for a
      // frame that was not delivered.
      std::memset(&infos[i], 0xCC, sizeof infos[i]);
      infoPointers[i] = &infos[i];
    }
    // The request holds raw pointers into this object's vectors. A copied batch would still point
    // at the original's arrays, and a test that replaces a whole vector must set its pointer
    // again.
    request = {};
    request.count = static_cast<uint32_t>(n);
    request.modes = modes.data();
    request.lights = lights.data();
    request.results = conversions.data();
    request.pixels = images.data();
    request.pixels8 = raws.data();
    request.gains = gains.data();
    request.headers = infoPointers.data();
    request.frameFlags = accumulate.data();
    // The size the library compares with; any other value is refused, as the 140 in the first test
    // shows.
    request.size = 144;
  }
  // 0 stands for plain pixels, 4 for a JPEG stream, and 0xCCCCCCCC for a header still untouched.
  uint32_t Format(size_t i) const {
    const uint32_t f = infos[i].biCompression;
    return f;
  }
  std::vector<int32_t> modes, lights, conversions;
  // Entries may stay null. Without a raw buffer the library uses one of its own and logs its
  // deletion; a buffer given here remains the caller's.
  std::vector<uint8_t*> images, raws;
  // The element type comes from the request's own field, so the array always matches what the
  // library reads.
  std::vector<std::remove_pointer_t<decltype(TShotRequest::gains)>> gains;
  std::vector<BITMAPINFOHEADER> infos;
  std::vector<BITMAPINFOHEADER*> infoPointers;
  // Number of exposures averaged into the frame; 0 takes a single one.
  std::vector<uint8_t> accumulate;
  GRABERFRAME_FX request;
};

class FrameCommandTest : public korvane_test::ReaderFixture {
 protected:
  // Keys in extra replace or add to the simulated reader's settings. The merge is at the top level
  // only, so a nested object is replaced whole. The result is above 0 when the reader opened.
  int32_t Open53(nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json r = Reader("53", 0xE315, 1);
    r.update(extra);
    return OpenOnly(r, 0);
  }
  static int32_t Frames(FrameBatch& b) { return Plain(7, &b.request); }
  // A failed ASSERT leaves only this helper, not the test that called it, so the test body carries
  // on with the failure recorded.
  static void EnableTestInterface() {
    ASSERT_EQ(platform::registry::SetDword(platform::registry::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"TestInterface", 1),
              platform::registry::ERROR_SUCCESS);
  }
  // Creates the folder that test frames are read from and registers it. The path is widened byte
  // by byte, which relies on an ASCII scratch path.
  void AppData() {
    const std::string folder = Path("appdata");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(platform::registry::SetString(platform::registry::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"AppData",
                                  std::u16string(folder.begin(), folder.end())),
              platform::registry::ERROR_SUCCESS);
  }
};

TEST_F(FrameCommandTest, TheRequestIsCheckedBeforeAnyHardwareIsTouched) {
  ASSERT_GT(Open53(), 0);
  FrameBatch b(1);
  b.request.size = 140;
  EXPECT_EQ(Frames(b), kUnsupported);
  EXPECT_EQ(Said("RP_FX_GetFramesNEW: GRABERFRAME_FX incorrect size FX=144, Lumtar=140"), 1u);
  EXPECT_EQ(Plain(7, nullptr), kUnsupported);
  // Frame counts and required arrays.
  for (uint32_t count : {0u, 51u}) {
    // The arrays really hold 51 entries, so the count alone is what gets refused, at 0 and just
    // above the limit of 50.
    FrameBatch many(51);
    many.request.count = count;
    EXPECT_EQ(Frames(many), kUnsupported) << count;
  }
  // These arrays must exist even where their entries may be null, as the image entries are in many
  // batches. The links field is not listed, because batches below leave it null and succeed.
  const std::vector<size_t> required = {offsetof(TShotRequest, modes),   offsetof(TShotRequest, lights),
                                        offsetof(TShotRequest, results), offsetof(TShotRequest, pixels),
                                        offsetof(TShotRequest, gains),   offsetof(TShotRequest, headers),
                                        offsetof(TShotRequest, frameFlags)};
  for (size_t at : required) {
    FrameBatch missing(1);
    void* null = nullptr;
    // Nulls the pointer field at that byte offset; copying bytes works for every field whatever it
    // points to.
    std::memcpy(reinterpret_cast<uint8_t*>(&missing.request) + at, &null, sizeof null);
    EXPECT_EQ(Frames(missing), kUnsupported) << at;
  }
  FrameBatch nullRecord(2);
  // One missing header refuses the whole batch, including the first frame, whose own header is
  // present.
  nullRecord.infoPointers[1] = nullptr;
  EXPECT_EQ(Frames(nullRecord), kUnsupported);
  EXPECT_EQ(Said("RP_FX_GetFramesNEW: parameters OK"), 0u);
  EXPECT_EQ(Logged(" light "), 0u);
  EXPECT_EQ(Logged(" frame "), 0u);
  // An unknown device.
  FrameBatch one(1);
  EXPECT_EQ(ByDevice(7, &one.request, 0x7777), kUnsupported);
}

TEST_F(FrameCommandTest, FiftyFramesAreTaken) {
  ASSERT_GT(Open53(), 0);
  // The largest count accepted; 51 is refused above. With no raw buffers given, the library has to
  // provide all fifty.
  FrameBatch b(50);
  EXPECT_EQ(Frames(b), 0);
  EXPECT_EQ(Logged(" frame "), 50u);
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(b.Format(i), 0u) << i;
  // Every frame's buffer was the library's and is released.
  EXPECT_EQ(Said("RP_FX_GetFramesNEW: Delete buffer"), 50u);
}

// Gains are 16-bit unsigned: one with the top bit set reaches the log (and
// the chip) as the large step it is.
TEST_F(FrameCommandTest, GainsAreUnsigned) {
  ASSERT_GT(Open53(), 0);
  FrameBatch b(2);
  // 0x9000 is 36864 unsigned but -28672 as a signed 16-bit number, and 0xFFFF is 65535 or -1, so a
  // signed reading would show up as a minus sign in the log.
  b.gains[0] = static_cast<decltype(b.gains)::value_type>(0x9000);
  b.gains[1] = static_cast<decltype(b.gains)::value_type>(0xFFFF);
  EXPECT_EQ(Frames(b), 0);
  EXPECT_EQ(Said("RP_FX_GetFramesNEW: Gain = 36864"), 1u);
  EXPECT_EQ(Said("RP_FX_GetFramesNEW: Gain = 65535"), 1u);
  EXPECT_EQ(Said("RP_FX_GetFramesNEW: Gain = -"), 0u);
}

// Light 0 asks for a dark frame. First in a batch it is set up with light mode 2, later in a batch
// with mode 0. Its bit window repeats that of a lit frame before it (0 after light 16, 1 after
// 0x80), while a second dark frame in a row moves from window 0 to 1. The restore lines show video
// mode, light mode and gain first, so "15 26 100" is light 16 at the default gain.
TEST_F(FrameCommandTest, DarkFramesTakeTheirBitWindowAndLightMode) {
  ASSERT_GT(Open53(), 0);
  struct Case {
    std::vector<int32_t> lights;
    std::vector<std::string> windows;   // the last frame's bit window
    std::vector<std::string> restores;  // the last frame's camera settings
  };
  const Case cases[] = {
      {{0}, {"write 11 0"}, {"restore 15 2 100 1"}},
      {{0, 0}, {"write 11 0", "write 11 1"}, {"restore 15 2 100 1", "restore 15 0 100 1"}},
      {{16, 0}, {"write 11 0", "write 11 0"}, {"restore 15 26 100 1", "restore 15 0 100 1"}},
      {{0x80, 0}, {"write 11 1", "write 11 1"}, {"restore 15 3 100 1", "restore 15 0 100 1"}},
  };
  for (const Case& c : cases) {
    // Calls would otherwise also return the lines of the cases before this one.
    sim::ClearCallLog();
    FrameBatch b(c.lights.size());
    b.lights = c.lights;
    // The assignment may have moved the vector's storage, so the request needs the new address.
    b.request.lights = b.lights.data();
    ASSERT_EQ(Frames(b), 0);
    EXPECT_EQ(Calls(" write 11 "), c.windows) << c.lights.size();
    EXPECT_EQ(Calls(" restore "), c.restores) << c.lights.size();
  }
}

TEST_F(FrameCommandTest, LightsAndTheFilterFollowTheLightModes) {
  // Reader 53 has the switchable filter (ability bit 24).
  ASSERT_GT(Open53(), 0);
  // Each frame takes two calls: light 128 sets the filter, then the light itself is switched on.
  // Requested 0x1, 0x10 and 0x80 become lights 18, 26 and 3, and the filter is on for 0x10 alone.
  // The 128 in the calls is therefore not the requested 0x80. The seventh call turns the light off
  // after the batch.
  FrameBatch b(3);
  b.lights = {0x1, 0x10, 0x80};
  b.request.lights = b.lights.data();
  ASSERT_EQ(Frames(b), 0);
  EXPECT_EQ(Calls(" light "), (std::vector<std::string>{"light 128 0 1", "light 18 3 1", "light 128 1 1",
                                                         "light 26 0 1", "light 128 0 1", "light 3 0 1",
                                                         "light 0 0 1"}));
}

TEST_F(FrameCommandTest, AveragedExposuresRoundDown) {
  ASSERT_GT(Open53({{"exposureValues", {10, 11, 13}}}), 0);
  FrameBatch b(1);
  // 196608 is 512 x 384, one byte for each pixel of video mode 15.
  std::vector<uint8_t> raw(196608, 0);
  b.raws[0] = raw.data();
  // Three exposures of 10, 11 and 13 add up to 34, and 34 / 3 is stored as 11.
  b.accumulate[0] = 3;
  ASSERT_EQ(Frames(b), 0);
  EXPECT_EQ(Logged(" frame "), 3u);
  EXPECT_EQ(raw, std::vector<uint8_t>(196608, 11));
  // The caller's buffer is never released by the library.
  EXPECT_EQ(Said("RP_FX_GetFramesNEW: Delete buffer"), 0u);
}

TEST_F(FrameCommandTest, AFailedExposureFailsTheFrame) {
  // The second of the three exposures fails. The other two are not averaged in its place: the
  // buffer stays zero and the header stays unwritten.
  ASSERT_GT(Open53({{"exposureValues", {10, 11, 13}}, {"failFrames", {2}}}), 0);
  FrameBatch b(1);
  std::vector<uint8_t> raw(196608, 0);
  b.raws[0] = raw.data();
  b.accumulate[0] = 3;
  EXPECT_EQ(Frames(b), kFrameFailed);
  EXPECT_EQ(raw, std::vector<uint8_t>(196608, 0));
  EXPECT_EQ(b.Format(0), 0xCCCCCCCCu);
}

// At file scope because the callback is a plain function. The count outlives a test, so a test
// that uses it must reset it first.
std::atomic<int> g_framesSeen{0};
void CountFrames(uint64_t, uint32_t event, int32_t, void*) {
  if (event == KRVXCB_GETFRAMES) ++g_framesSeen;
}

// With the third of five frames failing, frames 0 and 1 have been announced through the callback,
// their events and their headers, while frames 2 to 4 show no trace. Conversion 6 is requested for
// all five, yet even the first two images keep their fill, so conversions wait until the whole
// batch has been taken.
TEST_F(FrameCommandTest, AFailureMidwayKeepsTheFramesTakenAndRestoresTheReader) {
  ASSERT_GT(Open53({{"failFrames", {3}}}), 0);
  g_framesSeen = 0;
  ASSERT_EQ(Plain(61, reinterpret_cast<void*>(&CountFrames)), 0);
  int32_t type = 5;
  ASSERT_EQ(Plain(62, &type), 0);
  const auto& objects = platform::named::Objects();
  std::vector<void*> events;
  FrameBatch b(5);
  std::vector<int64_t> handles(5);
  std::vector<std::vector<uint8_t>> images(5, std::vector<uint8_t>(196608 * 3, 0x55));
  for (int i = 0; i < 5; ++i) {
    events.push_back(objects.openEvent(("frame-event-" + std::to_string(i)).c_str()));
    handles[i] = reinterpret_cast<int64_t>(events.back());
    b.images[i] = images[i].data();
    b.conversions[i] = 6;
  }
  // One event handle per frame; the library signals a frame's event once that frame is taken. The
  // zero timeout below only polls, so an unsignalled event gives 0 at once.
  b.request.links = handles.data();
  EXPECT_EQ(Frames(b), kFrameFailed);
  EXPECT_EQ(g_framesSeen.load(), 2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(objects.waitEvent(events[i], 0), i < 2 ? 1 : 0) << i;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b.Format(i), i < 2 ? 0u : 0xCCCCCCCCu) << i;
  // No conversion ran, the light is off and the sensor runs again.
  for (const auto& image : images) EXPECT_EQ(image, std::vector<uint8_t>(196608 * 3, 0x55));
  const auto lights = Calls(" light ");
  ASSERT_FALSE(lights.empty());
  EXPECT_EQ(lights.back(), "light 0 0 1");
  EXPECT_EQ(Calls(" sensor "), (std::vector<std::string>{"sensor stop", "sensor run"}));
  for (void* e : events) objects.closeEvent(e);
  // Passing null removes the callback, so later tests do not count into it.
  ASSERT_EQ(Plain(61, nullptr), 0);
}

TEST_F(FrameCommandTest, AVideoModeWithoutSizeEndsBeforeAnyLight) {
  ASSERT_GT(Open53(), 0);
  FrameBatch b(3);
  // Video mode 4 has no frame size. It comes last so that the two valid frames already have
  // library buffers, which accounts for the two deletions in the log, while no light has been
  // switched on yet.
  b.modes[2] = 4;
  EXPECT_EQ(Frames(b), kFrameFailed);
  EXPECT_EQ(Said("RP_FX_GetFrames: ERROR - Incorrect video mode!!!"), 1u);
  EXPECT_EQ(Logged(" light "), 0u);
  EXPECT_EQ(Said("RP_FX_GetFramesNEW: Delete buffer"), 2u);
  EXPECT_EQ(Calls(" sensor "), (std::vector<std::string>{"sensor stop", "sensor run"}));
}

TEST_F(FrameCommandTest, FramesAreConvertedIntoTheCallersImages) {
  ASSERT_GT(Open53(), 0);
  FrameBatch b(2);
  // Images take three bytes per pixel against one in the raw frame. The 0x55 fill reveals any byte
  // written by mistake.
  std::vector<uint8_t> raw(196608), image(196608 * 3, 0x55), untouched(196608 * 3, 0x55);
  b.raws[0] = raw.data();
  b.images[0] = image.data();
  b.conversions[0] = 6;
  // This frame has an image buffer but conversion 0, so the image must come back unchanged.
  b.images[1] = untouched.data();
  // The pattern check below reads column 3 of row 2 under light mode 3: 9 + 10 + 51 = 70.
  ASSERT_EQ(Frames(b), 0);
  // A step of 997 shares no factor with the row length of 512, so the samples wander across the
  // columns instead of staying in one.
  for (size_t i = 0; i < raw.size(); i += 997) {
    ASSERT_EQ(image[3 * i], raw[i]) << i;
    ASSERT_EQ(image[3 * i + 2], raw[i]) << i;
  }
  // The frame holds the camera's pattern of its light mode.
  EXPECT_EQ(raw[512 * 2 + 3], static_cast<uint8_t>(3 * 3 + 2 * 5 + 3 * 17));
  EXPECT_EQ(untouched, std::vector<uint8_t>(196608 * 3, 0x55));
  EXPECT_EQ(Said("RP_FX_GetFrames: We do not need demosaic"), 1u);
  // YUY2 pixels do not fit a one-byte-a-pixel frame: refused.
  b.conversions[0] = 8;
  EXPECT_EQ(Frames(b), -2);
}

TEST_F(FrameCommandTest, AveragedJpegFramesDecode) {
  ASSERT_GT(Open53(), 0);
  uint8_t on = 1;
  // Command 53 with a 1 switches the frames to JPEG.
  ASSERT_EQ(Plain(53, &on), 0);
  FrameBatch b(1);
  std::vector<uint8_t> raw(196608, 0);
  b.raws[0] = raw.data();
  b.accumulate[0] = 2;
  ASSERT_EQ(Frames(b), 0);
  EXPECT_EQ(b.Format(0), 4u);
  uint32_t length = 0;
  // A JPEG frame starts with its stream length in four bytes, and the stream follows. The length
  // is checked against the remaining buffer before it is used to write the file.
  std::memcpy(&length, raw.data(), 4);
  ASSERT_GT(length, 0u);
  ASSERT_LE(length, raw.size() - 4);
  const std::string file = Path("average.jpg");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(raw.data() + 4), length);
  const std::string ppm = Path("average.ppm");
  // Decoding goes through the djpeg program, so it must be on the PATH where the tests run.
  ASSERT_EQ(std::system(("djpeg -outfile '" + ppm + "' '" + file + "'").c_str()), 0);
  const cv::Mat decoded = cv::imread(ppm, cv::IMREAD_UNCHANGED);
  EXPECT_EQ(decoded.cols, 512);
  EXPECT_EQ(decoded.rows, 384);
  EXPECT_EQ(decoded.channels(), 3);
}

TEST_F(FrameCommandTest, AnAveragedJpegThatDoesNotFitFailsTheFrame) {
  // A page of noise: the averaged stream at full quality is far longer than
  // the frame.
  std::filesystem::create_directories(Path("sim"));
  cv::Mat noise(384, 512, CV_8UC3);
  // The upper bound is exclusive, which gives the full byte range 0 to 255.
  cv::randu(noise, 0, 256);
  ASSERT_TRUE(cv::imwrite(Path("sim/noise.png"), noise));
  ASSERT_GT(Open53({{"pages", {{"default", "noise.png"}}}}), 0);
  uint8_t on = 1;
  ASSERT_EQ(Plain(53, &on), 0);
  FrameBatch b(1);
  // The 64 bytes past the frame are a guard: a stream written beyond 196608 bytes would overwrite
  // their 0xA7.
  std::vector<uint8_t> raw(196608 + 64, 0xA7);
  b.raws[0] = raw.data();
  b.accumulate[0] = 2;
  EXPECT_EQ(Frames(b), kFrameFailed);
  for (size_t i = 196608; i < raw.size(); ++i) ASSERT_EQ(raw[i], 0xA7) << i;
}

TEST_F(FrameCommandTest, MosaickedPagesComeBackInColour) {
  std::filesystem::create_directories(Path("sim"));
  cv::Mat page(384, 512, CV_8UC3, cv::Scalar(40, 120, 200));
  ASSERT_TRUE(cv::imwrite(Path("sim/page.png"), page));
  nlohmann::json r = Reader("23", 0xE315, 1);
  r["chip"] = 0x2C01;
  // The page is keyed by light mode 3, the one that the batch's default light 0x80 selects.
  r["pages"] = {{"3", "page.png"}};
  ASSERT_GT(OpenOnly(r, 0), 0);
  FrameBatch b(1);
  std::vector<uint8_t> image(196608 * 3, 0);
  b.images[0] = image.data();
  b.conversions[0] = 3;
  ASSERT_EQ(Frames(b), 0);
  // Column 300 of row 200 lies well inside the page, away from edges where a demosaic lacks
  // neighbours. The bytes come back blue first, in the order the page was painted.
  const uint8_t* centre = &image[(200 * 512 + 300) * 3];
  EXPECT_EQ(+centre[0], 40);
  EXPECT_EQ(+centre[1], 120);
  EXPECT_EQ(+centre[2], 200);
}

TEST_F(FrameCommandTest, TheTestInterfaceAnswersOnlyWhereEnabled) {
  ASSERT_GT(Open53(), 0);
  int32_t mode = 1;
  // Refused until the registry value is set, and the refusal leaves the stored mode at 0.
  EXPECT_EQ(Plain(75, &mode), kUnsupported);
  EXPECT_EQ(Flags().testInterfaceMode.load(), 0);
  EnableTestInterface();
  AppData();
  // Mode 1: the command does nothing and succeeds.
  ASSERT_EQ(Plain(75, &mode), 0);
  // The batch reports success although nothing is exposed and no header is written, so the result
  // alone does not show that frames arrived.
  FrameBatch b(2);
  EXPECT_EQ(Frames(b), 0);
  EXPECT_EQ(Logged(" frame "), 0u);
  EXPECT_EQ(b.Format(0), 0xCCCCCCCCu);
  // Mode 2 with a test file for light mode 3 of the current video mode.
  int32_t videoMode = 15;
  // The current video mode must be set and the file in place before mode 2 is chosen, because that
  // command loads the test frames. The file name joins video mode 15 and light mode 3.
  ASSERT_EQ(Plain(63, &videoMode), 0);
  std::vector<uint8_t> file(196608);
  // The pattern repeats every 251 bytes, which does not divide the 512-byte row, so rows in the
  // wrong place would not compare equal.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i % 251);
  std::ofstream(Path("appdata/15_3.t1"), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  mode = 2;
  ASSERT_EQ(Plain(75, &mode), 0);
  EXPECT_EQ(TestFrames().Size(), 1u);
  std::vector<uint8_t> raw(196608, 0);
  FrameBatch one(1);
  one.raws[0] = raw.data();
  EXPECT_EQ(Frames(one), 0);
  EXPECT_EQ(raw, file);
  EXPECT_EQ(one.Format(0), 0u);
  EXPECT_EQ(Logged(" frame "), 0u);
  // A light without a test frame keeps the buffer's content; the batch
  // still succeeds and the frame's format is written.
  std::vector<uint8_t> kept(196608, 0x5A);
  // Light 0x1 maps to light mode 18, for which no file was loaded.
  FrameBatch missing(1, 15, 0x1);
  missing.raws[0] = kept.data();
  EXPECT_EQ(Frames(missing), 0);
  EXPECT_EQ(kept, std::vector<uint8_t>(196608, 0x5A));
  EXPECT_EQ(missing.Format(0), 0u);
  mode = 0;
  EXPECT_EQ(Plain(75, &mode), 0);
  // Going back to mode 0 keeps the loaded frame in memory.
  EXPECT_EQ(TestFrames().Size(), 1u);
}

}  // namespace
