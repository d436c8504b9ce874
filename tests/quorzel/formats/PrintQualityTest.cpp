// The MRZ print-quality test: templates and their file, settings and class
// norms, the judgement of field checks, stains, print position, and a run
// on a cleanly rendered specimen.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MrzTestSupport.h"
#include "common/images/image_formats.h"
#include "quorzel/formats/print_quality.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/image_levels.h"
#include "quorzel/ipp_binding.h"
#include "support/GzipPnm.h"

namespace {

using namespace qztest;

// A file that cannot be opened gives an empty text, since nothing is put into the stream. The
// debug image test relies on that: its search for the key then fails and stops it.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Binds the project's image-primitive libraries for the test.
class PrintQuality : public ::testing::Test {
 protected:
  // The order matters: the image primitives are bound first, then the format table and the quality
  // settings are read from the same ini. The last call puts class, font and resolution at one
  // common start, so a test that changes them does so from "CUSTOM", "I" and 254.
  void SetUp() override {
    const std::string bin = TAVRIN_BIN_DIR;
    ippi_ = ::dlopen((bin + "/libTavrinIppi.so").c_str(), RTLD_NOW);
    ippcv_ = ::dlopen((bin + "/libTavrinIppcv.so").c_str(), RTLD_NOW);
    ASSERT_TRUE(ippi_ && ippcv_) << ::dlerror();
    ASSERT_TRUE(BindIppi(ippi_));
    ASSERT_TRUE(BindIppcv(ippcv_));
    ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni()));
    LoadTestQualityOptionsFrom(ShippedIni());
    SetTestQualityParams("CUSTOM", "I", 254);
  }
  // gtest calls this even after a failed assertion in SetUp, so a handle may still be null here.
  // The bindings go before dlclose, because they point into the libraries that it unloads.
  void TearDown() override {
    FreeTestQuality();
    FreeMRZDescriptions();
    UnbindIppi();
    UnbindIppcv();
    if (ippi_) ::dlclose(ippi_);
    if (ippcv_) ::dlclose(ippcv_);
  }
  static std::string Templates() { return QZ_TEMPLATES_BIN; }
  void* ippi_ = nullptr;
  void* ippcv_ = nullptr;
};

