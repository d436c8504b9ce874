/*
 * Connects and disconnects the module against a temporary folder of test libraries, and loads
 * options from small ini files written on the spot. The connect reaches the folder through a path
 * callback that reads a global, and its notifications come back through a second callback that
 * appends to another global. Fixture set-up therefore installs both callbacks and resets both
 * globals before a test connects. Module state is process-wide, so tear-down disconnects, clears
 * the library flags and removes the folder. The last tests need no connection and check the
 * options parser and a fixed-width copy helper.
 */
#include "quorzel/reader/module_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "quorzel/debug_log.h"
#include "quorzel/ipp_binding.h"
#include "quorzel/module_callbacks.h"
#include "quorzel/module_paths.h"
#include "quorzel/reader/read_records.h"

namespace fs = std::filesystem;
using namespace quorzel;

namespace {

std::string g_library_folder;  // where the connect finds its libraries
// The host's notification callback takes its code and value as 64-bit
// integers.
std::vector<std::pair<int64_t, int64_t>> g_notified;

// A plain function pointer carries no state, so the folder comes from the global. strncpy fills
// the unused rest with zeros and writes at most kFilePathBufferBytes - 1 bytes, leaving the
// buffer's last byte as the caller set it.
void RouteLibraries(const char* file_name, char* path) {
  const std::string p = g_library_folder + file_name;
  std::strncpy(path, p.c_str(), kFilePathBufferBytes - 1);
}

void RecordNotify(int64_t code, int64_t value) { g_notified.emplace_back(code, value); }

// A private folder holding the chosen test libraries under their shipped
// names.
class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/qzconnectXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    // RouteLibraries joins folder and file name without a separator, so the slash has to be here.
    g_library_folder = folder_ + "/";
    g_notified.clear();
    SetFilePathFunction(&RouteLibraries);
    ProcessCommand(ePC_SetNotifyFunction, reinterpret_cast<void*>(&RecordNotify));
    // Set by hand so the connect takes the image primitives as present without loading them; the
    // failure test clears one flag at a time.
    IppiLoaded = IppsLoaded = IppccLoaded = IppcvLoaded = true;
  }
  // Runs after a failed ASSERT as well, and after tests that have already disconnected. The
  // disconnect comes first, while the library files still exist.
  void TearDown() override {
    DisconnectModule();
    IppiLoaded = IppsLoaded = IppccLoaded = IppcvLoaded = false;
    SetFilePathFunction(nullptr);
    fs::remove_all(folder_);
  }
  // copy_file without an overwrite option throws when the target exists, so a library can be
  // provided once per fresh folder.
  void Provide(const std::string& test_library, const std::string& shipped_name) {
    fs::copy_file(std::string(QZ_TEST_LIB_DIR) + "/lib" + test_library + ".so", folder_ + "/lib" + shipped_name + ".so");
  }
  void ProvideAll() {
    Provide("Dravlik", "Dravlik");
    Provide("QzHalvorex", "Halvorex");
  }
  std::string folder_;
};

