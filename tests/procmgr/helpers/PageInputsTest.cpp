// Channel counts fitted to lights (OpenCV's colour conversion as oracle), PDF
// text items and the variant chosen by the date of issue.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "HelperFixtures.h"
#include "common/dates/DateUtils.h"
#include "procmgr/helpers/page_inputs.h"
#include "results/image/mat_raw_image.h"
#include "results/records/visual_field_records.h"
#include "results/sub_fields.h"
#include <mutex>

using common::container::RclHolder;

TEST(PageInputs, NormalizeChannels) {
  struct Case {
    uint32_t light;
    uint16_t bits;
    bool replaced;
    int32_t channels;
  };
  const Case cases[] = {
      {24, 24, true, 1},         {6, 8, true, 3},           {128, 24, false, 3},
      {24, 8, false, 1},         {0x10000006, 24, true, 1}, {0x2000000, 24, true, 1},
  };
  for (const Case& c : cases) {
    helpers_test::Buffers buffers;
    RclHolder holder;
    TResultContainer image = buffers.image(5, 3, 4000, c.light, 2, true, c.bits);
    image.list_idx = 4;
    holder.add(image);
    TResultContainer other{};
    other.result_type = 9;
    holder.add(other);
    cv::Mat source = matFromRawImage(*buffers.images[0]);
    cv::randu(source, 0, 255);
    rclhelp::normalizeRawImageChannels(holder);
    ASSERT_EQ(holder.list().Count, 2u);
    const TResultContainer& last = holder.list().List[1];
    if (!c.replaced) {
      EXPECT_EQ(+holder.list().List[0].buffer, +image.buffer) << c.light;
      continue;
    }
    EXPECT_EQ(holder.list().List[0].result_type, 9u);
    EXPECT_EQ(last.light, c.light);
    EXPECT_EQ(last.page_idx, 2u);
    EXPECT_EQ(last.list_idx, 0u);
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(last.buffer);
    EXPECT_EQ(raw->bmi->bmiHeader.biYPelsPerMeter, 4000);
    const cv::Mat converted = matFromRawImage(*raw);
    ASSERT_EQ(converted.channels(), c.channels);
    cv::Mat expected;
    cv::cvtColor(source, expected, c.channels == 1 ? cv::COLOR_BGR2GRAY : cv::COLOR_GRAY2BGR);
    EXPECT_EQ(cv::norm(expected, converted, cv::NORM_INF), 0) << c.light;
  }
}

TEST(PageInputs, PdfTextItems) {
  struct Case {
    const char* json;
    size_t count;
  };
  const Case cases[] = {
      {R"({"rect":{}})", 0},
      {R"([{"rect":{"x":1,"y":2,"width":3,"height":4},"text":"UTOPIA"},{"text":"no rect"}])", 2},
      {"not json", 0},
  };
  for (const Case& c : cases) {
    std::string text = c.json;
    TResultContainer r{};
    r.result_type = 46;
    r.buffer = reinterpret_cast<uint8_t*>(text.data());
    RclHolder holder;
    holder.add(r);
    const auto items = rclhelp::getPdfTextItems(holder);
    ASSERT_EQ(items.size(), c.count) << c.json;
    if (c.count == 2) {
      EXPECT_EQ(items[0].rect, (rclhelp::IntRect{1, 2, 3, 4}));
      EXPECT_EQ(items[0].text, "UTOPIA");
      EXPECT_EQ(items[1].rect, rclhelp::IntRect{});
      EXPECT_EQ(items[1].text, "no rect");
    }
  }
  RclHolder none;
  EXPECT_TRUE(rclhelp::getPdfTextItems(none).empty());
}

TEST(PageInputs, VariantByIssueDate) {
  // The date masks are compiled over a sub-field table of days (105), months
  // (106) and years (107).
  const std::string table = R"({"subfields": [
    {"caption": "DAY_DD", "fieldType": 105, "mask": "DD", "alphabet": {"68": true}},
    {"caption": "MONTH_DD", "fieldType": 106, "mask": "DD", "alphabet": {"68": true}},
    {"caption": "YEAR", "fieldType": 107, "mask": "DDDD", "alphabet": {"68": true}},
    {"caption": "YEAR_DD", "fieldType": 107, "mask": "DD", "alphabet": {"68": true}}]})";
  {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
    ASSERT_EQ(parseJsonTextToValue(table), 0);
    SubFieldsTable::Complete();
  }
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  helpers_test::ScopedDescriptions module;
  // Masks in the placeholder form the visual fields carry.
  const std::string maskYear = "{DAY_DD}.{MONTH_DD}.{YEAR}";
  const std::string maskShort = "{DAY_DD}.{MONTH_DD}.{YEAR_DD}";
  struct Case {
    const char* variants;
    const char* text;
    std::string mask;
    uint32_t fieldType;
    int32_t expected;
  };
  const Case cases[] = {
      {"[7, 3]", "15.06.2012", maskYear, 4, 7},
      {"[17, 13]", "15.06.2012", maskYear, 4, 0},
      {"[7, 2]", "15.06.2012", maskYear, 4, 2},  // both hold it: the smaller identifier
      {"[7, 3]", "15.06.12", maskShort, 4, 7},
      {"[7, 3]", "15.06.2012", "", 4, 0},           // no mask
      {"[7, 3]", "15.06.2012", maskYear, 4 | (1033u << 16), 0},  // a language code
      {"[]", "15.06.2012", maskYear, 4, 0},
      {"[2]", "15.06.1999", maskYear, 4, 0},  // 1999 stays 1999: before the period
  };
  for (const Case& c : cases) {
    std::string description = std::string(R"({"document":{"dIDList":)") + c.variants + "}}";
    TResultContainer d{};
    d.result_type = 68;
    d.buffer = reinterpret_cast<uint8_t*>(description.data());
    d.buf_length = static_cast<uint32_t>(description.size());
    std::string text = c.text, mask = c.mask;
    TDocVisualExtendedField field{};
    field.FieldType = c.fieldType;
    field.Buf_Text = text.data();
    field.FieldMask = mask.data();
    TDocVisualExtendedInfo info{1, &field};
    TResultContainer v{};
    v.result_type = 17;
    v.buffer = reinterpret_cast<uint8_t*>(&info);
    RclHolder holder;
    holder.add(d);
    holder.add(v);
    EXPECT_EQ(rclhelp::selectDocumentVariantByIssueDate(&holder.list()), c.expected) << c.variants << c.text;
  }
  {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
  }
  EXPECT_EQ(rclhelp::calendarDayNumber(15, 6, 2012), 41076);
  EXPECT_EQ(rclhelp::calendarDayNumber(31, 2, 2012), 0);
  if (saved)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}
