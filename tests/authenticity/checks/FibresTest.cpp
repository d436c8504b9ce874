// The fibres module's rules one by one: commands, the description and its
// binary block, the image preparation, the count's bounds and merging,
// specks, hue bands and the teaching of fibre types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/FibreRender.h"
#include "authenticity/checks/LightFixture.h"
#include "authenticity/checks/fibres/CFibres.h"
#include "results/record_memory.h"

using namespace fibres;
using lighttest::ByteArray;
using lighttest::List;
using lighttest::PageImage;

namespace {

// Parse errors are dropped, so a typing mistake in a test's JSON shows up later as a missing
// description and not here.
Json::Value parse(const char* text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  r->parse(text, text + std::strlen(text), &v, &errors);
  return v;
}

// Writes one element in the units of the document: thousandths of a millimetre for the sizes,
// thousandths for the coefficients, and the colour packed as 0xRRGGBB. So length 3000 is 3 mm and
// lightC 950 is 0.95. A negative lengthC leaves the key out, which the reader has to accept.
std::string entry(int count, int length, int width, int hue, int lightC, int widthC, int type, int color,
                  int lengthC = -1) {
  std::string s = "{\"count\":" + std::to_string(count) + ",\"length\":" + std::to_string(length) +
                  ",\"width\":" + std::to_string(width) + ",\"hue\":" + std::to_string(hue) +
                  ",\"lightC\":" + std::to_string(lightC) + ",\"widthC\":" + std::to_string(widthC) +
                  ",\"type\":" + std::to_string(type) + ",\"color\":" + std::to_string(color);
  if (lengthC >= 0) s += ",\"lengthC\":" + std::to_string(lengthC);
  return s + "}";
}

// Both arguments are pasted in as raw JSON. Several elements need their own commas, and the empty
// rectangles must arrive as quoted strings such as "0,0,5,5".
Json::Value fibersDoc(const std::string& elements, const std::string& empties = "") {
  std::string text = "{\"document\":{\"authenticity\":{\"fibers\":{\"elements\":[" + elements + "]";
  if (!empties.empty()) text += ",\"emptyRects\":[" + empties + "]";
  text += "}}}}";
  return parse(text.c_str());
}

// Draws a filled ellipse of the given full length and width (pixels).
void drawFibre(cv::Mat& mask, cv::Point centre, int length, int width, double angle = 0.0) {
  // OpenCV takes half axes, and the integer division rounds them down: a length of 45 is drawn
  // with a half axis of 22, a width of 5 with one of 2.
  cv::ellipse(mask, centre, cv::Size(length / 2, width / 2), angle, 0, 360, cv::Scalar(255), cv::FILLED);
}

// Sets the sizes as given, without converting them: the counting tests pass working pixels, while
// PrepareDescription passes millimetres. The default type 3 is one that HueRestriction shows to be
// free of the hue band for red, and lightC is already in percent.
FibreTypeDescription workingType(float L, float W, float lengthC, float widthC, int32_t type = 3) {
  FibreTypeDescription t{};
  t.count = 10;
  t.length = L;
  t.width = W;
  t.lengthC = lengthC;
  t.widthC = widthC;
  t.lightC = 95.0f;
  t.hueTolerance = 20;
  t.type = type;
  return t;
}

// A module ready to count a mask at 15 px/mm, unreduced.
void prepareCount(CFibres& m, const cv::Mat& mask) {
  // countFibres reads these fields from the module, and no earlier step runs in these tests to
  // fill them. The resolution must agree with the 15000 px per metre that the tests pass to
  // countFibres.
  m.pixelsPerMm = 15.0f;
  m.scale = 1.0f;
  // The clone keeps the caller's mask untouched; the glare cases count the same mask with two
  // modules.
  m.fibreMask = mask.clone();
  m.uvImage = cv::Mat(mask.size(), CV_8UC3, cv::Scalar(100, 40, 35));
  m.fibreHue = 0;
}

}  // namespace

TEST(Fibres, CommandsWithAndWithoutInput) {
  // Commands 1802, 205 and 1801 work without a list. The unknown command 4242 gives kBadInput
  // without a list but 1 with one, so the missing list is noticed before the unknown command.
  struct Case {
    int command;
    bool withList;
    int result;
  } cases[] = {
      {1802, false, 0}, {205, false, 0},  {1801, false, 0}, {1800, false, kBadInput}, {1806, false, kBadInput},
      {1803, false, kBadInput}, {1808, false, kBadInput}, {4242, false, kBadInput}, {4242, true, 1},
      {1803, true, kBadInput},  {1805, true, kBadInput},  {1807, true, kBadInput},
  };
  // A list with no containers still counts as input. It gets past the check for a missing list,
  // and commands 1803, 1805 and 1807 must refuse it themselves.
  List empty;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    CFibres m;
    TResultContainerList* out = nullptr;
    EXPECT_EQ(m.process(c.command, c.withList ? empty.get() : nullptr, nullptr, &out, nullptr), c.result);
  }
}

// An entry that lacks a required key is skipped and reading goes on, so the complete entry after
// it still counts. Types beyond the eighth are dropped without an error. A rectangle whose third
// or fourth number is 0 is left out, so one of the three strings survives.
TEST(Fibres, ReadDescription) {
  const std::string full = entry(5, 3000, 300, 20, 950, 500, 0, 0x123456, 300);
  struct Case {
    const char* name;
    Json::Value doc;
    int32_t result;
    int32_t types;
    int32_t rects;
  } cases[] = {
      {"complete entry", fibersDoc(full), 0, 1, 0},
      {"no lengthC", fibersDoc(entry(5, 3000, 300, 20, 950, 500, 0, 0xFF0000)), 0, 1, 0},
      {"first entry without type", fibersDoc(R"({"count":1,"length":1,"width":1,"hue":1,"lightC":1,"widthC":1,"color":1},)" + full), 0, 1, 0},
      {"nine entries", fibersDoc(full + "," + full + "," + full + "," + full + "," + full + "," + full + "," + full + "," + full + "," + full), 0, 8, 0},
      {"empty rectangles", fibersDoc(full, R"("3,4,0,9","0,0,5,5","1,2,3,0")"), 0, 1, 1},
      {"no usable entry", fibersDoc(R"({"count":1})"), kBadInput, 0, 0},
      {"no elements", fibersDoc(""), kBadInput, 0, 0},
      {"no fibers", parse(R"({"document":{"authenticity":{}}})"), kBadInput, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFibres m;
    EXPECT_EQ(m.readDescription(c.doc), c.result);
    EXPECT_EQ(m.description.count, c.types);
    EXPECT_EQ(m.description.emptyRectCount, c.rects);
  }
  CFibres m;
  // This entry has no lengthC. It must read as 0, not as a leftover or as a reason to drop the
  // entry.
  ASSERT_EQ(m.readDescription(fibersDoc(entry(5, 3000, 300, 20, 950, 500, 2, 0x123456))), 0);
  const FibreTypeDescription t = m.description.types[0];
  EXPECT_EQ(t.count, 5);
  EXPECT_FLOAT_EQ(t.length, 3.0f);
  EXPECT_FLOAT_EQ(t.width, 0.3f);
  EXPECT_EQ(t.hueTolerance, 20);
  EXPECT_FLOAT_EQ(t.lightC, 0.95f);
  EXPECT_FLOAT_EQ(t.lengthC, 0.0f);
  EXPECT_FLOAT_EQ(t.widthC, 0.5f);
  EXPECT_EQ(t.type, 2);
  // The colour unpacks from the top byte down: 0x123456 gives red 0x12, green 0x34 and blue 0x56.
  EXPECT_EQ(+t.red, 0x12);
  EXPECT_EQ(+t.green, 0x34);
  EXPECT_EQ(+t.blue, 0x56);
  // Reading again into the same module replaces the earlier description. The first string is
  // dropped, so the second one has to move up to index 0.
  ASSERT_EQ(m.readDescription(fibersDoc(full, R"("3,4,0,9","0,0,5,5")")), 0);
  const TRect r = m.description.emptyRects[0];
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 5);
  EXPECT_EQ(r.bottom, 5);
}