TEST_F(ConnectTest, ConnectsWithEveryLibraryAndSizesAt251Dpi) {
  ProvideAll();
  ASSERT_EQ(ConnectModule(5), 0);
  const ModuleOptions& o = Options();
  EXPECT_TRUE(o.Connected);
  EXPECT_TRUE(DravlikLoaded());
  EXPECT_TRUE(g_notified.empty());
  EXPECT_EQ(o.Resolution, 251);
  const DocSizes& s = o.DocSizesPx;
  // Pixels are millimetres * 251 / 25.4, rounded. For the 125 x 88 mm ID-3 page that is 1235.2 and
  // 869.6, giving 1235 and 870.
  EXPECT_EQ(std::make_pair(s.ID1HeightPx, s.ID1WidthPx), std::make_pair(534, 846));
  EXPECT_EQ(std::make_pair(s.ID2HeightPx, s.ID2WidthPx), std::make_pair(731, 1038));
  EXPECT_EQ(std::make_pair(s.ID3HeightPx, s.ID3WidthPx), std::make_pair(870, 1235));
  // Each bound lies a quarter of the way from the smaller size to the larger, in whole pixels: 731
  // + (870 - 731) / 4 = 765 and 534 + (731 - 534) / 4 = 583.
  EXPECT_EQ(std::make_pair(s.ID23HeightBoundPx, s.ID23WidthBoundPx), std::make_pair(765, 1087));
  EXPECT_EQ(std::make_pair(s.ID12HeightBoundPx, s.ID12WidthBoundPx), std::make_pair(583, 894));
  // The limits lie 89 pixels either side of the nominal size: 534 - 89 = 445 and 846 + 89 = 935.
  EXPECT_EQ((std::vector<int32_t>{s.ID1HeightMinPx, s.ID1WidthMinPx, s.ID1HeightMaxPx, s.ID1WidthMaxPx}),
            (std::vector<int32_t>{445, 757, 623, 935}));
  EXPECT_EQ(s.DocSizePairs[1][0], 846);
  EXPECT_EQ(o.MrzPitchPx, (std::array<int32_t, 3>{27, 25, 24}));
  EXPECT_EQ(o.MaxStringsDistanceYPx, 79);
  EXPECT_NEAR(o.SkewAngles[0], -3.1f, 1e-5);
  EXPECT_NEAR(o.SkewAngles[31], 3.1f, 1e-5);
  EXPECT_STREQ(o.DefaultAlphabets[3].apValues, "<");
  // The read's work bitmaps: eight of 8 bits and one of 24 bits a pixel.
  for (int i = 0; i < kWorkBitmapCount; ++i) {
    const WorkBitmap* b = GetWorkBitmap(static_cast<WorkBitmapIndex>(i));
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b->bits, i == kColourBitmap ? 24 : 8) << i;
  }
  // The shipped options.
  EXPECT_NEAR(o.RECOGN_FULL_PROB, 0.90f, 1e-6);
  EXPECT_EQ(o.ChangeSpaseCharacter, " ");
  EXPECT_EQ(o.ConflictCoupleCount, 5);
  EXPECT_EQ(o.ConflictCouples[0].FirstChar, '0');
  EXPECT_EQ(o.ConflictCouples[0].SecondChar, 'O');
  // Strict alphabets: a sex field takes F and M only, dates no letters.
  int sex_fields = 0;
  for (const NamedFormat& nf : ListMRZDescriptions) {
    if (!nf.format->ReadOnly) continue;
    if (TField_Options* sex = nf.format->Get_Field_OptionsByFieldType(12)) {
      EXPECT_STREQ(sex->FAlphabet[0].apValues, "FM") << nf.name;
      ++sex_fields;
    }
    if (TField_Options* birth = nf.format->Get_Field_OptionsByFieldType(5)) {
      EXPECT_STREQ(birth->FAlphabet[0].apValues, "") << nf.name;
    }
  }
  // A second connect changes nothing but the device type.
  EXPECT_EQ(ConnectModule(9), 0);
  EXPECT_EQ(Options().DeviceType, 9);
  EXPECT_TRUE(Options().Connected);

  // Test alphabets after the connect, strict ones back again.
  EXPECT_EQ(SetParamsDravlik(3, nullptr), 0);
  for (const NamedFormat& nf : ListMRZDescriptions) {
    if (!nf.format->ReadOnly) continue;
    if (TField_Options* sex = nf.format->Get_Field_OptionsByFieldType(12)) {
      EXPECT_STREQ(sex->FAlphabet[0].apValues, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
      EXPECT_STREQ(sex->FAlphabet[2].apValues, "0123456789");
    }
  }
  EXPECT_EQ(sex_fields, 3);  // the three ICAO formats
  EXPECT_EQ(SetParamsDravlik(2, nullptr), 0);

  // Working resolutions: 86 refused with the old sizes kept, 87 accepted.
  EXPECT_EQ(SetWorkingResolution(86), -5002);
  EXPECT_EQ(Options().DocSizesPx.ID3WidthPx, 1235);
  EXPECT_EQ(SetWorkingResolution(87), 0);
  EXPECT_EQ(Options().Resolution, 87);

  DisconnectModule();
  EXPECT_FALSE(Options().Connected);
  EXPECT_FALSE(DravlikLoaded());
  EXPECT_EQ(GetWorkBitmap(kRegionBitmap), nullptr);
  // 300 lies above the accepted minimum, so the 1 reports the missing connection and not a bad
  // value.
  EXPECT_EQ(SetWorkingResolution(300), 1);
  // The same call answered 0 while connected.
  EXPECT_EQ(SetParamsDravlik(2, nullptr), -5007);
}

