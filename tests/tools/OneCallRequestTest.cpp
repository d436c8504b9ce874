// The library-free pieces of the host program's one-request mode: the image
// arguments, the raw images' JSON form, the request text and the grouping
// of an answer by family.
#include "host/OneCallRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "results/json/json_depth.h"

namespace {

using nlohmann::json;

TEST(OneCallArguments, LightNamesAndBareFiles) {
  struct Case {
    const char* argument;
    bool accepted;
    const char* file;
    uint32_t light;
  } cases[] = {
      {"page.png", true, "page.png", 6},
      {"White=page.png", true, "page.png", 6},
      {"ir=page.png", true, "page.png", 24},
      {"UV=/tmp/a=b.png", true, "/tmp/a=b.png", 128},
      {"Axial=page.bmp", true, "page.bmp", 3072},
      // A '=' inside a path is no light.
      {"/tmp/x=1/page.png", true, "/tmp/x=1/page.png", 6},
      {"Infrared=page.png", false, "", 0},
      {"=page.png", false, "", 0},
  };
  for (const Case& c : cases) {
    std::vector<host::PageImage> images;
    EXPECT_EQ(host::AddPageImage(c.argument, 3, images), c.accepted) << c.argument;
    if (!c.accepted) {
      EXPECT_TRUE(images.empty()) << c.argument;
      continue;
    }
    ASSERT_EQ(images.size(), 1u) << c.argument;
    EXPECT_EQ(images[0].file, c.file) << c.argument;
    EXPECT_EQ(images[0].light, c.light) << c.argument;
    EXPECT_EQ(images[0].page, 3u) << c.argument;
  }
}

TEST(OneCallBase64, StandardAlphabetWithPadding) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& c : cases)
    EXPECT_EQ(host::Base64(reinterpret_cast<const uint8_t*>(c.bytes), std::strlen(c.bytes)), c.text) << c.text;
}

TEST(OneCallRawImage, HeaderColoursAndPaddedRows) {
  // A 3 x 2 grey image: rows padded to 4 bytes, so 8 bytes of pixels.
  std::vector<uint8_t> storage(sizeof(LUMTAR_BITMAPINFO) + 256 * sizeof(LUMTAR_RGBQUAD), 0);
  auto* info = reinterpret_cast<LUMTAR_BITMAPINFO*>(storage.data());
  info->bmiHeader.biSize = 40;
  info->bmiHeader.biWidth = 3;
  info->bmiHeader.biHeight = 2;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 8;
  info->bmiHeader.biXPelsPerMeter = 11811;
  for (int i = 0; i < 256; ++i) {
    info->bmiColors[i].rgbBlue = info->bmiColors[i].rgbGreen = info->bmiColors[i].rgbRed = static_cast<uint8_t>(i);
  }
  uint8_t bits[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  TRawImageContainer image{info, bits};
  const json out = host::RawImageJson(image);
  ASSERT_TRUE(out.is_object());
  EXPECT_EQ(out["bmi"]["bmiHeader"]["biSizeImage"], 8);
  EXPECT_EQ(out["bmi"]["bmiHeader"]["biXPelsPerMeter"], 11811);
  ASSERT_EQ(out["bmi"]["bmiColors"].size(), 256u);
  EXPECT_EQ(out["bmi"]["bmiColors"][200]["rgbGreen"], 200);
  EXPECT_EQ(out["bits"], host::Base64(bits, 8));
  // No pixels, no image.
  EXPECT_TRUE(host::RawImageJson(TRawImageContainer{info, nullptr}).is_null());
  info->bmiHeader.biWidth = 0;
  EXPECT_TRUE(host::RawImageJson(image).is_null());
}

TEST(OneCallRequestText, ScenarioParamsAndContainers) {
  const json containers = json::array({{{"result_type", 1}, {"light", 24}, {"page_idx", 1}}});
  std::string text, reason;
  ASSERT_TRUE(host::MakeImageRequest("FullProcess",
                                     R"({"processParam":{"scenario":"Mrz","dateFormat":"dd.MM.yyyy"},"tag":"x",
                                         "command":1,"copyToResults":false})",
                                     containers, text, reason));
  const json request = json::parse(text);
  EXPECT_EQ(request["command"], 12104);
  EXPECT_EQ(request["processParam"]["scenario"], "FullProcess");
  EXPECT_EQ(request["processParam"]["dateFormat"], "dd.MM.yyyy");
  EXPECT_EQ(request["tag"], "x");
  EXPECT_EQ(request["copyToResults"], true);
  EXPECT_EQ(request["ContainerList"]["Count"], 1);
  EXPECT_EQ(request["ContainerList"]["List"][0]["light"], 24);
  for (const char* params : {"[1]", "not json", "3"})
    EXPECT_FALSE(host::MakeImageRequest("Mrz", params, containers, text, reason)) << params;
  // Nesting: the library's own limit holds; one level more is refused
  // before the text is parsed, with the reason.
  const auto nested = [](size_t levels) {
    return R"({"processParam":{"deep":)" + std::string(levels, '[') + std::string(levels, ']') + "}}";
  };
  EXPECT_TRUE(host::MakeImageRequest("Mrz", nested(kMaxJsonNesting - 2), containers, text, reason)) << reason;
  for (size_t levels : {kMaxJsonNesting - 1, size_t{60000}}) {
    reason.clear();
    EXPECT_FALSE(host::MakeImageRequest("Mrz", nested(levels), containers, text, reason)) << levels;
    EXPECT_EQ(reason, "--params is nested deeper than 512 levels") << levels;
  }
  EXPECT_TRUE(host::MakeImageRequest("Mrz", "", json::array(), text, reason));
  EXPECT_EQ(json::parse(text)["ContainerList"]["Count"], 0);
}

