/*
 * Feeds small JSON texts to the reader of a network's input and output lists and checks the names,
 * shapes and errors that come back. Names and dimensions are paired by position, so each pair of
 * lists must have equal counts, and a missing list counts as empty. Inputs are stored before the
 * outputs are looked at, which shows when the outputs fail.
 */
#include "face/NetworkDescription.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

Json::Value parse(const std::string& text) {
  Json::Value value;
  std::istringstream(text) >> value;
  return value;
}

TEST(NetworkDescription, NamesWithTheirShapes) {
  std::vector<inference::TensorDescription> inputs, outputs;
  inference::readNetworkIoDescription(
      parse(R"({"inputNames": ["image", "extra"], "inputDims": [[1, 3, -1, 0], "none"],
                "outputNames": ["logits"], "outputDims": [[1, -1, 120]]})"),
      inputs, outputs);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].name, "image");
  EXPECT_EQ(inputs[0].shape, (std::vector<int64_t>{1, 3, -1, 0}));
  // A shape that is not an array still counts as an entry and reads as empty.
  EXPECT_TRUE(inputs[1].shape.empty());
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].shape, (std::vector<int64_t>{1, -1, 120}));

  inputs.clear();
  outputs.clear();
  inference::readNetworkIoDescription(parse("{}"), inputs, outputs);
  EXPECT_TRUE(inputs.empty());
  EXPECT_TRUE(outputs.empty());

  // The old 9 must vanish, and 5000000000 does not fit in 32 bits.
  std::vector<int64_t> values{9};
  inference::readInt64Array(parse("[5000000000, 2]"), values);
  EXPECT_EQ(values, (std::vector<int64_t>{5000000000LL, 2}));
  inference::readInt64Array(parse("7"), values);
  EXPECT_TRUE(values.empty());
}

TEST(NetworkDescription, CountMismatchNamesBothCounts) {
  struct Case {
    const char* text;
    const char* message;
    size_t inputsLeft;
  } cases[] = {
      {R"({"inputNames": ["a", "b"], "inputDims": [[1]]})", "'inputNames' count (2) not equal to 'inputDims' count (1)!",
       0},
      {R"({"inputNames": ["a"], "inputDims": [[1]], "outputDims": [[1], [2]]})",
       "'outputNames' count (0) not equal to 'outputDims' count (2)!", 1},
  };
  for (const Case& c : cases) {
    std::vector<inference::TensorDescription> inputs, outputs;
    try {
      inference::readNetworkIoDescription(parse(c.text), inputs, outputs);
      // This failure is not fatal, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(inputs.size(), c.inputsLeft);
  }
}

}  // namespace
