/*
 * Feeds settings text to readColorCompensationText and compares the filled structure with the
 * built-in defaults and the values of one reader type. The device code is looked up in DevicesList
 * to find a name, and that name selects the reader's own section. Its MatrixType and BayerType
 * hold words, which the tables of the same names turn into numbers; the Bayer number then becomes
 * a kind. COMMON supplies levels shared by the reader types.
 */
#include "calibration/colour/ColourSettings.h"

#include "authenticity/config/ConfigFile.h"
#include "calibration/colour/ColourTypes.h"

namespace cc = colorcompensation;

namespace {

// The layout of ColorCompensation.ini with three reader types.
constexpr const char* kIni = R"([MatrixType]
Matrix_M1=1
Matrix_M6=6

[BayerType]
RGGB=0
BGGR=1
GRBG=2
GBRG=3
Wrong=4
Negative=-1

[DevicesList]
ZOMA_DeviceType_FX_QR12_115=0xD812115
ZOMA_DeviceType_UV_694=D694000
ZOMA_DeviceType_Other=0xD662115
ZOMA_DeviceType_HighBit=0x8D812115

[ZOMA_DeviceType_FX_QR12_115]
MatrixType=Matrix_M6
BayerType=GBRG
AutoContrastIR=2
LIGHT_MAX_W=230
LIGHT_MIN_W=100

[ZOMA_DeviceType_UV_694]
MatrixType=Matrix_M1
BayerType=RGGB
AutoContrastIR=0
LIGHT_MAX_W = 200
LIGHT_ZERRO_UV=30

[ZOMA_DeviceType_Other]
BayerType=Wrong
AutoContrastIR=

; debugging images off unless set
[COMMON]
LIGHT_INCREASE_UV=60
LIGHT_OVD_Level=40
DEBUG_SAVE_IMAGES=0
)";

// The first case shows the whole path: the section says GBRG, the table makes that 3, and 3
// becomes kind 1. The second code is written without 0x in the file and is still read as
// hexadecimal.
TEST(ColourSettings, ReaderTypesOfTheFile) {
  struct Case {
    uint32_t device;
    const char* name;
    int matrix;
    int bayer;
    bool autoContrast;
    int maxW;
    int minW;
    int zeroUv;
  } cases[] = {
      {0xD812115, "ZOMA_DeviceType_FX_QR12_115", 6, 1, true, 230, 100, 48},
      // blanks around '=' store another key: the default 240 stays.
      {0xD694000, "ZOMA_DeviceType_UV_694", 1, 4, false, 240, 110, 30},
      // a layout number 4 gives kind 0; an empty switch keeps off.
      {0xD662115, "ZOMA_DeviceType_Other", 3, 0, false, 240, 110, 48},
      // not listed (the high-bit code saturates and never matches).
      {0x8D812115, "ZOMA_DeviceType_FX_QR12_115", 3, 2, false, 240, 110, 48},
  };
  for (const Case& c : cases) {
    cc::ColorCompensationSettings s;
    EXPECT_EQ(cc::readColorCompensationText(s, c.device, kIni), cc::kOk);
    // The unmatched code has a name here too, yet its matrix 3 and kind 2 show that the section of
    // that name was not applied, as it would give 6 and 1.
    EXPECT_EQ(s.deviceTypeName, c.name) << std::hex << c.device;
    EXPECT_EQ(s.MatrixType, c.matrix) << std::hex << c.device;
    EXPECT_EQ(s.BayerType, c.bayer) << std::hex << c.device;
    EXPECT_EQ(s.AutoContrastIR, c.autoContrast) << std::hex << c.device;
    EXPECT_EQ(s.LIGHT_MAX_W, c.maxW) << std::hex << c.device;
    EXPECT_EQ(s.LIGHT_MIN_W, c.minW) << std::hex << c.device;
    EXPECT_EQ(s.LIGHT_ZERRO_UV, c.zeroUv) << std::hex << c.device;
    // 80 and 75 appear nowhere in the text and are defaults; 60 and 40 come from COMMON and so
    // hold for the unlisted reader as well.
    EXPECT_EQ(s.LIGHT_MIN_WS, 80);
    EXPECT_EQ(s.LIGHT_INCREASE_UV, 60);
    EXPECT_EQ(s.LIGHT_DECREASE_UV, 75);
    EXPECT_EQ(s.LIGHT_OVD_Level, 40);
    EXPECT_FALSE(s.DEBUG_SAVE_IMAGES);
  }
}

