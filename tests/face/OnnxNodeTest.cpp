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

// The fields of a serialised TensorProto that these tests need; the values
// of every element type read as doubles.
struct Tensor {
  std::string name;
  std::vector<int64_t> dims;
  int32_t type = 0;  // ONNX element type: 1 float, 2 uint8, 6 int32, 7 int64
  std::vector<double> values;

  std::vector<float> floats() const { return {values.begin(), values.end()}; }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> v;
    for (double d : values) v.push_back(static_cast<uint8_t>(d));
    return v;
  }
  std::vector<int64_t> integers() const {
    std::vector<int64_t> v;
    for (double d : values) v.push_back(static_cast<int64_t>(d));
    return v;
  }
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

// Element values stored as raw little-endian bytes of the tensor's type.
void rawValues(const std::string& raw, int32_t type, std::vector<double>& out) {
  auto take = [&](auto sample) {
    using T = decltype(sample);
    for (size_t k = 0; k + sizeof(T) <= raw.size(); k += sizeof(T)) {
      T v;
      std::memcpy(&v, raw.data() + k, sizeof(T));
      out.push_back(static_cast<double>(v));
    }
  };
  if (type == 1) take(float{});
  if (type == 2) take(uint8_t{});
  if (type == 6) take(int32_t{});
  if (type == 7) take(int64_t{});
}

Tensor readTensor(const std::string& b) {
  Tensor t;
  std::string raw;
  size_t i = 0;
  while (i < b.size()) {
    const uint64_t key = varint(b, i);
    const uint32_t field = static_cast<uint32_t>(key >> 3), wire = static_cast<uint32_t>(key & 7);
    if (wire == 0) {
      const uint64_t v = varint(b, i);
      if (field == 1) t.dims.push_back(static_cast<int64_t>(v));
      if (field == 2) t.type = static_cast<int32_t>(v);
      if (field == 5 || field == 7) t.values.push_back(static_cast<double>(static_cast<int64_t>(v)));
    } else if (wire == 2) {
      const size_t length = static_cast<size_t>(varint(b, i));
      const std::string part = b.substr(i, length);
      i += length;
      if (field == 1) {
        for (size_t k = 0; k < part.size();) t.dims.push_back(static_cast<int64_t>(varint(part, k)));
      } else if (field == 8) {
        t.name = part;
      } else if (field == 9) {
        raw = part;
      } else if (field == 4) {
        for (size_t k = 0; k + 4 <= part.size(); k += 4) {
          float f;
          std::memcpy(&f, part.data() + k, 4);
          t.values.push_back(f);
        }
      } else if (field == 5 || field == 7) {
        // Packed int32_data (also holding 8-bit values) or int64_data.
        for (size_t k = 0; k < part.size();)
          t.values.push_back(static_cast<double>(static_cast<int64_t>(varint(part, k))));
      }
    } else if (wire == 5) {
      if (field == 4 && i + 4 <= b.size()) {
        float f;
        std::memcpy(&f, b.data() + i, 4);
        t.values.push_back(f);
      }
      i += 4;
    } else if (wire == 1) {
      i += 8;
    } else {
      break;
    }
  }
  if (!raw.empty()) rawValues(raw, t.type, t.values);
  return t;
}

// One node test of the package: its model, stored inputs and first output.
struct NodeTest {
  std::string name, model;
  std::vector<Tensor> inputs;
  Tensor output;
};

NodeTest loadNodeTest(const char* name) {
  NodeTest t;
  t.name = name;
  const std::filesystem::path folder = std::filesystem::path(kNodeTests) / name;
  for (int k = 0;; ++k) {
    const auto p = folder / "test_data_set_0" / ("input_" + std::to_string(k) + ".pb");
    if (!std::filesystem::exists(p)) break;
    t.inputs.push_back(readTensor(fileBytes(p)));
  }
  t.output = readTensor(fileBytes(folder / "test_data_set_0" / "output_0.pb"));
  t.model = fileBytes(folder / "model.onnx");
  return t;
}

