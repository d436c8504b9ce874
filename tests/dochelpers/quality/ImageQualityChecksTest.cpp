/*
 * Checks the image quality helpers: numeric check types turned into names, the key table that maps
 * JSON keys to those types, and the parser that turns a JSON array into a list of types. JSON text
 * goes through a small parse helper first, so the list parser is handed ready Json::Value objects.
 * One test asks for the key table from eight threads and expects one shared object.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <thread>
#include <vector>

#include "dochelpers/quality/image_quality_checks.h"

namespace {

// A parse error is recorded with the parser's message but does not stop the test, because
// EXPECT_TRUE is non-fatal; the value is returned either way.
Json::Value parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
  return value;
}

TEST(ImageQualityChecksTest, Names) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "IQC_ImageGlares"},     {1, "IQC_ImageFocus"},  {2, "IQC_ImageResolution"},
      {3, "IQC_ImageColorness"},  {4, "IQC_Perspective"}, {5, "IQC_Bounds"},
      {6, "IQC_ScreenCapture"},   {7, "IQC_Portrait"},    {8, "IQC_Handwritten"},
      {9, "IQC_Brightness"},      {10, "IQC_Occlusion"},  {100, "IQIC_ElectronicDeviceDocument"},
      {101, "IQIC_ScreenCapture"}, {11, "Unknown check type"}, {-1, "Unknown check type"},
      {99, "Unknown check type"},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(ImageQualityCheckName(type), name) << type;
}

// Ties the two tables together: a key added with a type that has no name fails here. The size
// check must change whenever a key is added or removed.
TEST(ImageQualityChecksTest, EveryKeySelectsANamedCheck) {
  const auto& keys = ImageQualityCheckKeys();
  EXPECT_EQ(keys.size(), 15u);
  EXPECT_EQ(keys.at("moireCheck"), 6);
  for (const auto& [key, type] : keys) EXPECT_NE(ImageQualityCheckName(type), "Unknown check type") << key;
}

TEST(ImageQualityChecksTest, ParseList) {
  // The result keeps input order and duplicates: the key and the IQC_ name both give 4, the
  // unknown word is skipped, and focusCheck gives 1.
  EXPECT_EQ(ParseImageQualityCheckList(parse(R"(["perspectiveCheck", "IQC_Perspective", "unknown", "focusCheck"])")),
            (std::vector<int32_t>{4, 4, 1}));
  // Matching is case-sensitive, so FocusCheck is dropped while the repeated glaresCheck gives 0
  // twice.
  EXPECT_EQ(ParseImageQualityCheckList(parse(R"(["FocusCheck", "glaresCheck", "glaresCheck"])")),
            (std::vector<int32_t>{0, 0}));
  // Elements that are not strings are passed over without ending the parse, so the last entry
  // still gives 2.
  EXPECT_EQ(ParseImageQualityCheckList(parse(R"(["internalScreenCapture", 5, {"a": 1}, null, "dpiThreshold"])")),
            (std::vector<int32_t>{101, 2}));
  EXPECT_TRUE(ParseImageQualityCheckList(parse(R"({"focusCheck": true})")).empty());
  EXPECT_TRUE(ParseImageQualityCheckList(parse(R"("focusCheck")")).empty());
  EXPECT_TRUE(ParseImageQualityCheckList(parse("[]")).empty());
  EXPECT_TRUE(ParseImageQualityCheckList(Json::Value()).empty());
}

TEST(ImageQualityChecksTest, KeyTableFromManyThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element and needs no lock. The
  // joins must come before the comparison.
  std::vector<const void*> seen(8);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &ImageQualityCheckKeys(); });
  for (auto& t : threads) t.join();
  for (const void* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