TEST(ColourSettings, BayerNumbers) {
  // Numbers 0 to 3 give 4 minus the number. The same sum would turn -1 into 5, so numbers outside
  // the range must give 0.
  const std::pair<int, int> cases[] = {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}, {-1, 0}};
  for (const auto& [number, kind] : cases) EXPECT_EQ(cc::BayerKindFromFileNumber(number), kind) << number;
}

TEST(ColourSettings, MissingSectionsKeepDefaults) {
  const char* texts[] = {
      "",
      "[BayerType]\nA=1\n[DevicesList]\nX=0xD812115\n",
      "[MatrixType]\nA=1\n[BayerType]\nA=1\n",
      "[MatrixType]\n[BayerType]\nA=1\n[DevicesList]\nX=0xD812115\n",
  };
  for (const char* text : texts) {
    cc::ColorCompensationSettings s;
    // A value that is neither a default nor in the text: finding 240 afterwards proves that the
    // reader resets the structure even when it then fails.
    s.LIGHT_MAX_W = 1;
    EXPECT_EQ(cc::readColorCompensationText(s, 0xD812115, text), cc::kNoImage) << text;
    EXPECT_EQ(s.LIGHT_MAX_W, 240);
    EXPECT_EQ(s.BayerType, 2);
  }
}

TEST(ColourSettings, FirstNameInOrderWins) {
  // Both names carry the same code, and Zeta is written first. Alpha still wins, so the order is
  // that of the names; its B=1 gives kind 3, where Zeta's C=3 would give 1.
  const char* text =
      "[MatrixType]\nM=1\n[BayerType]\nB=1\nC=3\n[DevicesList]\nZeta=0xD812115\nAlpha=0xD812115\n"
      "[Zeta]\nBayerType=C\n[Alpha]\nBayerType=B\n";
  cc::ColorCompensationSettings s;
  EXPECT_EQ(cc::readColorCompensationText(s, 0xD812115, text), cc::kOk);
  EXPECT_EQ(s.deviceTypeName, "Alpha");
  EXPECT_EQ(s.BayerType, 3);
}

TEST(ColourSettings, RepeatedSectionThrows) {
  cc::ColorCompensationSettings s;
  EXPECT_THROW(cc::readColorCompensationText(s, 0xD812115, "[MatrixType]\nA=1\n[MatrixType]\n"),
               authconfig::ConfigFileError);
  // Blanks at both ends of a line and the carriage return are dropped, unlike blanks next to the
  // equals sign, which become part of the key.
  const auto sections = cc::parseIniText("  [s]  \r\n  a=1 \r\n");
  EXPECT_EQ(authconfig::ConfigFile::value(sections, "s", "a"), "1");
}

TEST(ColourSettings, ShippedFileListsTheBayerTable) {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/ColorCompensation.ini");
  ASSERT_TRUE(in) << "data/ColorCompensation.ini";
  // The extra parentheses keep this from being parsed as the declaration of a function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (uint32_t device : {0xD812115u, 0xC151115u, 0xD578115u}) {
    cc::ColorCompensationSettings s;
    EXPECT_EQ(cc::readColorCompensationText(s, device, text), cc::kOk);
    EXPECT_EQ(s.deviceTypeCode, device);
    EXPECT_EQ(s.LIGHT_MAX_W, 240);
    EXPECT_EQ(s.LIGHT_MIN_W, 110);
  }
}

}  // namespace