std::vector<inference::TensorInfo> descriptions(const std::vector<Tensor>& tensors) {
  std::vector<inference::TensorInfo> d;
  for (const Tensor& t : tensors) d.push_back({t.name, t.dims});
  return d;
}

void expectStoredOutput(const NodeTest& t, const std::vector<std::vector<float>>& results) {
  ASSERT_EQ(results.size(), 1u) << t.name;
  ASSERT_EQ(results[0].size(), t.output.values.size()) << t.name;
  for (size_t k = 0; k < results[0].size(); ++k) EXPECT_NEAR(results[0][k], t.output.values[k], 1e-4) << t.name;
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
      buffers.push_back(t.floats());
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

// 8-bit inputs: the byte run (the values reach the backend as 32-bit
// integers) must give the stored 8-bit outputs, read back as floats.
TEST(OnnxNodeTests, ByteInputsThroughTheRunner) {
  if (!std::filesystem::exists(kNodeTests)) GTEST_SKIP() << "libonnx-testdata is not installed";
  for (const char* name : {"test_add_uint8", "test_sub_uint8", "test_mul_uint8", "test_maxpool_2d_uint8"}) {
    const NodeTest t = loadNodeTest(name);
    std::vector<std::vector<uint8_t>> buffers;
    for (const Tensor& in : t.inputs) {
      ASSERT_EQ(in.type, 2) << name;
      buffers.push_back(in.bytes());
    }
    ASSERT_EQ(t.output.type, 2) << name;
    inference::InferenceRunnerORT runner(descriptions(t.inputs), {{t.output.name, t.output.dims}}, t.model.data(),
                                         t.model.size());
    std::vector<std::vector<float>> results;
    ASSERT_TRUE(runner.run(0, buffers, {}, results)) << name;
    expectStoredOutput(t, results);
    // A buffer one byte short is refused and the outputs stay.
    std::vector<std::vector<uint8_t>> shorter = buffers;
    shorter.back().pop_back();
    const auto kept = results;
    EXPECT_FALSE(runner.run(0, shorter, {}, results)) << name;
    EXPECT_EQ(results, kept) << name;
  }
}

// 64-bit inputs: the package's Gather and Reshape tests take their indices
// and target shape as 64-bit graph inputs. OpenCV's importer (Debian 12)
// needs both as constants of the graph, so these models are refused when
// the runner is made, with the backend's message naming the input; the
// stored 64-bit values themselves read back exactly.
TEST(OnnxNodeTests, IntegerInputsOfGatherAndReshape) {
  if (!std::filesystem::exists(kNodeTests)) GTEST_SKIP() << "libonnx-testdata is not installed";
  struct Case {
    const char* name;
    const char* input;
    std::vector<int64_t> values;
  } cases[] = {{"test_gather_0", "indices", {0, 1, 3}},
               {"test_gather_negative_indices", "indices", {0, -9, -10}},
               {"test_reshape_reduced_dims", "shape", {2, 12}},
               {"test_reshape_negative_dim", "shape", {2, -1, 2}}};
  for (const Case& c : cases) {
    const NodeTest t = loadNodeTest(c.name);
    ASSERT_EQ(t.inputs.size(), 2u) << c.name;
    EXPECT_EQ(t.inputs[1].type, 7) << c.name;
    EXPECT_EQ(t.inputs[1].integers(), c.values) << c.name;
    try {
      inference::InferenceRunnerORT runner(descriptions(t.inputs), {{t.output.name, t.output.dims}},
                                           t.model.data(), t.model.size());
      ADD_FAILURE() << c.name << ": the backend now imports a non-constant " << c.input
                    << "; run it through the integer run and compare the stored output";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("Blob ") + c.input + " not found in const blobs"),
                std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

}  // namespace
