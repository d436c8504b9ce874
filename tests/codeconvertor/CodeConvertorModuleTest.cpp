// The payload conversion module by command: the barcodes of the input become
// text-data containers of their parsed fields; what cannot be converted gives
// no output and a clear answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/CodeConvertorModule.h"
#include "results/record_memory.h"
#include "results/records/visual_field_records.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An owned barcode list of one field.
struct OneBarcode {
  OneBarcode(const std::string& payload, int32_t result) {
    info.nFields = 1;
    info.pArrayFields = results::NewArray<TDocBarCodeField>(1);
    TDocBarCodeField& f = info.pArrayFields[0];
    f.bcCodeResult = result;
    f.bcType_DECODE = 5;
    f.bcCountModule = 1;
    f.bcDataModule = results::NewArray<TBarCodeModule>(1);
    f.bcDataModule[0].mLength = int32_t(payload.size());
    f.bcDataModule[0].mData = results::NewBytes(payload.data(), payload.size());
    container.result_type = 5;
    container.buf_length = sizeof(info);
    container.buffer = reinterpret_cast<uint8_t*>(&info);
  }
  ~OneBarcode() {
    freeDocBarCodeField(info.pArrayFields[0]);
    results::DeleteArray(info.pArrayFields);
  }
  TDocBarCodeInfo info{};
  TResultContainer container{};
};

class PayloadConversionModule : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"CodeConvertor.json", "ADLParameter.ini"})
      fs::copy_file(fs::path(TAVRIN_DATA_DIR) / name, mrz_test::dataFolder() / name,
                    fs::copy_options::overwrite_existing);
  }
  ::CCodeConvertor module;
};

TEST_F(PayloadConversionModule, ParsedFieldsOfAReadBarcode) {
  const std::string payload =
      ReadFile(fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "samples" / "ECU_DL_PDF417" / "licence.txt");
  ASSERT_FALSE(payload.empty());
  OneBarcode barcode(payload, 0);
  TResultContainerList input{1, &barcode.container};
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(1101, &input, nullptr, &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 1u);
  EXPECT_EQ(out->List[0].result_type, 18u);
  const auto* fields = reinterpret_cast<const TDocVisualExtendedInfo*>(out->List[0].buffer);
  ASSERT_NE(fields, nullptr);
  bool number = false;
  for (uint32_t i = 0; i < fields->nFields; ++i)
    number |= fields->pArrayFields[i].Buf_Text && std::string(fields->pArrayFields[i].Buf_Text) == "1712345678";
  EXPECT_GE(fields->nFields, 8u);
  EXPECT_TRUE(number);
}

TEST_F(PayloadConversionModule, NothingToConvert) {
  OneBarcode unread("1712345678", -4503);
  TResultContainerList unreadInput{1, &unread.container};
  TResultContainer image{};
  image.result_type = 1;
  TResultContainerList noBarcode{1, &image};
  struct Case {
    const char* name;
    int command;
    const TResultContainerList* input;
    int answer;
  } cases[] = {
      {"a barcode that was not read", 1101, &unreadInput, 0},
      {"no barcode container", 1101, &noBarcode, -6001},
      {"no input", 1101, nullptr, -6001},
      {"a command not available", 1103, &unreadInput, 1},
  };
  for (const Case& c : cases) {
    TResultContainerList* out = reinterpret_cast<TResultContainerList*>(1);
    EXPECT_EQ(module.process(c.command, c.input, nullptr, &out, nullptr), c.answer) << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
}

}  // namespace