// A template file written from parts.
struct TemplateFile {
  // The name depends only on the process id, so two live objects would share one file. The tests
  // keep each object in a block of its own, which removes the file before the next is written.
  std::string path;
  std::string bytes;
  // Writes the head and the scale but not the number of records. The test must add that with Int()
  // before the first Record(), which also lets it claim a count that differs from what follows.
  explicit TemplateFile(const std::string& head = "OCR-B", int32_t scale = 20) {
    path = (std::filesystem::temp_directory_path() / ("qz_tpl_" + std::to_string(::getpid()) + ".bin")).string();
    bytes = head;
    Int(scale);
  }
  ~TemplateFile() { std::remove(path.c_str()); }
  // Appends the value with its lowest byte first, whatever the host's byte order: 20 becomes 14 00
  // 00 00 in hex. The cast to unsigned keeps the shifts well defined for negative values.
  void Int(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  }
  // A glyph of w x h pixels, all ink.
  void Glyph(int32_t w, int32_t h) {
    // The height comes before the width, the reverse of the parameter order.
    Int(h);
    Int(w);
    // Rows are padded to a multiple of 4 bytes. A 3 x 4 glyph takes (3 + 3) / 4 * 4 = 4 bytes a
    // row, 16 in all; a 5 x 6 glyph takes 8 a row, 48 in all.
    bytes += std::string(static_cast<size_t>((w + 3) / 4 * 4 * h), '\0');
  }
  // One template is its character followed by two glyphs, here of equal size. With the default 3 x
  // 4 it adds 1 + 2 * (8 + 16) = 49 bytes.
  void Record(char c, int32_t w = 3, int32_t h = 4) {
    bytes += c;
    Glyph(w, h);
    Glyph(w, h);
  }
  const std::string& Write() {
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the loader gets the path. An earlier content of the file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(PrintQuality, ShippedTemplatesLoad) {
  QualityTemplateList list;
  ASSERT_EQ(LoadQualityTemplates(list, Templates()), 0);
  ASSERT_EQ(list.size(), 37u);
  for (const char* c = kMrzTemplateAlphabet; *c; ++c) {
    TQSymbol* t = FindQualityTemplate(list, *c);
    // Stops the test instead of going on, because the pointer is dereferenced below.
    ASSERT_NE(t, nullptr) << *c;
    // The maximal glyph is larger than the minimal one and both hold ink.
    EXPECT_GT(t->FSizeMaxGOS.width, t->FSizeMinGOS.width) << *c;
    EXPECT_GT(t->FSizeMaxGOS.height, t->FSizeMinGOS.height) << *c;
    EXPECT_EQ(t->MinGOS.pixels.size(), static_cast<size_t>(t->MinGOS.stride * t->MinGOS.height));
    size_t ink = 0;
    for (int32_t y = 0; y < t->MinGOS.height; ++y)
      for (int32_t x = 0; x < t->MinGOS.width; ++x) {
        // Rows are stride bytes apart, which can be more than the width. The loop reads only the
        // width, so padding is not counted as ink.
        const uint8_t v = t->MinGOS.pixels[static_cast<size_t>(y * t->MinGOS.stride + x)];
        // The inverse glyph must have the same layout as the glyph, as one index serves both. The
        // operator ~ works on int, so the cast brings the result back to a byte: ink 0 gives 255.
        EXPECT_EQ(static_cast<uint8_t>(~v), t->MinGOS_Inv.pixels[static_cast<size_t>(y * t->MinGOS.stride + x)]);
        if (v == 0) ++ink;
      }
    EXPECT_GT(ink, 10u) << *c;
  }
  // Letters are about 2.5 mm high at 20 units per millimetre.
  const TQSymbol* a = FindQualityTemplate(list, 'A');
  // Heights from 50 to 62 units pass, which is 2.5 to 3.1 mm at this scale.
  EXPECT_NEAR(a->FSizeMaxGOS.height, 56, 6);
}

TEST_F(PrintQuality, TemplateFileFaults) {
  // One list goes through all the cases. The refused 'a' leaves one template in it, yet the last
  // case expects exactly its own two, so a load has to replace what an earlier one left.
  QualityTemplateList list;
  EXPECT_EQ(LoadQualityTemplates(list, "/nonexistent/TestOcrB.bin"), -1);
  {
    TemplateFile f("OCR-A");
    f.Int(0);
    EXPECT_EQ(LoadQualityTemplates(list, f.Write()), -3);
  }
  {
    // The head is right and only the scale differs from the default 20, so the code must come from
    // the scale check.
    TemplateFile f("OCR-B", 10);
    f.Int(0);
    EXPECT_EQ(LoadQualityTemplates(list, f.Write()), -4);
  }
  {
    TemplateFile f;
    // A count of zero is a valid file: it loads without error and gives an empty list.
    f.Int(0);
    EXPECT_EQ(LoadQualityTemplates(list, f.Write()), 0);
    EXPECT_TRUE(list.empty());
  }
  {
    TemplateFile f;
    f.Int(2);
    f.Record('A');
    f.Record('a');
    EXPECT_EQ(LoadQualityTemplates(list, f.Write()), -5);
    EXPECT_EQ(list.size(), 1u);  // the template read before stays
  }
  {
    TemplateFile f;
    f.Int(1);
    f.Record('A');
    // The byte cut off is row padding, not a pixel, since 3 pixels take 4 bytes. The file must
    // still be refused as too short: the last glyph needs 16 bytes and has 15.
    f.bytes.resize(f.bytes.size() - 1);
    EXPECT_EQ(LoadQualityTemplates(list, f.Write()), -6);
  }
  {
    TemplateFile f;
    f.Int(2);
    // Equal characters are both kept in the list. Their different sizes, 3 x 4 and 5 x 6, show
    // which of them the search returns.
    f.Record('B', 3, 4);
    f.Record('B', 5, 6);
    EXPECT_EQ(LoadQualityTemplates(list, f.Write()), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(FindQualityTemplate(list, 'B')->FSizeMaxGOS.width, 3);  // the first of two
  }
}

TEST_F(PrintQuality, GlyphPlacement) {
  TQSymbol t('I');
  // The size has to be set before the fills below, which run over the whole pixel buffers and so
  // cover any row padding too.
  t.SetSizeMinGOS(IppiSize{2, 3});
  std::fill(t.MinGOS.pixels.begin(), t.MinGOS.pixels.end(), 0);
  std::fill(t.MinGOS_Inv.pixels.begin(), t.MinGOS_Inv.pixels.end(), 255);

  std::vector<uint8_t> image(8 * 6, 200);
  // The dark block covers columns 5-6 and rows 2-4, exactly the 2 x 3 size of the glyph. Only the
  // position (5, 2) puts all the ink of the glyph on dark pixels.
  for (int y = 2; y < 5; ++y)
    for (int x = 5; x < 7; ++x) image[static_cast<size_t>(y * 8 + x)] = 10;
  EXPECT_EQ(t.GetSymbolPosMinGOS_2(image.data(), 8, IppiSize{8, 6}), 0);
  EXPECT_EQ(t.PosMinGOS.x, 5);
  EXPECT_EQ(t.PosMinGOS.y, 2);

  // Smaller than the glyph: the position stays.
  EXPECT_EQ(t.GetSymbolPosMinGOS_2(image.data(), 8, IppiSize{1, 6}), 0);
  EXPECT_EQ(t.PosMinGOS.x, 5);
  // White everywhere, or exactly the glyph's size: (0, 0).
  std::vector<uint8_t> white(8 * 6, 255);
  EXPECT_EQ(t.GetSymbolPosMinGOS_2(white.data(), 8, IppiSize{8, 6}), 0);
  EXPECT_EQ(t.PosMinGOS.x, 0);
  EXPECT_EQ(t.PosMinGOS.y, 0);
  // A position other than (0, 0) is set first, so that the zeros expected below must have been
  // written by the next call.
  t.PosMinGOS = IppiPoint{4, 4};
  // The pointer is moved to row 2, column 5, the corner of the dark block, while the row step
  // stays 8. The region is as large as the glyph, which leaves a single placement.
  EXPECT_EQ(t.GetSymbolPosMinGOS_2(image.data() + 2 * 8 + 5, 8, IppiSize{2, 3}), 0);
  EXPECT_EQ(t.PosMinGOS.x, 0);
  EXPECT_EQ(t.PosMinGOS.y, 0);
}

TEST_F(PrintQuality, ClassCodesSelectTheClassNorms) {
  struct Case {
    int32_t code;
    const char* klass;
    double KSP80;
  } cases[] = {{21, "X", 0.6}, {22, "Y", 0.5}, {23, "Z", 0.35}, {24, "CUSTOM", 0.3}, {0, "CUSTOM", 0.3},
               {99, "CUSTOM", 0.3}, {21, "X", 0.6}};
  // The codes run in order on the same shared settings. Class X comes back at the end, after the
  // custom class, so its norms must be set anew and not be left over from a neighbouring case.
  for (const Case& c : cases) {
    TQualityOptions options{c.code, 1, 0, 1, 0};
    ReadCustomOptions(&options, 254);
    EXPECT_EQ(TestQuality().klass, c.klass) << c.code;
    EXPECT_DOUBLE_EQ(TestQuality().KSP80, c.KSP80) << c.code;
    // Codes outside 21 to 23 are stored as 24, not as given: both 0 and 99 end up as the custom
    // class.
    EXPECT_EQ(TestQuality().class_code, c.code >= 21 && c.code <= 23 ? c.code : 24);
    EXPECT_TRUE(TestQuality().symbols_on);
    EXPECT_FALSE(TestQuality().position_on);
  }
  // Class "X": letters 20 x (2.2 + 0.35 -/+ 0.16).
  ReadCustomOptions(&kDefaultQualityOptions, 254);
  TQualityOptions x{21, 0, 0, 1, 1};
  ReadCustomOptions(&x, 254);
  // 20 x (2.55 - 0.16) = 47.8 and 20 x (2.55 + 0.16) = 54.2. The small tolerance only takes up
  // floating-point rounding.
  EXPECT_NEAR(TestQuality().letter_min, 47.8, 1e-9);
  EXPECT_NEAR(TestQuality().letter_max, 54.2, 1e-9);
  EXPECT_EQ(TestQuality().max_void, 4);
  EXPECT_EQ(TestQuality().max_edge, 6);
  EXPECT_EQ(TestQuality().min_distance, 20);
  // Null options are accepted and leave the class of the last read in place.
  ReadCustomOptions(nullptr, 254);
  EXPECT_EQ(TestQuality().klass, "X");
}

TEST_F(PrintQuality, SettingsWithoutFileAndOddTexts) {
  FreeTestQuality();
  // The reference is to the shared state that the loading and setting calls work on, so their
  // effects are read through it without fetching it again.
  PrintQualityState& q = TestQuality();
  // SetUp has already loaded the shipped settings. Without this reset, values from that file could
  // pass for the defaults that a missing file should leave.
  q = PrintQualityState{};
  LoadTestQualityOptionsFrom("/nonexistent/quorzel.ini");
  EXPECT_TRUE(q.symbols_on && q.position_on && q.filling_on && q.checksums_on);
  EXPECT_EQ(q.custom.KSP80, 0);
  EXPECT_EQ(q.custom.WeightDopusk_IV_B, 30);
  SetTestQualityParams("y", "iii", 254);
  EXPECT_EQ(q.klass, "y");  // kept, but matches no class row
  EXPECT_EQ(q.font, "iii");
  // A refused resolution must not be stored, so the value set by the call before stays.
  EXPECT_EQ(SetTestQualityResolution(99), -5002);
  EXPECT_EQ(q.position_dpi, 254);
  // Unknown texts do not keep the previous class and font: "y" and "iii" give way to the
  // fallbacks. The result 1 reports this, although the settings are usable afterwards.
  EXPECT_EQ(SetTestQualityParams("nonsense", "nonsense", 254), 1);
  EXPECT_EQ(q.klass, "CUSTOM");
  EXPECT_EQ(q.font, "I");
}

TEST_F(PrintQuality, LevelRangeAndInkBox) {
  std::vector<uint8_t> black(10 * 4, 0);
  // The start values of -1 cannot be valid results, so they show that the call really writes all
  // three.
  int32_t range = -1, dark = -1, bright = -1;
  EXPECT_EQ(RectLevelRange(black.data(), 10, IppiRect{0, 0, 10, 4}, 0, &range, &dark, &bright), 0);
  EXPECT_EQ(dark, 0);
  EXPECT_EQ(bright, 255);
  // The range counts both end levels: 255 - 0 + 1 = 256 here, and 0 - 0 + 1 = 1 in the next call,
  // where dark and bright are the same level.
  EXPECT_EQ(range, 256);
  EXPECT_EQ(RectLevelRange(black.data(), 10, IppiRect{0, 0, 10, 4}, 5, &range, &dark, &bright), 0);
  EXPECT_EQ(dark, 0);
  EXPECT_EQ(bright, 0);
  EXPECT_EQ(range, 1);
  // The row step of 8 is shorter than the 10 pixel wide rectangle. The call refuses this and sets
  // the range to 0, so the 1 of the call before does not remain.
  EXPECT_EQ(RectLevelRange(black.data(), 8, IppiRect{0, 0, 10, 4}, 5, &range, &dark, &bright), -1);
  EXPECT_EQ(range, 0);

  // A 3 x 2 ink block at (4, 1) of a light image.
  std::vector<uint8_t> image(12 * 6, 220);
  // Columns 4-6 and rows 1-2 are dark, so the box expected below has its corner at (4, 1). Width
  // and height count pixels: 7 - 4 = 3 and 3 - 1 = 2.
  for (int y = 1; y < 3; ++y)
    for (int x = 4; x < 7; ++x) image[static_cast<size_t>(y * 12 + x)] = 30;
  IppiRect box{};
  EXPECT_EQ(InkBoundingBox(image.data(), 12, IppiRect{0, 0, 12, 6}, 128, 1, &box, 20, 20), 0);
  EXPECT_EQ(box.x, 4);
  EXPECT_EQ(box.y, 1);
  EXPECT_EQ(box.width, 3);
  EXPECT_EQ(box.height, 2);
  EXPECT_EQ(InkBoundingBox(image.data(), 12, IppiRect{0, 0, 12, 6}, 0, 1, &box, 20, 20), 0);
  EXPECT_EQ(box.width, 12);  // threshold 0 marks nothing: the whole region
  EXPECT_EQ(box.height, 6);
  EXPECT_EQ(InkBoundingBox(nullptr, 12, IppiRect{0, 0, 12, 6}, 128, 1, &box, 20, 20), -8);
}

TEST_F(PrintQuality, DebugFolderIsPrivateAndKeepsForeignFiles) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / ("qz_dbg_" + std::to_string(::getpid()));
  // The folder exists beforehand with the default permissions of the process. The load must
  // therefore tighten a folder it finds, not only one it creates.
  std::filesystem::create_directories(home / "Tavrin" / "Logs" / "QuorzelDll");
  const std::filesystem::path foreign = home / "Tavrin" / "Logs" / "QuorzelDll" / "someone.bmp";
  std::ofstream(foreign) << "x";
  const char* old = std::getenv("XDG_DATA_HOME");
  // The text is copied because setenv may invalidate the pointer from getenv. Later the pointer is
  // only compared with null, to choose between restoring the variable and removing it.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  // Taken before the load, which must set up its folder without changing the working directory of
  // the process.
  const auto cwd = std::filesystem::current_path();
  IniFixture ini("[TEST_QUALITY]\nDEBUG_TEST_QUALITY=1\n");
  LoadTestQualityOptionsFrom(ini.path());
  EXPECT_TRUE(TestQuality().debug);
  EXPECT_EQ(TestQuality().debug_folder, (home / "Tavrin" / "Logs" / "QuorzelDll").string() + "/");
  EXPECT_TRUE(std::filesystem::exists(foreign));
  EXPECT_EQ(std::filesystem::current_path(), cwd);
  const auto perms = std::filesystem::status(home / "Tavrin" / "Logs" / "QuorzelDll").permissions();
  // Masks out the owner's bits: none of the read, write and search rights may be left for the
  // group or for others.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
  // The state is shared by the whole process, so debugging is switched off before its folder is
  // removed.
  TestQuality().debug = false;
  std::filesystem::remove_all(home);
}

TEST_F(PrintQuality, JudgementOfFieldChecks) {
  // Builds a record with a single line holding the given fields and the given filling result.
  // Starting from an initialised record keeps the rest equal, so the cases differ only in what
  // they pass.
  auto record = [](int32_t filling, std::vector<TMRZQualityField> fields) {
    TDocMRZTestQuality q{};
    InitDocMRZTestQuality(q);
    q.TEXTUAL_FILLING = filling;
    q.StrCount = 1;
    q.Strings[0].FieldCount = static_cast<int32_t>(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) q.Strings[0].Fields[i] = fields[i];
    return q;
  };
  // Starts at -1 so that the 0 percent of the first case is seen to be written.
  int32_t percent = -1;
  TDocMRZTestQuality filled = record(1, {{4, ft_Document_Number, 0, 0, 0, 0}});
  EXPECT_EQ(TestResultIsAcceptable(&filled, &percent), 1);
  EXPECT_EQ(percent, 0);
  TDocMRZTestQuality bad = record(0, {{4, ft_Document_Number, 0, 0, 0, 0}});
  EXPECT_EQ(TestResultIsAcceptable(&bad, &percent), 0);
  // One field of two gives 50 percent. The expiry date has the same check values as the birth date
  // in the next case, but the record is accepted here and refused there.
  TDocMRZTestQuality expiry = record(0, {{8, ft_Date_of_Expiry, 0, 0, 0, 0}, {0, ft_Surname, 0, 0, 0, 0}});
  EXPECT_EQ(TestResultIsAcceptable(&expiry, &percent), 1);
  EXPECT_EQ(percent, 50);
  TDocMRZTestQuality birth = record(0, {{8, ft_Date_of_Birth, 0, 0, 0, 0}});
  EXPECT_EQ(TestResultIsAcceptable(&birth, &percent), 0);
  // Differs from the refused birth date only in the last member. Setting that to 1 is enough to
  // have the record accepted.
  TDocMRZTestQuality ignored = record(0, {{8, ft_Date_of_Birth, 0, 0, 0, 1}});
  EXPECT_EQ(TestResultIsAcceptable(&ignored, &percent), 1);
}

TEST_F(PrintQuality, RunFromStringsFillsOnlyFillingAndCheckDigits) {
  FixedToday today(2010, 1, 1);  // the specimen expires in 2012
  // All four switches are on, so the results of 2 below come from the lack of an image and not
  // from a test being switched off.
  TQualityOptions all{24, 1, 1, 1, 1};
  ReadCustomOptions(&all, 254);
  RecordList list;
  TDocMRZTestQuality quality{};
  TMRZ_Options& td3 = *FormatNamed("ID3_ICAO");
  ASSERT_EQ(SetMemForResultByFormat(&list.info, &td3), 0);
  FillMrzRecord(list.info.pArrayFields[0], {kTd3Line1, kTd3Line2});
  list.info.nFields = 1;
  ASSERT_EQ(Field0_ParserByFormat(&list.info, &td3), 0);
  // The quality test takes the position of the format in the list, not a pointer. It is found by
  // comparing addresses, and would stay at -1, which the test refuses, if nothing matched.
  int32_t index = -1;
  for (size_t i = 0; i < ListMRZDescriptions.size(); ++i)
    if (ListMRZDescriptions[i].format.get() == &td3) index = static_cast<int32_t>(i);
  ASSERT_EQ(MRZTestQualityFromStrings(&list.info, index, &quality), 0);
  EXPECT_EQ(quality.TEXTUAL_FILLING, 1);
  EXPECT_EQ(quality.CHECK_SUMS, 1);
  // The value 2 marks a test that was not made, as opposed to 0 for failed and 1 for passed.
  EXPECT_EQ(quality.CONTRAST_PRINT, 2);
  EXPECT_EQ(quality.STAIN_MRZ, 2);
  EXPECT_EQ(quality.PRINT_POSITION, 2);
  EXPECT_EQ(quality.SYMBOLS_PARAM, 2);
  EXPECT_EQ(quality.StrCount, 2);
  EXPECT_EQ(quality.MRZ_FORMAT, td3.MRZ_TypeID);
  EXPECT_EQ(MRZTestQualityFromStrings(&list.info, -1, &quality), -1);
  EXPECT_EQ(MRZTestQualityFromStrings(&list.info, index, nullptr), -1);
}

TEST_F(PrintQuality, StainZoneCountsUpToForty) {
  // The two counts lie on either side of the limit: 40 dark pixels still pass and 41 fail.
  for (int dark : {40, 41}) {
    const IppiSize size{600, 400};
    std::vector<uint8_t> image(static_cast<size_t>(size.width * size.height), 250);
    TDocMRZTestQuality q{};
    InitDocMRZTestQuality(q);
    // The result starts as passed, and the call turns it to 0 when it finds too many dark pixels.
    q.STAIN_MRZ = 1;
    q.StrCount = 1;
    q.Strings[0].SymbolsCount = 1;
    q.Strings[0].SymbolsEstimations[0].SymbolBounds = TRect{100, 250, 120, 280};
    // The window is the symbol box grown by 3 pixels on each side: columns 97-122 and rows
    // 247-282. Its 26 x 36 = 936 pixels must not count, or the case with 40 dark pixels would fail
    // as well.
    for (int y = 247; y < 283; ++y)
      for (int x = 97; x < 123; ++x) image[static_cast<size_t>(y * size.width + x)] = 100;  // the symbol window
    // Dark pixels in the zone (rows 198-369, columns 30-569 at 254 dpi).
    for (int i = 0; i < dark; ++i) image[static_cast<size_t>(300 * size.width + 200 + 2 * i)] = 40;
    EstimateMRZStain(image.data(), size.width, size, &q, 254);
    EXPECT_EQ(q.STAIN_MRZ, dark == 40 ? 1 : 0) << dark;
    // The call writes into the caller's image. Whoever needs the pixels afterwards has to keep a
    // copy.
    EXPECT_EQ(image[static_cast<size_t>(260 * size.width + 110)], 255);  // painted white
  }
}

// Two lines of 44 symbols, 10 px wide and 25 px high at a pitch of 25 px.
TDocMRZTestQuality TwoLines(int line2_top) {
  TDocMRZTestQuality q{};
  InitDocMRZTestQuality(q);
  q.StrCount = 2;
  for (int l = 0; l < 2; ++l) {
    TMRZQualityString& line = q.Strings[l];
    line.SymbolsCount = 44;
    // All results start as passed, so a 0 or 2 seen after the call was put there by it.
    line.STRING_POSITION = line.STRINGS_DISTANCE = line.STRINGS_INTERVAL = line.ALIGNMENT_SYMBOLS_IN_STRING = 1;
    const int top = l == 0 ? 60 : line2_top;
    // The last symbol begins at 60 + 25 * 43 = 1135 and ends at 1150, 100 pixels inside the page
    // width of 1250 used below.
    for (int k = 0; k < 44; ++k) line.SymbolsEstimations[k].SymbolBounds = TRect{60 + 25 * k, top, 75 + 25 * k, top + 25};
  }
  q.Strings[2].STRING_POSITION = q.Strings[2].STRINGS_DISTANCE = q.Strings[2].STRINGS_INTERVAL =
      q.Strings[2].ALIGNMENT_SYMBOLS_IN_STRING = 1;  // as the test marks an unused line
  q.PRINT_POSITION = 1;
  return q;
}

TEST_F(PrintQuality, PrintPositionOfTheLines) {
  const IppiSize page{1250, 250};
  TDocMRZTestQuality good = TwoLines(123);
  EstimationPRINT_POS_Ipp_New(page, &good, 254);
  EXPECT_EQ(good.PRINT_POSITION, 1);
  EXPECT_EQ(good.Strings[0].STRINGS_DISTANCE, 1);
  EXPECT_EQ(good.Strings[1].STRING_POSITION, 1);
  EXPECT_EQ(good.Strings[0].StringBorders.left, 60);

  // 3 px between the lines: below the 6.5 px of 0.65 mm.
  TDocMRZTestQuality close = TwoLines(88);
  EstimationPRINT_POS_Ipp_New(page, &close, 254);
  EXPECT_EQ(close.PRINT_POSITION, 0);
  EXPECT_EQ(close.Strings[0].STRINGS_DISTANCE, 0);
  EXPECT_EQ(close.Strings[1].STRINGS_DISTANCE, 0);
  // The distance belongs to the pair of lines, so both carry the same failure and the same error.
  EXPECT_FLOAT_EQ(close.Strings[0].SizeError_DISTANCE, close.Strings[1].SizeError_DISTANCE);
  // The error is in millimetres and negative when the lines are too close: here -0.35.
  EXPECT_NEAR(close.Strings[1].SizeError_DISTANCE, (3 - 6.5) * 0.1, 1e-5);

  // A symbol one step too low is out of line with both neighbours.
  TDocMRZTestQuality step = TwoLines(123);
  // Only the lower edge moves, from row 85 to 93, while the top stays. The alignment must
  // therefore be judged by the lower edges.
  step.Strings[0].SymbolsEstimations[10].SymbolBounds.bottom += 8;
  EstimationPRINT_POS_Ipp_New(page, &step, 254);
  EXPECT_EQ(step.Strings[0].SymbolsEstimations[10].ALIGNMENT_NEAREST_SYMBOLS, 0);
  EXPECT_EQ(step.Strings[0].SymbolsEstimations[9].ALIGNMENT_NEAREST_SYMBOLS, 0);
  // The alignment fault is passed on: first to the symbol's own result, then to the result of its
  // line.
  EXPECT_EQ(step.Strings[0].SymbolsEstimations[10].SYMBOL_PARAM, 0);
  EXPECT_EQ(step.Strings[0].SYMBOLS_PARAM, 0);

  // Below the valid resolutions the position is not tested.
  TDocMRZTestQuality low = TwoLines(123);
  // The results were 1 before the call. They must become 2, so that an untested position does not
  // look like a passed one.
  EstimationPRINT_POS_Ipp_New(page, &low, 99);
  EXPECT_EQ(low.PRINT_POSITION, 2);
  EXPECT_EQ(low.Strings[0].STRING_POSITION, 2);
}

// Reads the rendered specimen: image rows from the top and symbol boxes.
struct Specimen {
  IppiSize size{};
  std::vector<uint8_t> pixels;
  std::vector<std::vector<TRect>> boxes = std::vector<std::vector<TRect>>(2);
  explicit Specimen(const std::string& base) {
    const cv::Mat image = test_support::LoadGzipPnm(base + ".pgm.gz");
    size = IppiSize{image.cols, image.rows};
    // An image with several channels leaves the pixels empty, which the size check in Prepare()
    // then reports. The rows are copied without gaps, so the width also serves as the row step in
    // the tests.
    if (image.channels() == 1) pixels.assign(image.data, image.data + image.total());
    std::ifstream list(base + ".txt");
    // The line number read from the list selects one of the two box vectors, so it must be 0 or 1.
    // The column is read but not used for placing, so the entries must stand in column order.
    int line = 0, column = 0;
    char c = 0;
    TRect r{};
    while (list >> line >> column >> c >> r.left >> r.top >> r.right >> r.bottom) boxes[static_cast<size_t>(line)].push_back(r);
  }
};

// The rendered specimen with its lines parsed by the ICAO passport format.
struct SpecimenRead {
  Specimen sp{std::string(QZ_TEST_DATA) + "/td3_quality_254"};
  RecordList list;
  int32_t index = -1;
  // The assertions here only leave this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop as well. The format table must be loaded before the call.
  void Prepare() {
    ASSERT_EQ(sp.pixels.size(), static_cast<size_t>(sp.size.width * sp.size.height));
    TMRZ_Options& td3 = *FormatNamed("ID3_ICAO");
    ASSERT_EQ(SetMemForResultByFormat(&list.info, &td3), 0);
    FillMrzRecord(list.info.pArrayFields[0], {kTd3Line1, kTd3Line2});
    list.info.nFields = 1;
    // The read hands the boxes with rows counted from the bottom.
    for (int l = 0; l < 2; ++l)
      for (int k = 0; k < 44; ++k) {
        // The boxes replace the made-up ones from FillMrzRecord before the parse. In a page 250
        // high, a box with rows 60 to 85 becomes 165 to 190: the edges swap roles, so top stays
        // the smaller value.
        const TRect& b = sp.boxes[static_cast<size_t>(l)][static_cast<size_t>(k)];
        list.info.pArrayFields[0].StringsResult[l].StringResult[k].SymbolRect =
            TRect{b.left, sp.size.height - b.bottom, b.right, sp.size.height - b.top};
      }
    ASSERT_EQ(Field0_ParserByFormat(&list.info, &td3), 0);
    for (size_t i = 0; i < ListMRZDescriptions.size(); ++i)
      if (ListMRZDescriptions[i].format.get() == &td3) index = static_cast<int32_t>(i);
  }
};

TEST_F(PrintQuality, CleanSpecimenPassesForClassCustom) {
  FixedToday today(2010, 1, 1);
  TestQuality().templates.clear();
  ASSERT_EQ(LoadQualityTemplates(TestQuality().templates, Templates()), 0);
  // Loading the list is not enough: the symbols are measured only when this flag is set, as the
  // last part of the test shows.
  TestQuality().ready = true;
  TQualityOptions options{24, 1, 1, 1, 1};
  ReadCustomOptions(&options, 254);

  SpecimenRead read;
  ASSERT_NO_FATAL_FAILURE(read.Prepare());
  Specimen& sp = read.sp;
  RecordList& list = read.list;
  const int32_t index = read.index;

  // Kept because the run paints over the symbols. A second run on the same pixels would measure
  // white areas.
  const std::vector<uint8_t> original = sp.pixels;
  TDocMRZTestQuality q{};
  ASSERT_EQ(MRZTestQualityFromIRImage50(sp.pixels.data(), sp.size, sp.size.width, &list.info, index, &q, 254), 0);
  // The print position is judged by this separate call. It uses the symbol boxes that the run
  // above stored in the record, so it has to come second.
  EstimationPRINT_POS_Ipp_New(sp.size, &q, 254);
  EXPECT_EQ(q.TEXTUAL_FILLING, 1);
  EXPECT_EQ(q.CHECK_SUMS, 1);
  EXPECT_EQ(q.CONTRAST_PRINT, 1);
  EXPECT_EQ(q.STAIN_MRZ, 1);
  EXPECT_EQ(q.PRINT_POSITION, 1);
  EXPECT_EQ(q.SYMBOLS_PARAM, 1);
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 44; ++k) {
      const TMRZQualitySymbol& s = q.Strings[l].SymbolsEstimations[k];
      EXPECT_EQ(s.SYMBOL_PARAM, 1) << l << ":" << k << " '" << s.CharSymbol << "' size " << s.SYMBOL_SIZE << " edge "
                                   << s.EDGE << " void " << s.EMPTINESS << " stain " << s.STAIN << " contrast "
                                   << s.CONTRAST_PRINT << "/" << s.CONTRAST_SYMBOL << " err "
                                   << s.SizeErrorSymbolHeight;
    }

  EXPECT_NE(sp.pixels, original);  // the stain test painted the symbols over

  // Fonts without size norms leave the size untested.
  SetTestQualityParams("CUSTOM", "IV OCR-B", 254);
  sp.pixels = original;
  TDocMRZTestQuality other{};
  ASSERT_EQ(MRZTestQualityFromIRImage50(sp.pixels.data(), sp.size, sp.size.width, &list.info, index, &other, 254), 0);
  for (int k = 0; k < 44; ++k) EXPECT_EQ(other.Strings[0].SymbolsEstimations[k].SYMBOL_SIZE, 2) << k;

  // Without templates the symbols are not measured.
  TestQuality().ready = false;
  TDocMRZTestQuality bare{};
  // The pixels still carry the paint of the run before. That does no harm, as the marks checked
  // here say that nothing was measured.
  ASSERT_EQ(MRZTestQualityFromIRImage50(sp.pixels.data(), sp.size, sp.size.width, &list.info, index, &bare, 254), 0);
  EXPECT_EQ(bare.SYMBOLS_PARAM, 2);
  EXPECT_EQ(bare.CONTRAST_PRINT, 2);
  // The run switches the shared setting off, not just the results in this one record.
  EXPECT_FALSE(TestQuality().symbols_on);
}

// The header facts of a written debug image.
struct BmpFacts {
  bool read = false;
  int32_t width = 0, height = 0, bits = 0;
  bool grey_palette = false;
  explicit BmpFacts(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A BMP with 256 colours has 54 header bytes and 256 palette entries of 4 bytes, so anything
    // below 1078 bytes is cut short. The early return leaves "read" false and the other facts at
    // their defaults.
    if (b.size() < 54 + 1024 || b[0] != 'B' || b[1] != 'M') return;
    auto i32 = [&](size_t at) { return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
    read = true;
    // In the BMP header the width is at byte 18, the height at 22 and the two-byte colour depth at
    // 28, all with the lowest byte first.
    width = i32(18);
    height = i32(22);
    bits = b[28] | b[29] << 8;
    grey_palette = true;
    // Entry i is grey when its blue, green and red bytes all equal i. The fourth byte is reserved
    // and not checked.
    for (size_t i = 0; i < 256; ++i)
      if (b[54 + 4 * i] != i || b[55 + 4 * i] != i || b[56 + 4 * i] != i) grey_palette = false;
  }
};

TEST_F(PrintQuality, DebugImagesChangeNoResult) {
  FixedToday today(2010, 1, 1);
  SpecimenRead read;
  ASSERT_NO_FATAL_FAILURE(read.Prepare());
  // A dark blot right of symbol 6 ("E") of line 1, inside its window.
  std::vector<uint8_t> page = read.sp.pixels;
  const TRect& e = read.sp.boxes[0][5];
  // The blot is 6 rows by 3 columns, 18 black pixels, and starts one full column beyond the right
  // edge of the box.
  for (int32_t y = e.top + 3; y < e.top + 9; ++y)
    for (int32_t x = e.right + 1; x < e.right + 4; ++x) page[static_cast<size_t>(y * read.sp.size.width + x)] = 0;

  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("qz_dbgimg_" + std::to_string(::getpid()));
  // A folder left by an earlier process with the same id would spoil the check that nothing is
  // written with the option off.
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  std::string shipped = ReadText(ShippedIni());
  const size_t at = shipped.find("DEBUG_TEST_QUALITY=0");
  ASSERT_NE(at, std::string::npos);
  // The key with its value is 20 characters long and only the last one changes. Both runs thus
  // share all other settings, and a difference in the results could only come from debugging.
  IniFixture debug_ini(shipped.replace(at, 20, "DEBUG_TEST_QUALITY=1"));

  // One read with the settings of `ini` (none: as they stand); the record
  // and the image as the test left it.
  auto run = [&](const std::string* ini, TDocMRZTestQuality& q, std::vector<uint8_t>& image) {
    // A null ini keeps the debug flag and folder that the test has set by hand; a reload could
    // overwrite them.
    if (ini) LoadTestQualityOptionsFrom(*ini);
    SetTestQualityParams("CUSTOM", "I", 254);
    TestQuality().templates.clear();
    ASSERT_EQ(LoadQualityTemplates(TestQuality().templates, Templates()), 0);
    TestQuality().ready = true;
    TQualityOptions options{24, 1, 1, 1, 1};
    ReadCustomOptions(&options, 254);
    // Each run gets a fresh copy of the blotted page, because the stain test paints into the image
    // it is given.
    image = page;
    q = TDocMRZTestQuality{};
    ASSERT_EQ(MRZTestQualityFromIRImage50(image.data(), read.sp.size, read.sp.size.width, &read.list.info, read.index,
                                          &q, 254),
              0);
    EstimationPRINT_POS_Ipp_New(read.sp.size, &q, 254);
  };
  const std::string shipped_path = ShippedIni();
  TDocMRZTestQuality off{}, on{};
  std::vector<uint8_t> image_off, image_on;
  run(&shipped_path, off, image_off);
  EXPECT_FALSE(TestQuality().debug);
  EXPECT_TRUE(std::filesystem::is_empty(home));  // nothing written with the option off
  // The blot has to fail the symbol, or the defect images looked for below would have no reason to
  // exist.
  EXPECT_EQ(off.Strings[0].SymbolsEstimations[5].STAIN, 0);  // the blot is seen

  run(&debug_ini.path(), on, image_on);
  EXPECT_TRUE(TestQuality().debug);
  // Comparing all the bytes covers every member of the record. It works because each run fills a
  // record that starts zeroed.
  EXPECT_EQ(std::memcmp(&off, &on, sizeof off), 0);
  EXPECT_EQ(image_off, image_on);

  const std::filesystem::path folder = home / "Tavrin" / "Logs" / "QuorzelDll";
  const BmpFacts stain(folder / "MRZ_STAIN.bmp");
  EXPECT_TRUE(stain.read);
  EXPECT_EQ(stain.bits, 8);
  EXPECT_TRUE(stain.grey_palette);
  // The stain image leaves out 30 columns on each side of the page, the same margin as in the test
  // of the stain zone.
  EXPECT_EQ(stain.width, read.sp.size.width - 2 * 30);
  std::vector<std::filesystem::path> sessions;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_directory()) sessions.push_back(entry.path());
  // One run makes one session folder. This stops the test on failure, since the first entry is
  // used below.
  ASSERT_EQ(sessions.size(), 1u);
  const auto perms = std::filesystem::status(sessions[0]).permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(sessions[0])) names.push_back(entry.path().filename());
  // Counts the names with the given start and end, which allows for a middle part that varies. The
  // size check keeps the subtraction from wrapping round for names shorter than the end.
  auto count = [&](const std::string& start, const std::string& end) {
    return std::count_if(names.begin(), names.end(), [&](const std::string& n) {
      return n.rfind(start, 0) == 0 && n.size() >= end.size() && n.compare(n.size() - end.size(), end.size(), end) == 0;
    });
  };
  // Every symbol's steps, named by line, two-digit symbol number and
  // character (a filler as "[").
  for (const char* prefix : {"1_01_P", "1_02_[", "1_06_E", "2_10_6", "2_44_0"}) {
    for (const char* step : {"_SYMBOL.bmp", "_SymbolSize.bmp", "_SymbolEdge.bmp", "_SymbolEmptines.bmp",
                             "_SymbolStain.bmp"})
      EXPECT_EQ(count(prefix, step), 1) << prefix << step;
    EXPECT_EQ(count(std::string(prefix) + "_Min_GOS_", ".bmp"), 1) << prefix;
    EXPECT_EQ(count(std::string(prefix) + "_Max_GOS_", ".bmp"), 1) << prefix;
  }
  const BmpFacts symbol(sessions[0] / "1_01_P_SYMBOL.bmp");
  EXPECT_TRUE(symbol.read && symbol.grey_palette);
  EXPECT_EQ(symbol.bits, 8);
  EXPECT_GT(symbol.width, 0);
  // The blot's ink outside the glyph and its regions.
  // The blot: ink outside the glyph with its regions, at the class level and
  // again at the lower level of the custom class.
  for (const char* check : {"1_06_E_SymbolStain_MaxGOS_Err", "1_06_E_SymbolStain_LowPorog_MaxGOS_Err",
                            "1_06_E_SymbolEdge_MaxGOS_Err"}) {
    EXPECT_EQ(count(std::string(check) + "_MinusMaxGOS.bmp", ""), 1) << check;
    EXPECT_EQ(count(std::string(check) + "_Staint#_1_ar-", ".bmp"), 1) << check;
  }
  EXPECT_EQ(count("1_06_E_SymbolStain_LowPorog.bmp", ""), 1);
  // A clean symbol has no defect images.
  EXPECT_EQ(count("1_01_P_", "Err.bmp") + count("1_01_P_", "MinusMaxGOS.bmp"), 0);