// The connect's log line names the image-primitive library it bound: the
// processor type the library found, then its own name and version.
TEST_F(ConnectTest, TheConnectLogNamesTheImagePrimitiveLibrary) {
  ProvideAll();
  // The built library under its shipped name, where the connect looks.
  fs::copy_file(std::string(TAVRIN_BIN_DIR) + "/libTavrinIppi.so", folder_ + "/libTavrinIppi.so");
  ASSERT_TRUE(LoadIppLibrary(IppLibrary::IPPI, std::string(TAVRIN_BIN_DIR) + "/"));
  ASSERT_NE(ipp::ippiGetLibVersion, nullptr);
  const IppLibraryVersion* v = ipp::ippiGetLibVersion();
  ASSERT_NE(v, nullptr);
  // The processor name sits in a fixed-size array, so the length is bounded in case it fills the
  // array without a terminator.
  const std::string cpu(v->targetCpu, strnlen(v->targetCpu, sizeof v->targetCpu));
  EXPECT_FALSE(cpu.empty());
  ASSERT_NE(v->Version, nullptr);
  EXPECT_STREQ(v->Name, "TavrinIppi");
  const std::string expected = "IntelIPP - Ok.  CPU: " + cpu + " (TavrinIppi " + v->Version + ")";
  SetDebugLogEnabled(true);
  testing::internal::CaptureStderr();
  // The code is kept and checked only after the capture, the log switch and the library are
  // restored, so a failed expectation leaves nothing switched on for later tests.
  const int32_t code = ConnectModule(0);
  const std::string log = testing::internal::GetCapturedStderr();
  SetDebugLogEnabled(false);
  DisconnectModule();
  FinalizeIppLibrary(IppLibrary::IPPI);
  EXPECT_EQ(code, 0);
  EXPECT_NE(log.find(expected), std::string::npos) << log;
}

// One row of the failure table: which libraries are put in the folder, which primitive flag is
// cleared (null for none), and the code expected. dravlik_library picks the test build that is
// copied under the shipped name.
struct FailureCase {
  const char* name;
  bool dravlik;
  const char* dravlik_library;
  bool halvorex;
  bool* missing_ipp;
  int32_t code;
};

TEST_F(ConnectTest, AMissingDependencyFailsTheConnectWithItsCode) {
  const FailureCase cases[] = {
      {"no comparison library", false, "Dravlik", true, nullptr, -5019},
      {"comparison library fails to start", true, "QzDravlikInitFails", true, nullptr, -5019},
      {"no preprocessing library", true, "Dravlik", false, nullptr, -5020},
      {"no ippi", true, "Dravlik", true, &IppiLoaded, -5020},
      {"no ippcc", true, "Dravlik", true, &IppccLoaded, -5021},
      {"no ipps", true, "Dravlik", true, &IppsLoaded, -5022},
      {"no ippcv", true, "Dravlik", true, &IppcvLoaded, -5023},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Provide cannot overwrite, so each row starts from an empty folder.
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    fs::permissions(folder_, fs::perms::owner_all);
    g_notified.clear();
    // The previous row may have cleared one of these.
    IppiLoaded = IppsLoaded = IppccLoaded = IppcvLoaded = true;
    if (c.dravlik) Provide(c.dravlik_library, "Dravlik");
    if (c.halvorex) Provide("QzHalvorex", "Halvorex");
    if (c.missing_ipp) *c.missing_ipp = false;
    EXPECT_EQ(ConnectModule(0), c.code);
    EXPECT_FALSE(Options().Connected);
    EXPECT_FALSE(DravlikLoaded());
    // Comparing the whole list also proves there was just one notification: the "no ipps" row must
    // give {0, -5022} and nothing else.
    EXPECT_EQ(g_notified, (std::vector<std::pair<int64_t, int64_t>>{{0, c.code}}));
    // The module stays disconnected: resolution changes are refused.
    EXPECT_EQ(SetWorkingResolution(300), 1);
  }
}

