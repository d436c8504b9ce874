// Helpers of the text-recognition steps.
#include <gtest/gtest.h>

#include <regex>

#include "procmgr/recognition_helpers.h"
#include "results/raw_image.h"
#include "results/result_container.h"

namespace {

TEST(RecognitionHelpers, TimeOfDayText) {
  const std::string text = rclhelp::timeOfDayText();
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-6]\d:\d{3})"))) << text;
}

TEST(RecognitionHelpers, RectanglesAndNumberLists) {
  Json::Value rect;
  rclhelp::rectToJson(10, -2, 300, 40, rect);
  EXPECT_EQ(rect["x"].asInt(), 10);
  EXPECT_EQ(rect["y"].asInt(), -2);
  EXPECT_EQ(rect["width"].asInt(), 300);
  EXPECT_EQ(rect["height"].asInt(), 40);
  EXPECT_EQ(rect.size(), 4u);

  struct Case {
    Json::Value list;
    std::vector<int32_t> remove;
    char separator;
    Json::Value expected;
  };
  const Case cases[] = {
      {"1049,1033,1058", {1033}, ',', "1049,1058"},
      {"1049,1033", {1049, 1033}, ',', ""},
      {"7;8;7", {7}, ';', "8"},
      {"", {1}, ',', ""},
      {5, {5}, ',', 5},
  };
  for (const Case& c : cases) {
    Json::Value list = c.list;
    rclhelp::removeNumbersFromList(list, c.remove, c.separator);
    EXPECT_EQ(list, c.expected) << c.list.toStyledString();
  }
}

TEST(RecognitionHelpers, LabelMeImageInfo) {
  BITMAPINFO empty{}, header{};
  header.bmiHeader.biWidth = 640;
  header.bmiHeader.biHeight = 480;
  header.bmiHeader.biXPelsPerMeter = 11811;
  TRawImageContainer none{}, image{};
  none.bmi = &empty;
  image.bmi = &header;
  TResultContainer containers[3]{};
  containers[0].result_type = 3;
  containers[1].result_type = 1;
  containers[1].buffer = reinterpret_cast<uint8_t*>(&none);
  containers[2].result_type = 1;
  containers[2].buffer = reinterpret_cast<uint8_t*>(&image);
  TResultContainerList list{};
  list.Count = 3;
  list.List = containers;
  Json::Value labelMe(Json::objectValue);
  rclhelp::addLabelMeImageInfo(&list, labelMe);
  EXPECT_EQ(labelMe["ver"].asInt(), 1);
  EXPECT_EQ(labelMe["imagePath"].asString(), "WHITE.JPG");
  EXPECT_EQ(labelMe["imageWidth"].asInt(), 640);
  EXPECT_EQ(labelMe["imageHeight"].asInt(), 480);
  EXPECT_EQ(labelMe["resolution"].asInt(), 11811);
  EXPECT_TRUE(labelMe.isMember("imageData"));
  EXPECT_TRUE(labelMe["imageData"].isNull());

  list.Count = 2;
  Json::Value nothing(Json::objectValue);
  rclhelp::addLabelMeImageInfo(&list, nothing);
  rclhelp::addLabelMeImageInfo(nullptr, nothing);
  EXPECT_TRUE(nothing.empty());
}

}  // namespace