  // An image that cannot be written is skipped (and logged); the results
  // stay and debugging stays on.
  std::filesystem::remove(folder / "MRZ_STAIN.bmp");
  // The folder inside keeps the path from being empty, so it can neither be opened as an image
  // file nor be removed by a plain delete.
  std::filesystem::create_directories(folder / "MRZ_STAIN.bmp" / "in-the-way");
  TDocMRZTestQuality unwritten{};
  std::vector<uint8_t> image_unwritten;
  run(&debug_ini.path(), unwritten, image_unwritten);
  EXPECT_TRUE(TestQuality().debug);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "MRZ_STAIN.bmp"));
  EXPECT_EQ(std::memcmp(&off, &unwritten, sizeof off), 0);

  // A debug folder that cannot be made turns debugging off and changes
  // nothing either.
  std::ofstream(home / "plain") << "x";
  TestQuality().debug = true;
  TestQuality().debug_folder = (home / "plain").string() + "/";
  TDocMRZTestQuality failed{};
  std::vector<uint8_t> image_failed;
  // Passing no ini is essential here: loading one would replace the unusable folder set just
  // above.
  run(nullptr, failed, image_failed);
  EXPECT_FALSE(TestQuality().debug);
  EXPECT_EQ(std::memcmp(&off, &failed, sizeof off), 0);

  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
  TestQuality().debug = false;
  std::filesystem::remove_all(home);
}

}  // namespace
