#include <gtest/gtest.h>

#include "procmgr/field_names.h"

namespace {

TEST(FieldNamesTest, SectionOfTheNameFile) {
  const std::string text = R"({
    "TextFieldName": {"1": "Document Number"},
    "GraphicFieldName": {"201": "Portrait", "204": "Signature", "x": "no code", "205": 7, "-1": "Minus"}})";
  const auto graphic = FieldNamesFromJson(text, "GraphicFieldName");
  EXPECT_EQ(graphic, (std::map<int32_t, std::string>{{201, "Portrait"}, {204, "Signature"}, {-1, "Minus"}}));
  EXPECT_EQ(FieldNamesFromJson(text, "TextFieldName").at(1), "Document Number");
  EXPECT_TRUE(FieldNamesFromJson(text, "LcidName").empty());
  EXPECT_TRUE(FieldNamesFromJson("{broken", "GraphicFieldName").empty());
  EXPECT_TRUE(FieldNamesFromJson("", "GraphicFieldName").empty());
  EXPECT_TRUE(FieldNamesFromJson(R"({"GraphicFieldName": [1]})", "GraphicFieldName").empty());
}

TEST(FieldNamesTest, UnknownWithoutTheDataFile) {
  // The test process finds no "TextFieldName.json", and the project's own
  // holds no graphic field names: those are installation data.
  EXPECT_EQ(getGraphicFieldName(201), "<unknown>");
}

}  // namespace
