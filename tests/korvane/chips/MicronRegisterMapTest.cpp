// The register names of the MT9 drivers against Debian's kernel sources:
// the camera-control registers of the CCS driver's map (their addresses,
// and which carry one byte) and the integration-time and reset registers
// of the AR0521 driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "korvane/chips/MicronRegisters.h"

namespace {

constexpr const char* kKernelSources = "/usr/src/linux-source-6.1.tar.xz";
constexpr const char* kTop = "linux-source-6.1/drivers/media/i2c/";

// An entry without a 16BIT flag keeps twoBytes false, so false covers plain one-byte registers and
// other flags alike.
struct Register {
  uint32_t address = 0;
  bool twoBytes = false;
};

class KernelRegisterMap : public ::testing::Test {
 protected:
  // Runs once before the suite's tests. A missing archive or a failing tar returns early and
  // leaves the map empty, which the test answers with a skip rather than a failure.
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kKernelSources)) return;
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("tavrin-ccs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string command = std::string("tar -xJf ") + kKernelSources + " -C " + dir.string() + " " + kTop +
                                "ccs/ccs-regs.h " + kTop + "ar0521.c";
    if (std::system(command.c_str()) != 0) return;
    // A file that can't be opened reads as empty text and so adds no registers.
    auto read = [&](const std::string& name) {
      std::ifstream in(dir / kTop / name);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    };
    // Both texts must be in memory before the directory is removed below.
    const std::string ccs = read("ccs/ccs-regs.h"), ar0521 = read("ar0521.c");
    // With an error code remove_all reports a failed cleanup there instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // Group 1 is the name, 2 the address, 4 the flag's suffix: "#define CCS_R_X (0x0340 |
    // CCS_FL_16BIT)" gives CCS_R_X, 0x0340 and 16BIT. Without a flag group 4 stays unmatched.
    const std::regex define(R"(#define\s+(CCS_R_\w+|AR0521_REG_\w+)\s+\(?(0x[0-9a-fA-F]+)\s*(\|\s*CCS_FL_(\w+))?)");
    for (const std::string* text : {&ccs, &ar0521})
      for (std::sregex_iterator it(text->begin(), text->end(), define), end; it != end; ++it) {
        Register r;
        r.address = static_cast<uint32_t>(std::stoul((*it)[2].str(), nullptr, 16));
        r.twoBytes = (*it)[4].matched && (*it)[4].str() == "16BIT";
        Map()[(*it)[1].str()] = r;
      }
  }
  // The static local is built on first use and shared by the suite's setup and the test.
  static std::map<std::string, Register>& Map() {
    static std::map<std::string, Register> map;
    return map;
  }
};

TEST_F(KernelRegisterMap, DriverRegistersAreTheStandardOnes) {
  if (Map().empty()) GTEST_SKIP() << "no kernel sources at " << kKernelSources;
  struct Case {
    const char* name;
    uint16_t ours;
  };
  const Case cases[] = {
      {"CCS_R_MODE_SELECT", ci::kModeSelect},
      {"CCS_R_SOFTWARE_RESET", ci::kSoftwareReset},
      {"CCS_R_GROUPED_PARAMETER_HOLD", ci::kGroupedParameterHold},
      {"CCS_R_CSI_DATA_FORMAT", ci::kCsiDataFormat},
      {"CCS_R_VT_PIX_CLK_DIV", ci::kVtPixClkDiv},
      {"CCS_R_VT_SYS_CLK_DIV", ci::kVtSysClkDiv},
      {"CCS_R_PRE_PLL_CLK_DIV", ci::kPrePllClkDiv},
      {"CCS_R_PLL_MULTIPLIER", ci::kPllMultiplier},
      {"CCS_R_OP_PIX_CLK_DIV", ci::kOpPixClkDiv},
      {"CCS_R_OP_SYS_CLK_DIV", ci::kOpSysClkDiv},
      {"CCS_R_X_OUTPUT_SIZE", ci::kXOutputSize},
      {"CCS_R_Y_OUTPUT_SIZE", ci::kYOutputSize},
      {"CCS_R_SCALING_MODE", ci::kScalingMode},
      {"CCS_R_SCALE_M", ci::kScaleM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked before the lookup, since operator[] would insert a zeroed entry for an absent name.
    ASSERT_TRUE(Map().count(c.name));
    const Register r = Map()[c.name];
    EXPECT_EQ(r.address, c.ours);
    EXPECT_EQ(!r.twoBytes, ci::IsOneByteRegister(c.ours)) << "one byte exactly where the map has no 16-bit flag";
  }
  // Only the addresses are compared for these two; the width check above is for the CCS names.
  ASSERT_TRUE(Map().count("AR0521_REG_COARSE_INTEGRATION_TIME"));
  EXPECT_EQ(Map()["AR0521_REG_COARSE_INTEGRATION_TIME"].address, ci::kCoarseIntegrationTime);
  ASSERT_TRUE(Map().count("AR0521_REG_RESET"));
  EXPECT_EQ(Map()["AR0521_REG_RESET"].address, ci::kResetRegister);
}

}  // namespace
