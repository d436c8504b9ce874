// Container descriptors and the geometric JSON converters.
#include <gtest/gtest.h>

#include "procmgr/container_json.h"
#include "results/json/container_json.h"
#include "results/raw_image.h"
#include "results/records/status_records.h"

namespace {

using namespace rclhelp;

// A descriptor made from a container must match that container and stop matching once a compared
// property changes. For an image record the buffer holds a JPEG, recognised here by its first two
// bytes, FF D8.
TEST(ContainerJson, DescriptorsAndTheirMatch) {
  TRawImageContainer image{nullptr, nullptr};
  initRawImageGray8(image);
  image.bmi->bmiHeader.biWidth = 8;
  image.bmi->bmiHeader.biHeight = 8;
  image.bmi->bmiHeader.biBitCount = 8;
  // Eight rows of eight one-byte pixels; a row of 8 bytes already meets the four-byte alignment of
  // bitmap rows.
  image.bmi->bmiHeader.biSizeImage = 64;
  image.bits = AllocImageBits(64);
  TResultContainer raw{};
  raw.result_type = 1;
  raw.light = 6;
  raw.buf_length = 16;
  raw.buffer = reinterpret_cast<uint8_t*>(&image);
  raw.page_idx = 2;
  raw.XML_length = 120;  // a second exposure, no XML text
  nlohmann::json descriptor = containerToJson(&raw);
  EXPECT_EQ(descriptor["exposure"], 120);
  const auto& jpeg = descriptor["buffer"].get_binary();
  ASSERT_GT(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_TRUE(containerMatchesJson(descriptor, raw));
  uint8_t xml[2] = {'<', 0};
  // XML_length has two meanings. Without XML text it is the exposure; with a text present the
  // exposure counts as 0, so the descriptor with 120 no longer matches.
  raw.XML_buffer = xml;
  EXPECT_EQ(containerToJson(&raw)["exposure"], 0);
  EXPECT_FALSE(containerMatchesJson(descriptor, raw));
  // The text is removed again so that the page, 3 against 2, is the only difference left.
  raw.XML_buffer = nullptr;
  raw.page_idx = 3;
  EXPECT_FALSE(containerMatchesJson(descriptor, raw));
  // Malformed descriptors throw instead of returning false: a wrong JSON type and a missing key
  // raise different exceptions.
  EXPECT_THROW(containerMatchesJson(nlohmann::json::array(), raw), nlohmann::json::type_error);
  EXPECT_THROW(containerMatchesJson(nlohmann::json{{"result_type", 1}}, raw), nlohmann::json::out_of_range);
  // Releases the header and pixel blocks set up above, after the last call that reads the image.
  FreeRawImageBlocks(image);

  uint8_t text[4] = {1, 2, 3, 4};
  TResultContainer fields{};
  fields.result_type = 3;
  fields.buf_length = 4;
  fields.buffer = text;
  const nlohmann::json noImage = containerToJson(&fields);
  // For type 3 the bytes are left out, yet buf_length still reports 4. Type 42 below carries its
  // four bytes as they are.
  EXPECT_TRUE(noImage["buffer"].get_binary().empty());
  EXPECT_EQ(noImage["buf_length"], 4);
  fields.result_type = 42;
  EXPECT_EQ(containerToJson(&fields)["buffer"].get_binary().size(), 4u);
  // With no bytes to carry, the whole descriptor becomes null, not just its buffer.
  fields.buf_length = 0;
  EXPECT_TRUE(containerToJson(&fields).is_null());
}

// One container's text is the object the list writer writes for it.
TEST(ContainerJson, ContainerTextIsTheListWritersObject) {
  TStatusResult status{};
  status.overallStatus = 1;
  status.detailsOptical.mrz = 0;
  TResultContainer container{};
  container.result_type = 33;
  container.buf_length = sizeof status;
  container.buffer = reinterpret_cast<uint8_t*>(&status);
  container.page_idx = 1;
  const std::string text = containerToJsonText(container);
  TResultContainerList list{1, &container};
  const nlohmann::json written = nlohmann::json::parse(ContainerListToJson(list));
  // Parsing an empty text would throw, so the test stops here with a clearer failure.
  ASSERT_FALSE(text.empty());
  const nlohmann::json one = nlohmann::json::parse(text);
  // Both sides are compared as parsed values, so spacing and key order do not matter.
  EXPECT_EQ(one, written["List"][0]);
  EXPECT_EQ(one["result_type"], 33);
  EXPECT_EQ(one["page_idx"], 1);
}

TEST(ContainerJson, Geometry) {
  // A single missing key discards the other values too, and the default rectangle is returned.
  EXPECT_EQ(jsonToRect(nlohmann::json{{"x", 1}, {"y", 2}, {"width", 3}}), IntRect{});
  EXPECT_EQ(jsonToRect(nlohmann::json{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}), (IntRect{1, 2, 3, 4}));
  // An ordered object keeps the order of insertion, so the dumped text also checks the order in
  // which the keys are written.
  nlohmann::ordered_json ordered;
  writeRectJson({1, -2, 3, 4}, ordered);
  EXPECT_EQ(ordered.dump(), R"({"x":1,"y":-2,"width":3,"height":4})");
  nlohmann::json point;
  // The point is packed with x in the low and y in the high 32 bits. Going through uint32_t keeps
  // the sign bits of -5 out of the upper half, where they would spoil y.
  writePointJson(static_cast<uint64_t>(static_cast<uint32_t>(-5)) | (uint64_t{7} << 32), point);
  EXPECT_EQ(point["x"], -5);
  EXPECT_EQ(point["y"], 7);

  // The target starts as a number to show that earlier content of another kind is replaced.
  Json::Value value(5);
  rectToJson({1, 2, 3, 4}, value);
  EXPECT_EQ(rectFromJsonValue(value), (IntRect{1, 2, 3, 4}));
  Json::Value margins(Json::objectValue);
  margins["frameTop"] = 9;
  EXPECT_EQ(frameMarginsFromJson(margins).top, 9);
  EXPECT_EQ(frameMarginsFromJson(margins).left, 0);
  Json::Value numbers;
  intVectorToJson({3, 1}, numbers);
  EXPECT_EQ(numbers.size(), 2u);

  Json::Value rows(Json::arrayValue);
  Json::Value first(Json::arrayValue);
  first.append(1);
  first.append(2.5);
  rows.append(first);
  rows.append(3);
  rows.append(Json::Value(Json::arrayValue));
  std::vector<std::vector<float>> floats;
  // Every row keeps its place: the bare 3 and the empty array both become empty rows, so row
  // numbers still agree with the input.
  jsonToFloatMatrix(rows, floats);
  EXPECT_EQ(floats, (std::vector<std::vector<float>>{{1.0f, 2.5f}, {}, {}}));
  jsonToFloatMatrix(Json::Value(3), floats);
  EXPECT_TRUE(floats.empty());
  // The two matrix readers differ for input that is not an array: the float one clears its output,
  // while this one leaves the earlier {{4}} untouched.
  std::vector<std::vector<int64_t>> ints{{4}};
  jsonToInt64Matrix(Json::Value(3), ints);
  EXPECT_EQ(ints, (std::vector<std::vector<int64_t>>{{4}}));
}

}  // namespace
