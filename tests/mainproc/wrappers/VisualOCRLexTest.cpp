// The visual OCR wrapper with the real lexical module registered beside
// stand-ins of its other members: the lexical capability stays.
#include "WrapperTestSupport.h"
#include "devices/ReaderDevice.h"
#include "lex/CLex.h"
#include "mainproc/wrappers/VisualOCR.h"

namespace {

constexpr uint64_t kLexId = 0x7a6f0018;

class VisualOCRLexTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    AddReader(reader_kind::kVirtual);
    AddStandIn({2701, 2702, 2501, 2509, 1300, 300, 13200, 13500, 2280, 1100, 2504, 2700, 2703, 1301, 13401, 1500,
                302, 309, 2281, 1101, 12519, 13501, 2408});
    lex = std::make_shared<CLex>();
    ASSERT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(lex, kLexId, "CLex", {}));
  }
  void TearDown() override {
    common::modularity::ModuleOrchestrator::Instance().Unregister(kLexId);
    WrapperTest::TearDown();
  }
  std::shared_ptr<CLex> lex;
};

TEST_F(VisualOCRLexTest, InitKeepsTheLexicalCapability) {
  lex->process(653, nullptr, R"({"SupportedContainerType": [3, 17], "AllSupportedContainerTypes": [3, 17]})", nullptr,
               nullptr);
  TVisualOCR ocr;
  ocr.SetName("Plendar");
  ASSERT_TRUE(ocr.Init());
  EXPECT_TRUE(lex->isInit()) << "650 reached the module";
  EXPECT_TRUE(ocr.lex.IsActive());
  EXPECT_NE(ocr.capabilityMask & 0x200u, 0u);
  ocr.Free(true);
}

TEST_F(VisualOCRLexTest, WithoutAConfigurationTheCapabilityGoes) {
  TVisualOCR ocr;
  ocr.SetName("Plendar");
  ASSERT_TRUE(ocr.Init());
  EXPECT_FALSE(lex->isInit());
  EXPECT_FALSE(ocr.lex.IsActive()) << "650 answered 3: no Lex.json";
  EXPECT_EQ(ocr.capabilityMask & 0x200u, 0u);
  ocr.Free(true);
}

}  // namespace