// The request text is the compact text of the request whatever it holds:
// page images' long Base64 rows (written without the writer's escaping),
// long texts that need escaping, and keys or texts with the control
// character the set-aside rows are marked with, however it is placed.
TEST(OneCallRequestText, WrittenAsTheWholeRequestWouldBe) {
  const auto row = [](size_t length, char first) {
    std::string text(length, 'A');
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < length; ++i) text[i] = kAlphabet[(first + i * 7) % 64];
    text.back() = '=';
    return text;
  };
  const auto image = [](uint32_t light, std::string bits) {
    return json{{"result_type", 1}, {"light", light}, {"page_idx", 0}, {"RawImageContainer", {{"bits", bits}}}};
  };
  json manyRows = json::array();
  for (int i = 0; i < 12; ++i) manyRows.push_back(image(6, row(2000 + 3 * i, static_cast<char>(i))));
  const std::string escaped = "\"quoted\" \\ \xc3\x89RIKSSON\n" + row(3000, 5);
  const struct Case {
    const char* what;
    std::string params;
    json containers;
  } cases[] = {
      {"no containers", "", json::array()},
      {"two page images and a short row", "",
       json::array({image(6, row(5000, 1)), image(24, row(4000, 2)), image(128, "QUJD")})},
      {"twelve page images (marks 1 and 10 alike in their first figure)", "", manyRows},
      {"a long text that needs escaping", "", json::array({image(6, row(5000, 1)), image(6, escaped)})},
      {"a text that is a mark", R"({"tag":"\u00010"})", json::array({image(6, row(5000, 1))})},
      {"a key that is a mark, written before the images", R"({"\u00010":"x","A\u0001":1})",
       json::array({image(6, row(5000, 1))})},
      {"a text whose quote and end look like a mark", R"({"A":"x\"\u00010","B":["\u0001"]})",
       json::array({image(6, row(5000, 1))})},
      {"a mark-like text in the container list", "",
       json::array({image(6, row(5000, 1)), {{"result_type", 109}, {"x", "\"\x01" "0"}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text, reason;
    ASSERT_TRUE(host::MakeImageRequest("FullProcess", c.params, c.containers, text, reason)) << reason;
    json expected{{"command", 12104},
                  {"processParam", {{"scenario", "FullProcess"}}},
                  {"copyToResults", true},
                  {"ContainerList", {{"Count", c.containers.size()}, {"List", c.containers}}}};
    if (!c.params.empty()) expected.update(json::parse(c.params));
    EXPECT_EQ(text, expected.dump());
  }
}

TEST(OneCallAnswer, GroupedByFamilyWithoutImageBytes) {
  const std::string bulk(5000, 'A');
  const json answer{{"Count", 5},
                    {"List",
                     {{{"result_type", 3}, {"DocVisualExtendedInfo", {{"nFields", 1}}}},
                      {{"result_type", 1}, {"light", 24}, {"page_idx", 1}, {"RawImageContainer", {{"image", bulk}}}},
                      {{"result_type", 33}, {"Status", {{"overallStatus", 0}}}},
                      {{"result_type", 102}, {"x", 1}},
                      {{"result_type", 37}, {"Images", {{"fieldList", {{{"value", bulk}}}}}}},
                      {{"result_type", 999}}}}};
  const json report = host::GroupAnswer(answer);
  EXPECT_EQ(report["mrz"][0]["DocVisualExtendedInfo"]["nFields"], 1);
  EXPECT_EQ(report["pageImages"][0]["light"], 24);
  EXPECT_EQ(report["pageImages"][0]["page"], 1);
  EXPECT_FALSE(report["pageImages"][0].contains("RawImageContainer"));
  EXPECT_EQ(report["status"][0]["Status"]["overallStatus"], 0);
  EXPECT_EQ(report["chip"][0]["x"], 1);
  EXPECT_EQ(report["images"][0]["Images"]["fieldList"][0]["value"]["textBytes"], 5000);
  EXPECT_EQ(report["other"][0]["result_type"], 999);
  EXPECT_EQ(host::ResultTypesOfAnswer(answer), (std::vector<uint32_t>{3, 1, 33, 102, 37, 999}));
  EXPECT_TRUE(host::GroupAnswer(json::parse("[]")).empty());
  EXPECT_TRUE(host::GroupAnswer(json{{"List", 3}}).empty());
}

}  // namespace