TEST_F(ConnectTest, ComparisonSettingsAreKeptAndPassedOn) {
  int32_t v = 3;
  EXPECT_EQ(SetParamsDravlik(0, &v), -5019);  // no library, setting kept
  EXPECT_EQ(Options().FAST_CMP, 3);
  // Settings 0 and 1 need a value, so null is refused; setting 4 below takes null as "off".
  EXPECT_EQ(SetParamsDravlik(0, nullptr), -5001);
  EXPECT_EQ(SetParamsDravlik(1, nullptr), -5001);
  EXPECT_EQ(SetParamsDravlik(5, &v), -5019);
  EXPECT_EQ(SetParamsDravlik(99, &v), -5002);
  EXPECT_EQ(SetParamsDravlik(4, nullptr), 0);
  EXPECT_FALSE(Options().CorrectOCRbyTypeMRZ);
  EXPECT_EQ(SetParamsDravlik(4, &v), 0);
  EXPECT_TRUE(Options().CorrectOCRbyTypeMRZ);
  ProvideAll();
  // Once the library is bound, the settings that answered -5019 above return 0.
  ASSERT_EQ(ConnectModule(0), 0);
  v = 7;
  EXPECT_EQ(SetParamsDravlik(1, &v), 0);
  EXPECT_EQ(Options().FAST_CMP_SubFonts, 7);
  EXPECT_EQ(SetParamsDravlik(5, &v), 0);
}

class OptionsFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeMRZDescriptions();
    fs::remove(path_);
  }
  bool Load(const std::string& body) {
    // The process id keeps test processes running side by side from sharing a file.
    path_ = fs::temp_directory_path() / ("qzoptions_" + std::to_string(::getpid()) + ".ini");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(path_) << body;
    return LoadOptionsFrom(path_.string());
  }
  fs::path path_;
};

TEST_F(OptionsFileTest, ReadsValuesAndDefaults) {
  Load("[OPTIONS]\nMIN_DD_IR_SYMBOL=0x20\nChangeSpaseCharacter=#\nBLICKS_DELETE=0\n"
       "[ConflictCoupleList]\nO=0\n8=\n=B\n[DRAVLIK_SetParam]\nRECOGN_FULL_PROB=85\n");
  const ModuleOptions& o = Options();
  EXPECT_EQ(o.MIN_DD_IR_SYMBOL, 32);
  EXPECT_EQ(o.ChangeSpaseCharacter, "#");
  EXPECT_FALSE(o.BLICKS_DELETE);
  // The file gives a percentage and the option holds a fraction: 85 becomes 0.85.
  EXPECT_NEAR(o.RECOGN_FULL_PROB, 0.85f, 1e-6);
  // This and the next two keys are absent from the file, so their defaults show.
  EXPECT_EQ(o.MAX_STRINGS_DISTANCE_Y, 80);
  EXPECT_EQ(o.BadSymbolsCountMax, 25);
  EXPECT_TRUE(o.Conflict_Symbols_Correction);
  ASSERT_EQ(o.ConflictCoupleCount, 1);  // lines without a name or a value skipped
  EXPECT_EQ(o.ConflictCouples[0].FirstChar, 'O');
  EXPECT_EQ(o.ConflictCouples[0].SecondChar, '0');
}

TEST_F(OptionsFileTest, CouplesWithoutNamesOrValuesTurnTheCorrectionOff) {
  Load("[OPTIONS]\n[ConflictCoupleList]\n8=\n=B\n");
  EXPECT_EQ(Options().ConflictCoupleCount, 0);
  // The correction is on by default, so it is the empty table that switches it off.
  EXPECT_FALSE(Options().Conflict_Symbols_Correction);
}

TEST_F(OptionsFileTest, MoreThanATableOfCouplesIsCutAt256) {
  std::string body = "[ConflictCoupleList]\n";
  // The names K0 to K299 all differ, so the cut comes from the table size and not from merged
  // duplicates.
  for (int i = 0; i < 300; ++i) body += "K" + std::to_string(i) + "=V\n";
  Load(body);
  EXPECT_EQ(Options().ConflictCoupleCount, kMaxConflictCouples);
}

TEST(OptionsFile, AMissingFileFailsTheLoad) {
  EXPECT_FALSE(LoadOptionsFrom("/nonexistent/quorzel.ini"));
}

TEST(StrToCharArray, CopiesAndZeroFills) {
  char buf[6];
  // The filler shows which bytes the copy touches: buf[4] must keep its 'x', so a text that is too
  // long is cut at 4 with no terminator added.
  std::memset(buf, 'x', sizeof buf);
  StrToCharArray(buf, 4, "ABCDEFG");
  EXPECT_EQ(std::string(buf, 4), "ABCD");
  EXPECT_EQ(buf[4], 'x');
  StrToCharArray(buf, 4, "AB");
  // The explicit length keeps the two zero bytes in the expected string; they must have replaced
  // the 'C' and 'D' of the first copy.
  EXPECT_EQ(std::string(buf, 4), std::string("AB\0\0", 4));
}

}  // namespace
