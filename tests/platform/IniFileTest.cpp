#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using platform::IniFile;

const char kText[] =
    "\xEF\xBB\xBF; options of the reader\r\n"
    "[Options]\r\n"
    "  Max_Distance = 80 \r\n"
    "DEBUG_SAVE_IMAGES=1\r\n"
    "show_messages=0\r\n"
    "Name=\"  quoted value  \"\r\n"
    "Hex=0x1F\r\n"
    "Dollar=$ff\r\n"
    "Negative=-12\r\n"
    "Big=2147483648\r\n"
    "Mixed=12abc\r\n"
    "Ratio=0.25\r\n"
    "Flag=TRUE\r\n"
    "Max_Distance=99\r\n"
    "no equals sign here\r\n"
    "\r\n"
    "[INTEL_IPP_DLLS]\n"
    "IPPI_NAME_DLL=TavrinIppi.dll\n"
    "[options]\n"
    "Late=7\n";

TEST(IniFile, NamesCompareWithoutCaseAndValuesAreTrimmed) {
  IniFile ini = IniFile::FromText(kText);
  EXPECT_TRUE(ini.SectionExists("OPTIONS"));
  EXPECT_TRUE(ini.SectionExists("intel_ipp_dlls"));
  EXPECT_FALSE(ini.SectionExists("Missing"));
  EXPECT_EQ(ini.ReadString("intel_ipp_dlls", "ippi_name_dll", "x"), "TavrinIppi.dll");
  EXPECT_EQ(ini.ReadString("OPTIONS", "name", ""), "  quoted value  ");
  // The first of two keys wins; a later part of the section still counts.
  EXPECT_EQ(ini.ReadInteger("options", "MAX_DISTANCE", 0), 80);
  EXPECT_EQ(ini.ReadInteger("options", "late", 0), 7);
  EXPECT_TRUE(ini.ValueExists("Options", "hex"));
  EXPECT_FALSE(ini.ValueExists("Options", "IPPI_NAME_DLL"));
}

TEST(IniFile, TypedReadsFallBackOnMissingOrMalformedValues) {
  IniFile ini = IniFile::FromText(kText);
  struct Case {
    const char* key;
    int32_t fallback;
    int32_t expected;
  } cases[] = {
      {"Hex", -1, 31},       {"Dollar", -1, 255},     {"Negative", 0, -12}, {"Big", -1, -1},
      {"Mixed", -1, -1},     {"Name", 5, 5},          {"Missing", 42, 42},  {"Ratio", 3, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("Options", c.key, c.fallback), c.expected) << c.key;

  EXPECT_TRUE(ini.ReadBool("Options", "Debug_Save_Images", false));
  EXPECT_FALSE(ini.ReadBool("Options", "SHOW_MESSAGES", true));
  EXPECT_TRUE(ini.ReadBool("Options", "Flag", false));
  EXPECT_TRUE(ini.ReadBool("Options", "Mixed", true));
  EXPECT_FALSE(ini.ReadBool("Options", "Mixed", false));
  EXPECT_TRUE(ini.ReadBool("Options", "Missing", true));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Options", "Ratio", 1.0), 0.25);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Options", "Mixed", 1.5), 1.5);
}

TEST(IniFile, SectionLinesKeepFileOrderAcrossParts) {
  IniFile ini = IniFile::FromText(kText);
  std::vector<std::string> keys = ini.ReadSection("OPTIONS");
  ASSERT_EQ(keys.size(), 13u);
  EXPECT_EQ(keys.front(), "Max_Distance");
  EXPECT_EQ(keys.back(), "Late");
  std::vector<std::string> lines = ini.ReadSectionValues("options");
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "Max_Distance=80");
  EXPECT_EQ(lines[3], "Name=  quoted value  ");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Options", "INTEL_IPP_DLLS"}));
  EXPECT_TRUE(ini.ReadSectionValues("Missing").empty());
}

TEST(IniFile, ReadsAFileAndTreatsAMissingOneAsEmpty) {
  char pattern[] = "/tmp/ini_test_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::filesystem::path folder(pattern);
  {
    std::ofstream out(folder / "a.ini", std::ios::binary);
    out << "[S]\nK=V\n";
  }
  IniFile file((folder / "a.ini").string());
  EXPECT_TRUE(file.loaded());
  EXPECT_EQ(file.ReadString("s", "k", ""), "V");
  IniFile missing((folder / "none.ini").string());
  EXPECT_FALSE(missing.loaded());
  EXPECT_EQ(missing.ReadString("S", "K", "default"), "default");
  EXPECT_EQ(missing.ReadInteger("S", "K", 9), 9);
  std::filesystem::remove_all(folder);
}

}  // namespace
