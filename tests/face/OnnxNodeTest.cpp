// The operator tests of Debian's ONNX test data (libonnx-testdata) for the
// operators our networks are built from, run through the inference runner:
// every stored output must come back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "face/DnnHolder.h"

namespace {

const char* kNodeTests = "/usr/share/libonnx-testdata/data/node";

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fields of a serialised TensorProto that these tests need.
struct Tensor {
  std::string name;
  std::vector<int64_t> dims;
  std::vector<float> values;
};

uint64_t varint(const std::string& b, size_t& i) {
  uint64_t v = 0;
  for (int shift = 0; i < b.size() && shift < 64; shift += 7) {
    const uint8_t c = static_cast<uint8_t>(b[i++]);
    v |= static_cast<uint64_t>(c & 0x7F) << shift;
    if ((c & 0x80) == 0) break;
  }
  return v;
}

Tensor readTensor(const std::string& b) {
  Tensor t;
  size_t i = 0;
  while (i < b.size()) {
    const uint64_t key = varint(b, i);
    const uint32_t field = static_cast<uint32_t>(key >> 3), wire = static_cast<uint32_t>(key & 7);
    if (wire == 0) {
      const uint64_t v = varint(b, i);
      if (field == 1) t.dims.push_back(static_cast<int64_t>(v));
    } else if (wire == 2) {
      const size_t length = static_cast<size_t>(varint(b, i));
      const std::string part = b.substr(i, length);
      i += length;
      if (field == 1) {
        for (size_t k = 0; k < part.size();) t.dims.push_back(static_cast<int64_t>(varint(part, k)));
      } else if (field == 8) {
        t.name = part;
      } else if (field == 4 || field == 9) {
        t.values.resize(part.size() / 4);
        std::memcpy(t.values.data(), part.data(), t.values.size() * 4);
      }
    } else if (wire == 5) {
      i += 4;
    } else if (wire == 1) {
      i += 8;
    } else {
      break;
    }
  }
  return t;
}

TEST(OnnxNodeTests, StoredOutputsThroughTheRunner) {
  if (!std::filesystem::exists(kNodeTests)) GTEST_SKIP() << "libonnx-testdata is not installed";
  const char* names[] = {"test_basic_conv_with_padding", "test_basic_conv_without_padding",
                         "test_conv_with_strides_padding", "test_conv_with_strides_no_padding",
                         "test_flatten_axis1",          "test_flatten_default_axis",
                         "test_concat_2d_axis_1",       "test_globalaveragepool",
                         "test_averagepool_2d_default", "test_maxpool_2d_default",
                         "test_softmax_example"};
  for (const char* name : names) {
    const std::filesystem::path folder = std::filesystem::path(kNodeTests) / name;
    std::vector<Tensor> inputs, outputs;
    for (int k = 0;; ++k) {
      const auto p = folder / "test_data_set_0" / ("input_" + std::to_string(k) + ".pb");
      if (!std::filesystem::exists(p)) break;
      inputs.push_back(readTensor(fileBytes(p)));
    }
    outputs.push_back(readTensor(fileBytes(folder / "test_data_set_0" / "output_0.pb")));
    std::vector<inference::TensorInfo> in, out;
    std::vector<std::vector<float>> buffers;
    for (const Tensor& t : inputs) {
      in.push_back({t.name, t.dims});
      buffers.push_back(t.values);
    }
    out.push_back({outputs[0].name, outputs[0].dims});
    const std::string model = fileBytes(folder / "model.onnx");
    inference::InferenceRunnerORT runner(in, out, model.data(), model.size());
    std::vector<std::vector<float>> results;
    ASSERT_TRUE(runner.run(0, buffers, {}, results)) << name;
    ASSERT_EQ(results.size(), 1u) << name;
    ASSERT_EQ(results[0].size(), outputs[0].values.size()) << name;
    for (size_t k = 0; k < results[0].size(); ++k) EXPECT_NEAR(results[0][k], outputs[0].values[k], 1e-4) << name;
  }
}

}  // namespace
