// The payload conversion module in its place in the library: the scanner's
// barcodes reach the host with their parsed fields, and the conversion step
// of the default scenario finds the module and converts a page's barcodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "WrapperTestSupport.h"
#include "codeconvertor/CodeConvertorModule.h"
#include "common/files/FilePathCallback.h"
#include "mainproc/wrappers/AuxWrappers.h"
#include "procmgr/steps/Steps.h"
#include "results/record_memory.h"
#include "results/records/barcode_records.h"
#include "results/records/visual_field_records.h"

namespace {

namespace fs = std::filesystem;

void AnswerFromDataFolder(const char* name, char* answer) {
  const std::string path = (fs::path(TAVRIN_DATA_DIR) / name).string();
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  path.copy(answer, n);
  answer[n] = '\0';
}

std::string Licence(const std::string& sample = "ECU_DL_PDF417/licence.txt") {
  std::ifstream in(fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "samples" / sample, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool HasText(const TResultContainer& c, const std::string& text) {
  if (c.result_type != 18 || c.buffer == nullptr) return false;
  const auto* fields = reinterpret_cast<const TDocVisualExtendedInfo*>(c.buffer);
  for (uint32_t i = 0; i < fields->nFields; ++i)
    if (fields->pArrayFields[i].Buf_Text && text == fields->pArrayFields[i].Buf_Text) return true;
  return false;
}

class ConversionWiring : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    SetFilePathFunction(&AnswerFromDataFolder);
    common::modularity::ModuleOrchestrator::Instance().Register(std::make_shared<::CCodeConvertor>(), kId,
                                                                "CCodeConvertor", {});
  }
  void TearDown() override {
    common::modularity::ModuleOrchestrator::Instance().Unregister(kId);
    SetFilePathFunction(nullptr);
    WrapperTest::TearDown();
  }
  static constexpr uint64_t kId = 0x10C0DE;
};

TEST_F(ConversionWiring, ScannedBarcodeReachesTheHostWithItsFields) {
  static std::vector<bool>* sink = nullptr;
  std::vector<bool> converted;
  sink = &converted;
  lumtar40::State().resultCallback = [](const TResultContainer* c, int32_t*, int32_t*) {
    if (c->result_type == 18) sink->push_back(HasText(*c, "1712345678"));
  };
  const std::string bytes = Licence();
  ASSERT_FALSE(bytes.empty());
  CinoBarcodeReceived(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  lumtar40::State().resultCallback = nullptr;
  EXPECT_EQ(converted, std::vector<bool>{true});
}

TEST_F(ConversionWiring, ConversionStepFindsTheModuleAndConvertsThePage) {
  // A country licence and an AAMVA licence (the parser of the standard).
  const struct {
    const char* sample;
    std::vector<std::string> texts;
  } cases[] = {
      {"ECU_DL_PDF417/licence.txt", {"1712345678"}},
      {"ADL/licence-va.txt", {"MARSTEN", "CORA ANN", "T84709439", "03071988"}},
  };
  for (const auto& c : cases) {
    processmanagerdefault::TCodeConverter step;
    ASSERT_TRUE(step.init(nullptr, nullptr));

    const std::string payload = Licence(c.sample);
    ASSERT_FALSE(payload.empty()) << c.sample;
    TBarCodeModule module{};
    module.mLength = static_cast<int32_t>(payload.size());
    module.mData = reinterpret_cast<uint8_t*>(const_cast<char*>(payload.data()));
    TDocBarCodeField field{};
    field.bcType_DECODE = 5;
    field.bcCountModule = 1;
    field.bcDataModule = &module;
    TDocBarCodeInfo info{1, &field};
    TResultContainer barcode{};
    barcode.result_type = 5;
    barcode.buf_length = sizeof info;
    barcode.buffer = reinterpret_cast<uint8_t*>(&info);
    TResultContainerList input{1, &barcode};
    common::container::RclHolder output;
    EXPECT_EQ(step.Process(&input, "{}", output), 0) << c.sample;
    EXPECT_TRUE(step.isDone()) << c.sample;
    const auto texts = output.findByType(18);
    ASSERT_EQ(texts.size(), 1u) << c.sample;
    for (const std::string& text : c.texts) EXPECT_TRUE(HasText(*texts.front(), text)) << c.sample << " " << text;
    // Without a description the format check is merged into the results.
    EXPECT_EQ(output.findByType(20).size(), 1u) << c.sample;
  }
}

}  // namespace
