#include "modularity/RecognitionTables.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/log/CaptureWriter.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"

using namespace common::modularity;
namespace lvl = common::log::level;

namespace {

TEST(RecognitionTablesTest, ChipOptionNamesGiveTheirCodes) {
  const auto& options = ChipOptionNames();
  EXPECT_EQ(options.size(), 22u);
  struct Case {
    const char* name;
    int32_t code;
  };
  const Case cases[] = {
      {"PKD_PA", 50},          {"PKD_EAC", 52},          {"PKD_UseExternalCSCA", 122},
      {"PKD_DSCert_Priority", 98}, {"UseExternalDS", 98}, {"CurrentDevice", 3},
      {"DocumentDone", 10},    {"WorkingBaudrate", 21},  {"Graphics_CompressionRatio", 126},
      {"DetectionMode", 129},  {"tccParams", 20480},     {"LoadCRLFromRemote", 108},
  };
  for (const auto& c : cases) {
    auto it = options.find(std::string_view(c.name));
    ASSERT_NE(it, options.end()) << c.name;
    EXPECT_EQ(it->second, c.code) << c.name;
  }
  // Names match exactly.
  for (const char* name : {"pkd_pa", "PKD_PA ", "", "RFIDTEST_OPTIONS", "TccParams"})
    EXPECT_EQ(options.count(name), 0u) << name;
}

TEST(RecognitionTablesTest, ModelVersionRecords) {
  ASSERT_EQ(DnnOcrModelVersions().size(), 6u);
  const auto* as = FindDnnOcrModelVersion("DNNOCRAS.dat");
  ASSERT_NE(as, nullptr);
  EXPECT_EQ(as->tested, 7);
  EXPECT_EQ(as->minimum, 6);
  EXPECT_EQ(as->supportEndsAfter, "9.0.0");
  const auto* ar = FindDnnOcrModelVersion("DNNOCRAR.dat");
  ASSERT_NE(ar, nullptr);
  EXPECT_EQ(ar->tested, 8);
  EXPECT_EQ(ar->minimum, 7);
  EXPECT_FALSE(ar->supportEndsAfter);
  for (const auto& r : DnnOcrModelVersions())
    EXPECT_EQ(r.supportEndsAfter.has_value(), r.file == "DNNOCRAS.dat") << r.file;
  EXPECT_EQ(FindDnnOcrModelVersion("dnnocr.dat"), nullptr);
}

// Captures what the library logger writes while a test runs.
class ModelVersionCheck : public ::testing::Test {
 protected:
  static std::shared_ptr<testlog::CaptureWriter> Capture() {
    static auto capture = [] {
      auto w = std::make_shared<testlog::CaptureWriter>();
      w->level = lvl::Debug;
      common::log::get_logger()->add_writer(w);
      return w;
    }();
    return capture;
  }
  void SetUp() override {
    auto logger = common::log::get_logger();
    logger->enabled = true;
    logger->threshold = lvl::Debug;
    Capture()->take();
  }
  std::vector<testlog::Captured> Lines() {
    auto all = Capture()->take();
    std::vector<testlog::Captured> ours;
    for (auto& line : all)
      if (line.tag == "Modularity") ours.push_back(line);
    return ours;
  }
};

TEST_F(ModelVersionCheck, OlderThanTestedWithAnnouncedEndOfSupport) {
  EXPECT_TRUE(CheckModelVersion("DNNOCRAS.dat", 6));
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "DNNOCRAS.dat version 6 is older than tested 7; please update.");
  EXPECT_EQ(lines[0].level, lvl::Warning);
  EXPECT_EQ(lines[1].message, "Support for DNNOCRAS.dat version 6 will be removed after SDK 9.0.0.");
  EXPECT_EQ(lines[1].level, lvl::Warning);
}

TEST_F(ModelVersionCheck, BelowMinimumIsRejected) {
  EXPECT_FALSE(CheckModelVersion("DNNOCRAS.dat", 5));
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "DNNOCRAS.dat version 5 < minimum 6; behaviour undefined");
  EXPECT_EQ(lines[0].level, lvl::Error);
  EXPECT_FALSE(CheckModelVersion("DNNOCRAR.dat", -3));
  EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(ModelVersionCheck, TestedOrNewerPassesSilently) {
  EXPECT_TRUE(CheckModelVersion("DNNOCRBC.dat", 5));  // tested and minimum are equal
  EXPECT_TRUE(CheckModelVersion("DNNOCR.dat", 6));
  EXPECT_TRUE(CheckModelVersion("DNNOCR.dat", 60));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ModelVersionCheck, OlderThanTestedWithoutEndOfSupport) {
  EXPECT_TRUE(CheckModelVersion("DNNOCR_base.dat", 5));
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "DNNOCR_base.dat version 5 is older than tested 6; please update.");
}

TEST_F(ModelVersionCheck, UnknownFileIsAcceptedWithAWarning) {
  for (const char* name : {"DNNOCRXX.dat", "dnnocr.dat", ""}) {
    EXPECT_TRUE(CheckModelVersion(name, 0)) << name;
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_EQ(lines[0].message, fmt::format("No version control entry for {}; cannot check version.", name));
  }
}

TEST_F(ModelVersionCheck, LinesGoThroughTheCallersScope) {
  common::log::function_scope scope("Network::check");
  EXPECT_TRUE(CheckModelVersion("DNNOCRXX.dat", 1, &scope));
  EXPECT_TRUE(Lines().empty());
}

TEST(RecognitionTablesTest, LanguageModelParameterByLanguageElseDefault) {
  struct Case {
    const char* name;
    int32_t lcid;
    float value;
  };
  const Case cases[] = {
      {"m_lowProb", 1032, 0.4f},           {"m_lowProb", 1049, 0.0f},
      {"m_sigmaCoeff", 1067, 1.81f},       {"m_sigmaCoeff", 1033, 3.0f},
      {"m_sigmaCoeff", 1032, 1.9f},        {"m_sigmaCoeff", 13321, 1.7f},
      {"m_sigmaCoeff", 2070, 1.7f},        {"m_sigmaCoeff", 0, 3.0f},
      {"m_sigmaCoeff2", 1067, 1.48f},      {"m_sigmaCoeff2", 3079, 1.0f},
      {"m_secondHypProbDivisor", 1032, 10000.0f}, {"m_lmAlpha", -1, 1.0f},
      {"minLanguageCharProb", 1049, 0.034f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(GetLanguageModelParameter(c.name, c.lcid), c.value) << c.name << " " << c.lcid;
  EXPECT_EQ(LanguageModelParameters().size(), 6u);
  EXPECT_EQ(LanguageModelParameters().at("m_sigmaCoeff").size(), 10u);
  EXPECT_EQ(GetLanguageModelParameter("m_unknown", 1032), 0.0f);
}

}  // namespace