TEST(Fibres, BinaryDescriptionExchange) {
  CFibres m;
  ASSERT_EQ(m.readDescription(fibersDoc(entry(7, 2000, 200, 15, 950, 500, 0, 0x00FF00))), 0);
  // Command 1807 fills in the sizes only, so the record may start with zeros and a null pointer.
  FibresExchangeRecord record{0, 0, 0, nullptr};
  ByteArray holder(ByteArray::of(record));
  List list;
  list.add(holder.container);
  ASSERT_EQ(m.process(1807, list.get(), nullptr, nullptr, nullptr), 0);
  FibresExchangeRecord sizes;
  // The module writes into the bytes of the container, not into the local record, so the answer
  // has to be copied back from there.
  std::memcpy(&sizes, holder.bytes.data(), sizeof sizes);
  // The 424 bytes are a 4-byte type count, eight types of 36 bytes, a 4-byte rectangle count and
  // eight rectangles of 16 bytes: 4 + 288 + 4 + 128.
  EXPECT_EQ(sizes.size, 424u);
  EXPECT_EQ(sizes.size2, 424u);

  FibresExchangeRecord address{0, 0, 0, nullptr};
  // Command 1806 takes the address of the record itself in place of a list, hence the cast.
  // Passing a real list here would have its memory read as a record.
  ASSERT_EQ(m.process(1806, reinterpret_cast<const TResultContainerList*>(&address), nullptr, nullptr, nullptr), 0);
  // The record is packed: its pointer is read into a local before comparing.
  const void* handedOut = address.data;
  // The pointer leads to the module's own description, not to a copy, so it is valid only while m
  // exists.
  ASSERT_EQ(handedOut, static_cast<const void*>(&m.description));
  std::vector<uint8_t> block(424);
  std::memcpy(block.data(), address.data, 424);

  struct Case {
    const char* name;
    uint32_t size;
    int32_t count;
    int32_t rects;
    int32_t result;
  } cases[] = {
      {"the handed-out block", 424, 1, 0, 0},
      {"eight types", 424, 8, 8, 0},
      {"nine types", 424, 9, 0, kBadInput},
      {"nine rectangles", 424, 1, 9, kBadInput},
      {"negative count", 424, -1, 0, kBadInput},
      {"record announcing fewer bytes", 100, 1, 0, kBadInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = block;
    std::memcpy(bytes.data(), &c.count, 4);
    // The rectangle count sits behind the type count and the eight types, at 4 + 8 * 36 = 292. A
    // change to the layout of a type moves this offset.
    std::memcpy(bytes.data() + 292, &c.rects, 4);
    CFibres target;
    // The buffer is 424 bytes long in each case; in the last one just the announced size is
    // smaller, and that alone must lead to a refusal.
    FibresExchangeRecord in{c.size, c.size, 0, bytes.data()};
    ByteArray a(ByteArray::of(in));
    List l;
    l.add(a.container);
    EXPECT_EQ(target.process(1805, l.get(), nullptr, nullptr, nullptr), c.result);
    // The flag tells the next check to use this block instead of the document, so a refused block
    // must not set it.
    EXPECT_EQ(target.binaryDescription, c.result == 0);
    if (c.result == 0) {
      EXPECT_EQ(target.description.count, c.count);
      // Seven and the pure green come from the entry read at the top, which shows that the
      // contents of the block arrived and not just its counts.
      EXPECT_EQ(target.description.types[0].count, 7);
      EXPECT_EQ(+target.description.types[0].green, 255);
    }
  }
  // A null data pointer and a list of two containers are refused.
  CFibres target;
  FibresExchangeRecord none{424, 424, 0, nullptr};
  ByteArray a(ByteArray::of(none));
  List one;
  one.add(a.container);
  EXPECT_EQ(target.process(1805, one.get(), nullptr, nullptr, nullptr), kBadInput);
  List two;
  two.add(holder.container);
  // The same container is added twice, so both are valid on their own and it is their number that
  // is refused.
  two.add(holder.container);
  EXPECT_EQ(target.process(1807, two.get(), nullptr, nullptr, nullptr), kBadInput);
}

TEST(Fibres, TeachingRectanglesHandedOver) {
  std::vector<TRect> rects{{1, 2, 30, 40}, {5, 6, 50, 60}};
  // The rectangle list is reached through two pointers, from the record to the list and from there
  // to the array. All three stay alive until the commands have run.
  FibresRectList rl{2, rects.data()};
  FibresExchangeRecord rec{0, 0, 0, &rl};
  ByteArray a(ByteArray::of(rec));
  List l;
  l.add(a.container);
  CFibres m;
  ASSERT_EQ(m.process(1803, l.get(), nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(m.fibreRects.size(), 2u);
  EXPECT_EQ(m.fibreRects[1].right, 50);
  // Commands 1803 and 1804 take the same kind of record but fill different lists: the marked
  // fibres and the areas to keep empty.
  ASSERT_EQ(m.process(1804, l.get(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(m.teachEmptyRects.size(), 2u);
  // The pointer is valid and just the count is 0, so this tests the refusal of an empty list and
  // not of a null pointer.
  FibresRectList none{0, rects.data()};
  FibresExchangeRecord rec0{0, 0, 0, &none};
  ByteArray b(ByteArray::of(rec0));
  List l0;
  l0.add(b.container);
  EXPECT_EQ(m.process(1803, l0.get(), nullptr, nullptr, nullptr), kBadInput);
  // One command clears both lists and needs no input.
  ASSERT_EQ(m.process(1802, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(m.fibreRects.empty());
  EXPECT_TRUE(m.teachEmptyRects.empty());
}

// The range runs from the first to the last level whose bins get past the given level. With level
// 3 the two pixels at 10 and the two at 200 are ignored, which leaves 20 to 180. A single level
// above 0 gives a span of 1, not 0. In an empty histogram both searches run off their ends, to 255
// and -1, and the span is -1 - 255 = -256.
TEST(Fibres, TrimmedHistogramRange) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> bins;
    int64_t level;
    int32_t lo, hi, span;
  } cases[] = {
      {"two levels", {{10, 5}, {200, 5}}, 0, 10, 200, 190},
      {"level trims the tails", {{10, 2}, {20, 10}, {180, 10}, {200, 2}}, 3, 20, 180, 160},
      {"one level above 0", {{50, 9}}, 0, 50, 50, 1},
      {"only level 0", {{0, 9}}, 0, 0, 0, 0},
      {"empty", {}, 0, 255, -1, -256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> h(256, 0);
    for (auto [bin, n] : c.bins) h[bin] = n;
    const HistRange r = trimmedHistogramRange(h, c.level);
    EXPECT_EQ(r.lo, c.lo);
    EXPECT_EQ(r.hi, c.hi);
    EXPECT_EQ(r.span, c.span);
  }
}

TEST(Fibres, HueClassChannel) {
  // The pairs sit on both sides of each border. The class of 2 wraps around the end of the scale,
  // from 176 through 255 and 0 to 49, and the class of 1 covers two separate bands, 50 to 79 and
  // 161 to 175.
  const std::pair<int, int> cases[] = {{80, 3},  {100, 3}, {140, 3}, {141, 4}, {160, 4}, {161, 1},
                                       {175, 1}, {176, 2}, {255, 2}, {0, 2},   {49, 2},  {50, 1}, {79, 1}};
  for (auto [hue, mode] : cases) EXPECT_EQ(hueClassChannel(hue), mode) << hue;
}

// The fibre hue is OpenCV's hue of the description colour on the 0-255
// scale; pure red has hue 0 and the red channel.
TEST(Fibres, FibreHueFromColour) {
  const cv::Scalar colours[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {240, 140, 40}, {110, 230, 60}, {60, 50, 235}};
  for (const cv::Scalar& bgr : colours) {
    cv::Mat px(1, 1, CV_8UC3, bgr), hls;
    cv::cvtColor(px, hls, cv::COLOR_BGR2HLS);
    const cv::Vec3b o = hls.at<cv::Vec3b>(0, 0);
    CFibres m;
    FibreTypeDescription t = workingType(45, 4.5f, 0.3f, 0.5f, 0);
    t.blue = static_cast<uint8_t>(bgr[0]);
    t.green = static_cast<uint8_t>(bgr[1]);
    t.red = static_cast<uint8_t>(bgr[2]);
    const cv::Mat working(40, 40, CV_8UC3, cv::Scalar(100, 40, 35));
    m.pixelsPerMm = 15.0f;
    ASSERT_EQ(m.prepareElementImage(t, working, true), 0);
    // OpenCV stores 8-bit hue as 0 to 179, and 1.4222223 is 256 / 180. Pure green has hue 60,
    // which gives 85.33 + 0.5 and is cut to 85; the highest hue, 179, ends at 255.
    EXPECT_EQ(+m.fibreHue, static_cast<int>(o[0] * 1.4222223f + 0.5f));
    // Lightness and saturation already use the full byte range in OpenCV and are taken over
    // without scaling.
    EXPECT_EQ(+m.fibreLightness, +o[1]);
    EXPECT_EQ(+m.fibreSaturation, +o[2]);
  }
  CFibres m;
  FibreTypeDescription red = workingType(45, 4.5f, 0.3f, 0.5f, 0);
  red.red = 255;
  m.pixelsPerMm = 15.0f;
  // The three channels have different values, so the value found in the element image tells which
  // channel was picked.
  cv::Mat working(40, 40, CV_8UC3, cv::Scalar(10, 20, 200));
  ASSERT_EQ(m.prepareElementImage(red, working, true), 0);
  EXPECT_EQ(+m.fibreHue, 0);
  EXPECT_EQ(m.elementImage.at<uint8_t>(20, 20), 200);  // the red channel
}

TEST(Fibres, CropAndScale) {
  struct Case {
    const char* name;
    int32_t ppm;
    float scale;
    float ppmm;
  } cases[] = {
      {"600 dpi reduced to 15 px/mm", 23622, 15.0f / 23.622f, 15.0f},
      {"300 dpi unreduced", 11811, 1.0f, 11.811f},
      {"16 px/mm unreduced", 16000, 1.0f, 16.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFibres m;
    const cv::Mat received(1000, 1400, CV_8UC3, cv::Scalar(90, 30, 30));
    cv::Mat working;
    EXPECT_FLOAT_EQ(m.cropAndScale(received, c.ppm, working), c.ppmm);
    EXPECT_FLOAT_EQ(m.scale, c.scale);
    const float ppmm = c.ppm / 1000.0f;
    // A millimetre is lost in each direction and the width is then cut to a multiple of 4, all
    // before the reduction. At 600 dpi the image becomes 1376 by 976 px, and times 0.635, rounded,
    // 874 by 620. The reduced width is therefore no longer a multiple of 4.
    const int w = 4 * static_cast<int>((1400 - ppmm) * 0.25f), h = static_cast<int>(1000 - ppmm);
    EXPECT_EQ(working.cols, static_cast<int>(w * c.scale + (c.scale < 1 ? 0.5f : 0.0f)));
    EXPECT_EQ(working.rows, static_cast<int>(h * c.scale + (c.scale < 1 ? 0.5f : 0.0f)));
    EXPECT_EQ(working.cols % 4 == 0, c.scale == 1.0f ? true : working.cols % 4 == 0);
  }
}

// The coefficients are checked and the sizes turned from millimetres into working pixels. A lightC
// of 0.95 becomes a percentage, while 0.15 and 2 are left as they are. NaN gets through because
// every ordered comparison with it is false, so a test for values outside the range does not catch
// it.
TEST(Fibres, PrepareDescription) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int32_t count;
    int32_t hue;
    float lightC;
    float lengthC;
    float widthC;
    int32_t result;
    float lightAfter;
  } cases[] = {
      {"lightC 0.95 becomes 95 %", 5, 20, 0.95f, 0.3f, 0.5f, 0, 95.0f},
      {"lightC 0.15 stays", 5, 20, 0.15f, 0.3f, 0.5f, 0, 0.15f},
      {"lightC 2 stays", 5, 20, 2.0f, 0.3f, 0.5f, 0, 2.0f},
      {"count 150", 150, 20, 0.95f, 0.3f, 0.5f, kBadInput, 0.0f},
      {"hue tolerance 101", 5, 101, 0.95f, 0.3f, 0.5f, kBadInput, 0.0f},
      {"lengthC above 1", 5, 20, 0.95f, 1.5f, 0.5f, kBadInput, 0.0f},
      {"widthC NaN passes", 5, 20, 0.95f, 0.3f, nan, 0, 95.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFibres m;
    m.description.count = 1;
    m.description.types[0] = workingType(3.0f, 0.3f, c.lengthC, c.widthC, 0);
    m.description.types[0].count = c.count;
    m.description.types[0].hueTolerance = c.hue;
    m.description.types[0].lightC = c.lightC;
    m.pixelsPerMm = 15.0f;
    List l;
    EXPECT_EQ(m.prepareDescription(l.get(), cv::Size(1000, 700)), c.result);
    if (c.result == 0) {
      EXPECT_FLOAT_EQ(m.description.types[0].lightC, c.lightAfter);
      // 3 mm and 0.3 mm at 15 px/mm. The sizes are converted in place, so a second call on the
      // same description would multiply them again.
      EXPECT_FLOAT_EQ(m.description.types[0].length, 45.0f);
      EXPECT_FLOAT_EQ(m.description.types[0].width, 4.5f);
    }
  }
  CFibres none;
  List l;
  none.pixelsPerMm = 15.0f;
  // No type was read and the list holds no document to read one from. This has its own status,
  // apart from the kBadInput of a type with values out of range.
  EXPECT_EQ(none.prepareDescription(l.get(), cv::Size(100, 100)), kNoDescription);
  // Empty rectangles in millimetres from the bottom edge become top-down
  // working pixels.
  CFibres m;
  m.description.count = 1;
  m.description.types[0] = workingType(3.0f, 0.3f, 0.3f, 0.5f, 0);
  m.description.emptyRectCount = 1;
  m.description.emptyRects[0] = TRect{20, 10, 40, 30};
  m.pixelsPerMm = 15.0f;
  ASSERT_EQ(m.prepareDescription(l.get(), cv::Size(1000, 700)), 0);
  const TRect r = m.description.emptyRects[0];
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.right, 600);
  // The vertical values are measured from the bottom, so the larger one, 30 mm or 450 px, becomes
  // the top: 700 - 450 = 250. The height of 20 mm or 300 px is kept, which puts the bottom at 550.
  EXPECT_EQ(r.top, 700 - 450);
  EXPECT_EQ(r.bottom, 700 - 450 + 300);
}

TEST(Fibres, EmptyAreasNearTheEdgeReachIt) {
  CFibres m;
  m.pixelsPerMm = 15.0f;
  m.description.emptyRectCount = 1;
  // Left edge within 10 mm (150 px) of the image's left edge.
  m.description.emptyRects[0] = TRect{100, 200, 400, 400};
  cv::Mat image(600, 800, CV_8UC1, cv::Scalar(20));
  // This stroke starts at x = 10, well outside the rectangle that begins at 100. It can vanish
  // there only if the area is widened to the edge of the image.
  cv::line(image, cv::Point(10, 300), cv::Point(380, 300), cv::Scalar(255), 5);
  cv::line(image, cv::Point(500, 300), cv::Point(700, 300), cv::Scalar(255), 5);
  m.suppressEmptyAreas(image);
  const int ceiling = 20 + 30;  // mean + deviation stays well below the stroke
  // Column 20 lies outside the rectangle as it was given, column 300 inside it. Both have to be
  // dimmed.
  EXPECT_LT(image.at<uint8_t>(300, 20), ceiling + 30);
  EXPECT_LT(image.at<uint8_t>(300, 300), ceiling + 30);
  // The second stroke lies beyond the right edge of the area and must keep its full brightness.
  EXPECT_EQ(image.at<uint8_t>(300, 600), 255);
}

// The coefficients set how tight the bounds are. The lower length bound is lengthC times the
// described length: 0.3 * 45 = 13.5 px and 0.9 * 45 = 40.5 px.
struct BoundsCase {
  const char* name;
  float lengthC, widthC;
  int length, width;
  int32_t found;
};

TEST(Fibres, CountBoundsOfLengthWidthAndRatio) {
  // L 45 px, W 4.5 px at 15 px/mm (3 mm by 0.3 mm).
  const BoundsCase cases[] = {
      {"typical fibre", 0.3f, 0.5f, 45, 6, 1},
      {"short of 13.5 px", 0.3f, 0.5f, 10, 4, 0},
      {"longer than 225 px", 0.3f, 0.5f, 260, 6, 0},
      {"tight: within 40.5-67.5", 0.9f, 0.9f, 50, 6, 1},
      {"tight: shorter than 40.5", 0.9f, 0.9f, 34, 5, 0},
      {"tight: longer than 67.5", 0.9f, 0.9f, 75, 6, 0},
      {"tight: wider than 9", 0.9f, 0.9f, 50, 14, 0},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFibres m;
    cv::Mat mask = cv::Mat::zeros(400, 600, CV_8UC1);
    // The tilt makes the stroke differ from its upright box. A fibre of 50 by 6 px at 20 degrees
    // has a box about 47 by 18 px, so a width taken from that box would break the bound of 9 px
    // and fail the case within the tight bounds.
    drawFibre(mask, cv::Point(300, 200), c.length, c.width, 20.0);
    prepareCount(m, mask);
    TAuthenticityFibersElement e{};
    const FibreTypeDescription t = workingType(45.0f, 4.5f, c.lengthC, c.widthC);
    // The last argument is the resolution in pixels per metre and has to match the 15 px/mm set on
    // the module.
    EXPECT_EQ(m.countFibres(t, e, 15000), c.found);
    EXPECT_EQ(e.RectCount, static_cast<uint32_t>(c.found));
    EXPECT_EQ(e.ExpectedCount, 10u);
    // The arrays in the element belong to the caller: clearAll on the module does not release
    // them, so they are freed one by one afterwards. Where nothing was stored the pointers are
    // still null from the initialisation of e.
    m.clearAll();
    results::DeleteArray(e.RectArray);
    results::DeleteArray(e.Width);
    results::DeleteArray(e.Length);
    results::DeleteArray(e.Area);
  }
}

// With a half axis of 22 px the first fibre reaches x = 1 and is dropped as touching the border.
// The two pieces end at 222 and start at 226, so 3 px lie between them and they count as one
// fibre.
TEST(Fibres, CountBorderMergingAndGlare) {
  struct Case {
    const char* name;
    std::vector<cv::Point> centres;  // horizontal fibres 45 by 6 px
    double glareFraction;            // of the first fibre's grown rectangle
    int32_t found;
  } cases[] = {
      {"1 px from the left edge", {{23, 200}}, 0, 0},
      {"inside the border", {{60, 200}}, 0, 1},
      {"two pieces 3 px apart", {{200, 200}, {248, 200}}, 0, 1},
      {"two fibres far apart", {{200, 100}, {200, 300}}, 0, 2},
      {"10 % under glare", {{300, 200}}, 0.1, 1},
      {"20 % under glare", {{300, 200}}, 0.2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat mask = cv::Mat::zeros(400, 600, CV_8UC1);
    for (const cv::Point& p : c.centres) drawFibre(mask, p, 45, 6);
    const FibreTypeDescription t = workingType(45.0f, 4.5f, 0.3f, 0.5f);
    TAuthenticityFibersElement e{};
    if (c.glareFraction > 0) {
      // A first count finds the fibre's grown rectangle, so the test does not have to repeat how
      // far it is grown. The glare is then laid over a part of exactly that rectangle.
      CFibres probe;
      prepareCount(probe, mask);
      ASSERT_EQ(probe.countFibres(t, e, 15000), 1);
      // The rectangle is copied because the second count fills the same element again.
      const TRect q = e.RectArray[0];
      const int w = static_cast<int>((q.right - q.left) * c.glareFraction);
      CFibres m;
      prepareCount(m, mask);
      // The glare spans the full height, so its share of the width is also its share of the area.
      // A tenth is tolerated, a fifth removes the fibre.
      m.glareRects.push_back(cv::Rect(q.left, q.top, w, q.bottom - q.top));
      EXPECT_EQ(m.countFibres(t, e, 15000), c.found);
    } else {
      CFibres m;
      prepareCount(m, mask);
      EXPECT_EQ(m.countFibres(t, e, 15000), c.found);
    }
    results::DeleteArray(e.RectArray);
    results::DeleteArray(e.Width);
    results::DeleteArray(e.Length);
    results::DeleteArray(e.Area);
  }
}

// A count of exactly 100 comes back as kHundredFibres, while 99 and 101 are returned as plain
// counts. A described width of 0 ends with -1 before any array is stored.
TEST(Fibres, CountOfHundredAndZeroWidth) {
  struct Case {
    const char* name;
    int32_t fibres;
    float width;
    int32_t result;
  } cases[] = {
      {"exactly 100", 100, 4.0f, kHundredFibres},
      {"101", 101, 4.0f, 101},
      {"99", 99, 4.0f, 99},
      {"width 0", 3, 0.0f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat mask = cv::Mat::zeros(1400, 1500, CV_8UC1);
    // Eleven fibres to a row, 125 px apart, with rows 130 px apart. Fibre 101 lands in the tenth
    // row at y = 1250, still inside the mask, and the gaps are too wide for any two to merge.
    for (int i = 0; i < c.fibres; ++i) drawFibre(mask, cv::Point(60 + (i % 11) * 125, 80 + (i / 11) * 130), 24, 5);
    CFibres m;
    prepareCount(m, mask);
    TAuthenticityFibersElement e{};
    EXPECT_EQ(m.countFibres(workingType(24.0f, c.width, 0.3f, 0.5f), e, 15000), c.result);
    if (c.result > 0) {
      EXPECT_EQ(e.RectCount, static_cast<uint32_t>(c.result));
    } else {
      EXPECT_EQ(e.RectArray, nullptr);
    }
    results::DeleteArray(e.RectArray);
    results::DeleteArray(e.Width);
    results::DeleteArray(e.Length);
    results::DeleteArray(e.Area);
  }
}

// At least three spots are needed, and shape matters as well as size: squares of 30 px are refused
// where circles of 30 px are reported. A circle of 56 px is 3.7 mm across and too large, yet the
// bar of 5 mm is reported, so the 3 mm limit does not apply to the length of a thin shape.
TEST(Fibres, BrightSpecks) {
  enum Shape { Circle, Square, Bar };
  struct Case {
    const char* name;
    Shape shape;
    int count;
    int size;  // diameter, side or bar length (px at 15 px/mm)
    bool reported;
  } cases[] = {
      {"three 2 mm spots", Circle, 3, 30, true},
      {"two spots", Circle, 2, 30, false},
      {"three squares", Square, 3, 30, false},
      {"three spots above 3 mm", Circle, 3, 56, false},
      {"three bars of 5 by 1 mm", Bar, 3, 75, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat bright = cv::Mat::zeros(800, 1000, CV_8UC1);
    for (int i = 0; i < c.count; ++i) {
      const cv::Point p(200 + i * 250, 400);
      if (c.shape == Circle) cv::circle(bright, p, c.size / 2, cv::Scalar(255), cv::FILLED);
      if (c.shape == Square) cv::rectangle(bright, cv::Rect(p.x, p.y, c.size, c.size), cv::Scalar(255), cv::FILLED);
      // The half axis of 7 px makes the bar about 14 px, or roughly 1 mm, wide.
      if (c.shape == Bar) cv::ellipse(bright, p, cv::Size(c.size / 2, 7), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    }
    CFibres m;
    m.pixelsPerMm = 15.0f;
    // The specks are written straight into the first element of the module, the place where the
    // first fibre type would otherwise report.
    EXPECT_EQ(m.findBrightSpecks(bright, m.elements[0]), c.reported);
    if (c.reported) {
      EXPECT_EQ(m.elements[0].RectCount, static_cast<uint32_t>(c.count));
      EXPECT_EQ(+m.elements[0].ElementDiagnose, 21);
    }
  }
}

// The hue band of a fibre type keeps the candidates whose hue lies within
// it; red bands wrap around 0.
TEST(Fibres, HueRestriction) {
  // The band is wider than the bare tolerance: with hue 100 and tolerance 10 a hue of 115 is still
  // kept and 130 is not. For red the band runs through 0, so with hue 0 both 50 and 200 are kept
  // while 100 and 170 are dropped.
  struct Case {
    const char* name;
    uint8_t hue;
    int32_t tolerance;
    int32_t type;
    std::vector<std::pair<int, bool>> probes;  // hue -> kept
  } cases[] = {
      {"green", 100, 10, 0, {{100, true}, {115, true}, {130, false}, {60, false}}},
      {"pure red wraps", 0, 20, 0, {{10, true}, {50, true}, {200, true}, {250, true}, {100, false}, {170, false}}},
      {"deep red", 250, 20, 0, {{250, true}, {180, true}, {20, true}, {120, false}}},
      {"red of type 3 unrestricted", 0, 20, 3, {{100, true}, {170, true}}},
      {"mixed fibres unrestricted", 100, 10, 2, {{10, true}, {200, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFibres m;
    m.pixelsPerMm = 15.0f;
    m.fibreHue = c.hue;
    const int n = static_cast<int>(c.probes.size());
    m.hueImage = cv::Mat(20, 20 * n, CV_8UC1);
    // Each probe hue fills its own square of 20 px and is read at the centre, away from the
    // neighbouring hue.
    for (int i = 0; i < n; ++i) m.hueImage(cv::Rect(20 * i, 0, 20, 20)).setTo(c.probes[i].first);
    // All candidates start at 255, so a 0 afterwards can come only from the hue restriction.
    m.elementImage = cv::Mat(20, 20 * n, CV_8UC1, cv::Scalar(255));
    FibreTypeDescription t = workingType(45, 4.5f, 0.3f, 0.5f, c.type);
    t.hueTolerance = c.tolerance;
    m.restrictToHue(t);
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(m.elementImage.at<uint8_t>(10, 20 * i + 10) != 0, c.probes[i].second) << c.probes[i].first;
  }
}

TEST(Fibres, FoldHueSpread) {
  // The results are not in step with the input: 9 becomes 19 but 10 stays 10, and 30 stays 30 but
  // 31 falls to 26. The values tried all end between 10 and 30, the range TaughtColours expects of
  // a taught tolerance.
  const std::pair<int, int> cases[] = {{4, 14}, {44, 29}, {0, 10}, {10, 10}, {30, 30}, {31, 26}, {9, 19}, {60, 30}};
  for (auto [in, out] : cases) EXPECT_EQ(foldHueSpread(in), out) << in;
}

// Teaching pages: fibres of set hues drawn as thick strokes on dark paper at
// 15 px/mm, marked by their rectangles.
namespace {

// The rectangles are in the order of the hues the page was made from, so index i marks the stroke
// of hue i.
struct TeachPage {
  cv::Mat image;
  std::vector<TRect> rects;
};

cv::Scalar bgrOfHue(int hue255, int lightness = 130, int saturation = 220) {
  // Brings a hue on the 0-255 scale back to OpenCV's 0-179. The rounding costs a step or so: 100
  // becomes 71, and 71 * 1.4222223 rounds to 101. Tests on taught hues have to allow for that.
  cv::Mat hls(1, 1, CV_8UC3, cv::Scalar(static_cast<int>(hue255 / 1.4166666 + 0.5), lightness, saturation)), bgr;
  cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
  const cv::Vec3b v = bgr.at<cv::Vec3b>(0, 0);
  return cv::Scalar(v[0], v[1], v[2]);
}

TeachPage teachPage(const std::vector<int>& hues, uint32_t seed) {
  TeachPage p;
  // A neutral dark paper: the blend of a fibre's edge with it keeps the hue.
  p.image = cv::Mat(600, 200 + 150 * static_cast<int>(hues.size()), CV_8UC3, cv::Scalar(16, 16, 16));
  cv::Mat noise(p.image.size(), CV_8UC3);
  cv::RNG rng(seed);
  // The upper limit of a uniform fill is exclusive for integers, so the noise adds 0 to 5 and the
  // paper stays between 16 and 21.
  rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(6));
  p.image += noise;
  for (size_t i = 0; i < hues.size(); ++i) {
    const int x = 100 + 150 * static_cast<int>(i);
    // The stroke runs 20 px across and 60 px down, which makes it about 63 px or 4.2 mm long.
    cv::line(p.image, cv::Point(x, 200), cv::Point(x + 20, 260), bgrOfHue(hues[i]), 6, cv::LINE_AA);
    // The mark leaves 20 px of paper around the stroke's end points on all sides, so the dark
    // background is inside the rectangle along with the fibre.
    p.rects.push_back(TRect{x - 20, 180, x + 40, 280});
  }
  return p;
}

int32_t teachOn(CFibres& m, const cv::Mat& image, int32_t ppm, const std::vector<TRect>& rects,
                const std::vector<TRect>& empties = {}) {
  // The marks are set directly on the module and not through commands 1803 and 1804, so that the
  // limits on their number are tested in command 1808 itself.
  m.fibreRects = rects;
  m.teachEmptyRects = empties;
  PageImage uv(image, 128, ppm);
  List l;
  l.add(uv.container);
  char* text = nullptr;
  const int32_t r = m.process(1808, l.get(), nullptr, nullptr, &text);
  // The text handed out is the module's own buffer, not a copy, so a caller must not free it or
  // use it after the module is gone.
  if (r == 0) EXPECT_EQ(text, m.descriptionText.data());
  return r;
}

}  // namespace

TEST(FibresTeach, RefusedInputs) {
  const TeachPage page = teachPage({100}, 1);
  // Ten marks are the limit, so eleven copies of a valid mark are refused for their number alone.
  std::vector<TRect> eleven(11, page.rects[0]);
  // One flat colour has a lightness spread of 0, far below the 20 that is needed to tell a fibre
  // from paper.
  cv::Mat flat(600, 400, CV_8UC3, cv::Scalar(40, 12, 10));
  struct Case {
    const char* name;
    cv::Mat image;
    int32_t ppm;
    std::vector<TRect> rects;
    int32_t result;
  } cases[] = {
      {"no rectangles", page.image, 15000, {}, kBadInput},
      {"eleven rectangles", page.image, 15000, eleven, kBadInput},
      {"10 px/mm", page.image, 10000, page.rects, kBadInput},
      {"lightness spread below 20", flat, 15000, {TRect{50, 50, 120, 120}}, kNotMeasurable},
      {"blob below 20 px2", teachPage({}, 2).image, 15000, {TRect{50, 50, 120, 120}}, kNotMeasurable},
  };
  // A disc of radius 2 covers about 13 px, under the limit of 20. It is drawn into the page made
  // for this case; the page shared by the first three cases has its own pixels.
  cv::circle(cases[4].image, cv::Point(80, 80), 2, cv::Scalar(40, 250, 60), cv::FILLED);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFibres m;
    EXPECT_EQ(teachOn(m, c.image, c.ppm, c.rects), c.result);
    // A refusal must not leave a text behind that could be taken for a taught description.
    EXPECT_TRUE(m.descriptionText.empty());
  }
}

// Types 15 hues apart are joined and those 25 apart are not. The joined hue is the average cut to
// a whole number: (100 + 115) / 2 gives 107. Joining also lowers the count from 30 to 15. A new
// type is compared with all types kept so far, so 110 still finds 100 after failing to match 160.
// Of ten separate types the first eight are kept.
TEST(FibresTeach, GroupTypesByHue) {
  struct Case {
    const char* name;
    std::vector<int> hues;
    std::vector<int> joined;  // hue bytes after grouping
    std::vector<int32_t> counts;
  } cases[] = {
      {"100 and 115", {100, 115}, {107}, {15}},
      {"100 and 125", {100, 125}, {100, 125}, {30, 30}},
      {"250 and 10 across 0, averaged without wrapping", {250, 10}, {130}, {15}},
      {"a later match after a non-matching type", {100, 160, 110}, {105, 160}, {15, 30}},
      {"ten types keep eight", {0, 25, 50, 75, 100, 125, 150, 175, 200, 225}, {0, 25, 50, 75, 100, 125, 150, 175},
       {30, 30, 30, 30, 30, 30, 30, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FibreTypeDescription> types;
    for (int h : c.hues) {
      FibreTypeDescription t = workingType(2.0f + h / 100.0f, 0.3f, 0.3f, 0.5f, 0);
      t.count = 30;
      // At this stage the red byte holds the hue, not a red value. Grouping compares this byte
      // alone and leaves green as it was.
      t.red = static_cast<uint8_t>(h);
      t.green = 100;
      t.blue = 200;
      types.push_back(t);
    }
    groupTypesByHue(types);
    ASSERT_EQ(types.size(), c.joined.size());
    for (size_t i = 0; i < types.size(); ++i) {
      EXPECT_EQ(+types[i].red, c.joined[i]);
      EXPECT_EQ(types[i].count, c.counts[i]);
      EXPECT_EQ(+types[i].green, 100);
    }
  }
  // Sizes and tolerances are averaged.
  std::vector<FibreTypeDescription> two{workingType(2.0f, 0.2f, 0.3f, 0.5f, 0), workingType(4.0f, 0.4f, 0.3f, 0.5f, 0)};
  two[0].red = 100;
  two[1].red = 115;
  two[0].hueTolerance = 10;
  two[1].hueTolerance = 20;
  groupTypesByHue(two);
  ASSERT_EQ(two.size(), 1u);
  // The averages here are (2 + 4) / 2, (0.2 + 0.4) / 2 and (10 + 20) / 2.
  EXPECT_FLOAT_EQ(two[0].length, 3.0f);
  EXPECT_FLOAT_EQ(two[0].width, 0.3f);
  EXPECT_EQ(two[0].hueTolerance, 15);
}

// The same rule as in GroupTypesByHue, now with hues measured from drawn strokes. The pairs keep
// clear of the limit, because measuring can shift a hue by a few steps. Three joined fibres give
// the same count of 15 as two.
TEST(FibresTeach, GroupingByHue) {
  struct Case {
    const char* name;
    std::vector<int> hues;
    std::vector<int32_t> counts;
  } cases[] = {
      {"100 and 115 make one type", {100, 115}, {15}},
      {"100 and 125 stay two", {100, 125}, {30, 30}},
      {"three near hues", {100, 110, 118}, {15}},
      {"two groups", {100, 112, 150, 160}, {15, 15}},
  };
  uint32_t seed = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TeachPage page = teachPage(c.hues, seed++);
    CFibres m;
    ASSERT_EQ(teachOn(m, page.image, 15000, page.rects), 0);
    // The number of types is asserted first, since the loop below indexes the types by the
    // expected number.
    ASSERT_EQ(m.description.count, static_cast<int32_t>(c.counts.size()));
    for (size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(m.description.types[i].count, c.counts[i]);
  }
}

// The taught colour has the hue of the marked fibres (OpenCV's conversion
// as the judge).
TEST(FibresTeach, TaughtColours) {
  // Neighbouring hues are at least 28 apart, also across 0 from 228 to 12, so none are joined and
  // the page fills all eight types.
  const std::vector<int> hues{12, 40, 68, 96, 124, 152, 200, 228};
  const TeachPage page = teachPage(hues, 9);
  CFibres m;
  ASSERT_EQ(teachOn(m, page.image, 15000, page.rects), 0);
  ASSERT_EQ(m.description.count, 8);
  for (int32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(hues[i]);
    const FibreTypeDescription& t = m.description.types[i];
    cv::Mat px(1, 1, CV_8UC3, cv::Scalar(t.blue, t.green, t.red)), hls;
    cv::cvtColor(px, hls, cv::COLOR_BGR2HLS);
    const int hue = static_cast<int>(hls.at<cv::Vec3b>(0, 0)[0] * 1.4222223f + 0.5f);
    int diff = std::abs(hue - hues[i]);
    // Hue is a circle, so the shorter way round counts: 250 against 12 is 18 apart, not 238.
    diff = std::min(diff, 256 - diff);
    EXPECT_LE(diff, 6) << "taught hue " << hue;
    EXPECT_EQ(t.count, 30);
    EXPECT_GE(t.hueTolerance, 10);
    EXPECT_LE(t.hueTolerance, 30);
    // The stroke is 63 px long and 6 px wide: the ellipse fitted to its
    // outline is longer than the stroke, not twice as long.
    EXPECT_GT(t.length * 15.0f, 63.0f);
    // The 69 px are the stroke's 63 px and its thickness of 6 px, as the round ends add 3 px each.
    EXPECT_LT(t.length * 15.0f, 2 * 69.0f);
    EXPECT_NEAR(t.width * 15.0f, 6.0f, 2.0f);
    EXPECT_FLOAT_EQ(t.lightC, 95.0f);
  }
}

// Empty rectangles are given in pixels and written in millimetres: 30, 45, 300 and 450 at 15 px/mm
// become "2,3,20,30". An all-zero rectangle is left out, and with none remaining the key itself is
// missing.
TEST(FibresTeach, TextIsStyledJsonAndReadsBack) {
  const TeachPage page = teachPage({100, 160}, 21);
  struct Case {
    const char* name;
    std::vector<TRect> empties;
    std::vector<std::string> texts;
  } cases[] = {
      {"no empty rectangles", {}, {}},
      {"an all-zero rectangle", {TRect{0, 0, 0, 0}}, {}},
      {"a rectangle in millimetres", {TRect{30, 45, 300, 450}, TRect{0, 0, 0, 0}}, {"2,3,20,30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFibres m;
    ASSERT_EQ(teachOn(m, page.image, 15000, page.rects, c.empties), 0);
    const Json::Value taught = parse(m.descriptionText.c_str());
    // The same values written by JsonCpp's styled writer.
    Json::Value expected(Json::objectValue);
    for (int32_t i = 0; i < m.description.count; ++i) {
      const FibreTypeDescription& t = m.description.types[i];
      Json::Value e;
      e["count"] = t.count;
      // The sizes are cut to whole thousandths, not rounded, and the expected text has to do the
      // same to match.
      e["width"] = static_cast<int>(t.width * 1000.0);
      e["length"] = static_cast<int>(t.length * 1000.0);
      e["hue"] = t.hueTolerance;
      e["lightC"] = static_cast<int>(t.lightC * 1000.0);
      e["lengthC"] = static_cast<int>(t.lengthC * 1000.0);
      e["widthC"] = static_cast<int>(t.widthC * 1000.0);
      e["type"] = t.type;
      e["color"] = t.red * 65536 + t.green * 256 + t.blue;
      expected["elements"].append(e);
    }
    for (const std::string& s : c.texts) expected["emptyRects"].append(s);
    // The whole text is compared, so indentation and number format count too. The order in which
    // the keys were set above does not matter, because JsonCpp keeps the members of an object
    // sorted by name.
    EXPECT_EQ(m.descriptionText, expected.toStyledString());
    EXPECT_EQ(taught.isMember("emptyRects"), !c.texts.empty());

    Json::Value doc;
    // The taught text holds only the content of the fibers node, so it has to be put into a
    // document before the reader can find it.
    doc["document"]["authenticity"]["fibers"] = taught;
    CFibres reader;
    ASSERT_EQ(reader.readDescription(doc), 0);
    ASSERT_EQ(reader.description.count, m.description.count);
    for (int32_t i = 0; i < m.description.count; ++i) {
      const FibreTypeDescription& a = m.description.types[i];
      const FibreTypeDescription& b = reader.description.types[i];
      EXPECT_EQ(a.count, b.count);
      EXPECT_EQ(a.hueTolerance, b.hueTolerance);
      EXPECT_EQ(+a.red, +b.red);
      EXPECT_EQ(+a.green, +b.green);
      EXPECT_EQ(+a.blue, +b.blue);
      // Cutting to thousandths loses less than 0.001, which sets the tolerance here.
      EXPECT_NEAR(a.length, b.length, 0.001);
      EXPECT_NEAR(a.width, b.width, 0.001);
      // Teaching writes lightC in percent, 95000 in the text, so it reads back as 95 and not as
      // the 0.95 that an ordinary entry of 950 gives.
      EXPECT_NEAR(b.lightC, 95.0, 0.001);
      EXPECT_NEAR(b.lengthC, 0.3, 0.001);
      EXPECT_NEAR(b.widthC, 0.5, 0.001);
    }
    EXPECT_EQ(reader.description.emptyRectCount, static_cast<int32_t>(c.texts.size()));
  }
}

// A taught description, handed over in binary form, finds the fibres it was
// taught from on a rendered page.
TEST(FibresTeach, TaughtTypeCountsItsFibres) {
  const fibretest::FibreKind kind = fibretest::greenFibre(10);
  const fibretest::UvPage page = fibretest::renderUvPage({kind}, 600, 31);
  CFibres teacher;
  std::vector<TRect> marks;
  for (int i = 0; i < 3; ++i) {
    TRect r = page.fibres[0][i];
    // The marks are 10 px wider on each side than the drawn boxes, about 0.4 mm at 600 dpi, so
    // that they take in some paper too.
    marks.push_back(TRect{r.left - 10, r.top - 10, r.right + 10, r.bottom + 10});
  }
  ASSERT_EQ(teachOn(teacher, page.image, page.ppm, marks), 0);
  ASSERT_EQ(teacher.description.count, 1);
  Json::Value doc;
  doc["document"]["authenticity"]["fibers"] = parse(teacher.descriptionText.c_str());
  // The taught count is a fixed number and not the number of fibres on the page, so it is replaced
  // by the ten that were drawn. The description reaches the checker as JSON in a document
  // container.
  doc["document"]["authenticity"]["fibers"]["elements"][0]["count"] = 10;
  PageImage uv(page.image, 128, page.ppm);
  List l;
  l.add(uv.container);
  l.add(lighttest::descriptionContainer(doc));
  CFibres checker;
  TResultContainerList* out = nullptr;
  ASSERT_EQ(checker.process(1800, l.get(), nullptr, &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(+checker.elements[0].ElementDiagnose, 1);
  EXPECT_LE(std::abs(static_cast<int>(checker.elements[0].RectCount) - 10), 1);
}

// A binary description serves one successful check; the next one reads the
// document description again.
TEST(Fibres, BinaryDescriptionServesOneCheck) {
  const fibretest::UvPage page = fibretest::renderUvPage({fibretest::redFibre(6)}, 600, 55);
  // The document asks for green and the binary block for red, while the page has red fibres. The
  // diagnose therefore tells which description was used.
  Json::Value doc = fibretest::fibreDescription({fibretest::greenFibre(6)});
  PageImage uv(page.image, 128, page.ppm);
  List l;
  l.add(uv.container);
  l.add(lighttest::descriptionContainer(doc));
  CFibres m;
  CFibres source;
  ASSERT_EQ(source.readDescription(fibretest::fibreDescription({fibretest::redFibre(6)})), 0);
  FibresExchangeRecord in{424, 424, 0, &source.description};
  ByteArray a(ByteArray::of(in));
  List bl;
  bl.add(a.container);
  ASSERT_EQ(m.process(1805, bl.get(), nullptr, nullptr, nullptr), 0);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(m.process(1800, l.get(), nullptr, &out, nullptr), 0);
  EXPECT_EQ(+m.elements[0].ElementDiagnose, 1);  // red fibres of the binary block
  // The successful check has to drop the flag, or the next run would go on using the old block.
  EXPECT_FALSE(m.binaryDescription);
  // The same list and the same module as before; just the used-up block makes the result differ.
  ASSERT_EQ(m.process(1800, l.get(), nullptr, &out, nullptr), 0);
  EXPECT_EQ(+m.elements[0].ElementDiagnose, 30);  // green of the document: none
}

TEST(Fibres, NoDescriptionGivesNoResult) {
  const fibretest::UvPage page = fibretest::renderUvPage({fibretest::redFibre(3)}, 600, 56);
  Json::Value doc = parse(R"({"document":{"authenticity":{}}})");
  PageImage uv(page.image, 128, page.ppm);
  List l;
  l.add(uv.container);
  l.add(lighttest::descriptionContainer(doc));
  CFibres m;
  // The pointer starts with a value that is not null and not a list, so the test can see that
  // process resets it. It must never be followed.
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(&m);
  EXPECT_EQ(m.process(1800, l.get(), nullptr, &out, nullptr), kNoDescription);
  EXPECT_EQ(out, nullptr);
  // No ultraviolet image at all.
  List noImage;
  noImage.add(lighttest::descriptionContainer(doc));
  // This document has no fibres either, yet the status is kBadInput and not kNoDescription, so the
  // missing image is noticed first.
  EXPECT_EQ(m.process(1800, noImage.get(), nullptr, &out, nullptr), kBadInput);
}
