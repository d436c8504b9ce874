// Without the outside decoder on the search path every call fails the same
// way and leaves the record alone.
#include "modularity/ChipPortrait.h"

#include <gtest/gtest.h>

#include "modularity/ChipPortraitSupport.h"
#include "modularity/FakeModule.h"

namespace {

TEST(ChipPortrait, WithoutTheDecoderLibraryEveryCallFails) {
  modtest::LogCapture log;
  for (int attempt = 0; attempt < 2; ++attempt) {
    modtest::GraphicField field;
    log.Take();
    EXPECT_EQ(common::chipparser::readImageData(modtest::Base64(modtest::Photo(10)), field), 1);
    EXPECT_EQ(field.FieldType, 7);
    EXPECT_STREQ(field.FieldName, "before");
    const BITMAPINFO* bmi = field.image.bmi;
    EXPECT_EQ(bmi, nullptr);
    auto records = log.Take();
    ASSERT_EQ(records.size(), 3u);
    for (auto& r : records) EXPECT_EQ(r.tag, "common::chipparser::readImageData()");
    EXPECT_EQ(records[0].message, "begin");
    EXPECT_EQ(records[1].message.rfind("WltRS.dll not found! (", 0), 0u) << records[1].message;
    EXPECT_EQ(records[2].message.rfind("end (", 0), 0u);
  }
}

}  // namespace
