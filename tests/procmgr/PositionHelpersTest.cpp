/*
 * Checks how a document's pixel quadrilateral and its format code become a resolution and output
 * size, and how frame rectangles, labelled shapes and MRZ dates are read from text or JSON. The
 * size tests wrap a local position in a container that points at it, so the helpers' changes are
 * read back from that same local. Resolution is derived first, and the output size is then set
 * through the same holder. The date test switches the process to UTC and puts the old time zone
 * back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <json/json.h>

#include "procmgr/position_helpers.h"
#include "results/rcl_holder.h"

using common::container::RclHolder;

using namespace rclhelp;

namespace {

TDocumentPosition quad(int32_t w, int32_t h, int32_t format) {
  TDocumentPosition p{};
  p.docFormat = format;
  p.PerspectiveTr = 1;
  p.LeftTop = {0, 0};
  p.RightTop = {w, 0};
  p.RightBottom = {w, h};
  p.LeftBottom = {0, h};
  p.Width = w;
  p.Height = h;
  return p;
}

// The container borrows the buffer, so the object behind it has to outlive the holder. The length
// is a fixed 8, not the size of the real record.
TResultContainer view(uint32_t type, void* buffer) {
  TResultContainer c{};
  c.result_type = type;
  c.buffer = static_cast<uint8_t*>(buffer);
  c.buf_length = 8;
  return c;
}

}  // namespace

TEST(PositionHelpers, FormatSizes) {
  // Formats 10 and 12 are format 0 turned upright, with width and height swapped. Formats 3 and
  // 1000 have no known size and answer 0, which the resolution code must not divide by.
  const struct { int32_t format; float w, h; } rows[] = {
      {0, 85.6f, 54}, {11, 85.6f, 54}, {1, 105, 74}, {13, 105, 74}, {2, 125, 88}, {14, 125, 88}, {4, 297, 210},
      {5, 125, 176},  {6, 92.5f, 65.5f}, {10, 54, 85.6f}, {12, 54, 85.6f}, {1001, 35, 45}, {3, 0, 0}, {1000, 0, 0}};
  for (const auto& r : rows) {
    EXPECT_FLOAT_EQ(getDocFormatWidthMM(r.format), r.w) << r.format;
    EXPECT_FLOAT_EQ(getDocFormatHeightMM(r.format), r.h) << r.format;
  }
}

TEST(PositionHelpers, RequestValues) {
  Json::Value frame(Json::objectValue);
  frame["frameLeft"] = 10;
  frame["frameTop"] = 20;
  frame["frameRight"] = "x";
  // A text and a number that does not fit both read as 0 and leave the valid sides untouched.
  frame["frameBottom"] = 1e20;  // beyond 32 bits
  const TRect r = readFrameRect(frame);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 0);
  EXPECT_EQ(r.bottom, 0);
  EXPECT_EQ(readFrameRect(Json::Value()).bottom, 0);

  Json::Value position;
  Json::Reader().parse(R"({"shapes": [{"label": "Document", "points": [[1, 2], {"x": 3, "y": 4}]},
                                      {"label": "Face", "points": [[9, 9]]}, {"points": []}]})",
                       position);
  std::vector<std::vector<cv::Point2f>> shapes;
  readDocumentShapes(position, "Document", shapes);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0], (std::vector<cv::Point2f>{{1, 2}, {3, 4}}));
  // An input that is not an object still clears the vector, so the shape found by the previous
  // call does not survive.
  readDocumentShapes(Json::Value(5), "Document", shapes);
  EXPECT_TRUE(shapes.empty());
}

TEST(PositionHelpers, MrzDatesAsDayNumbers) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  // The expected day numbers hold for UTC; tzset makes the C library pick up the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  // 25570 stands for 1970-01-01. The hundred years to 2070 add 36500 days and 25 leap days, 36525;
  // the thirty years to 2000 add 10950 and 7, 10957.
  EXPECT_EQ(mrzDateToDayNumber("700101"), 25570 + 36525);  // 2070-01-01
  EXPECT_EQ(mrzDateToDayNumber("000101"), 25570 + 10957);  // 2000-01-01
  EXPECT_EQ(mrzDateToDayNumber("240229") - mrzDateToDayNumber("240228"), 1);
  EXPECT_EQ(mrzDateToDayNumber("2402"), 0);
  EXPECT_EQ(mrzDateToDayNumber("24AB29"), 0);
  if (saved)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(PositionHelpers, ResolutionsAndOutputSizes) {
  // An ID-1 card 1011 pixels long: 11810 px/m.
  TDocumentPosition card = quad(1011, 638, 0);
  RclHolder holder;
  holder.add(view(85, &card));
  updateDocumentPositionResolution(holder);
  // 1011 px over 85.6 mm is 11810.7 px/m, cut to 11810. The height would give 11814, so the width
  // decides.
  EXPECT_EQ(card.PhysicalDpi, 11810);
  EXPECT_EQ(card.Dpi, 11810);
  card.Dpi = 5;
  updateDocumentPositionResolution(holder);
  // A resolution that is already set is not overwritten by a second update.
  EXPECT_EQ(card.Dpi, 5);

  EXPECT_EQ(setDocumentOutputSizeByResolution(holder, -1, 5900, 1000, 1000), 1);
  EXPECT_EQ(card.Dpi, 5900);
  // 5900 px/m over 85.6 mm is 505 px, and over 54 mm 318 px, both under the limit of 1000.
  EXPECT_EQ(card.Width, static_cast<int32_t>(5900.0f * 85.6f / 1000.0f));
  EXPECT_EQ(card.Height, static_cast<int32_t>(5900.0f * 54.0f / 1000.0f));

  // A format of unknown size: no resolution, the longer side brought to the limit.
  TDocumentPosition unknown = quad(2000, 1000, 1000);
  RclHolder other;
  other.add(view(85, &unknown));
  updateDocumentPositionResolution(other);
  EXPECT_EQ(unknown.PhysicalDpi, 0);
  EXPECT_EQ(setDocumentOutputSizeByResolution(other, -1, 5900, 1000, 1000), 0);
  EXPECT_EQ(unknown.Dpi, 0);
  EXPECT_EQ(unknown.Width, 1000);
  EXPECT_EQ(unknown.Height, 500);

  // The document-format record takes precedence over the position's format.
  TDocumentPosition page = quad(1476, 1039, 3);
  RclHolder withFormat;
  withFormat.add(view(85, &page));
  // The record carries the format number in the pointer itself, so this buffer must not be
  // dereferenced.
  withFormat.add(view(95, reinterpret_cast<void*>(static_cast<intptr_t>(2))));
  updateDocumentPositionResolution(withFormat);
  // Format 2 is 125 mm wide: 1476 px / 0.125 m = 11808. Format 3 alone has no size and would give
  // no resolution.
  EXPECT_EQ(page.PhysicalDpi, 11808);
  page.PerspectiveTr = 0;
  EXPECT_EQ(setDocumentOutputSizeByResolution(withFormat, 6000, -1, 1000, 1000), 0);
}
