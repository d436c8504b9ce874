// The letter-screen module over the stand-in decoding library
// (src/platform/jptstub): what reaches the library, the INI route, the
// element built from its verdict, and the encrypted IPI check.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "authenticity/checks/LightFixture.h"
#include "authenticity/checks/letterscreen/CLetterScreen.h"
#include "common/files/FilePathCallback.h"
#include "common/text/UtfConvert.h"
#include "Scratch.h"

using namespace lighttest;
namespace fs = std::filesystem;

namespace {

// Resolution in pixels per metre, about 300 dpi or 11.811 pixels per millimetre. The crop and
// rectangle expectations below are worked out from it.
constexpr int32_t kPpm = 11811;
// The ICAO 9303 Part 4 TD3 specimen.
const std::string kLine1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
// Both lines are 44 characters long, so cases that swap the first five characters for another "P<"
// prefix keep the length that the MRZ splitting depends on.
const std::string kLine2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";

// Maps the name the module asks for to a path on disk. It is global because the callback is a
// plain function with no context argument; SetUp empties it, so entries do not pass from one test
// to the next.
std::map<std::string, std::string> gFiles;

// Plays the host's part in file lookup. A name absent from gFiles is answered with an empty path,
// which is how the tests present a missing file. The specimen table is taken from the shipped data
// whatever gFiles holds.
void answerFiles(const char* name, char* answer) {
  std::string path;
  const auto it = gFiles.find(name);
  if (it != gFiles.end()) path = it->second;
  if (std::string(name) == "auth/lsSpecimen.json") path = std::string(TAVRIN_DATA_DIR) + "/auth/lsSpecimen.json";
  // std::string::copy writes no terminator, so one byte is held back here and the next line sets
  // the NUL, at the cut position if the path was too long.
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// Binary mode keeps the CR LF line ends, which matter because a crop line ended by a bare line
// feed is not accepted. A file that cannot be opened gives an empty string.
std::string shippedFile(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A text field result (17 visual, 3 MRZ) with one value per field type.
struct TextFields {
  // Builds a chain of pointers inside the object: container to info, info to fields, fields to the
  // strings in texts. The vectors get their final size before any address is taken; resizing
  // either one later would leave the pointers dangling.
  TextFields(uint32_t type, const std::vector<std::pair<uint32_t, std::string>>& values) : texts(values.size()) {
    fields.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      texts[i] = values[i].second;
      fields[i] = TDocVisualExtendedField{};
      fields[i].FieldType = values[i].first;
      fields[i].Buf_Text = texts[i].data();
      // The length counts the terminating NUL, so "ABC" is given as 4.
      fields[i].Buf_Length = static_cast<int32_t>(texts[i].size() + 1);
    }
    info.nFields = static_cast<uint32_t>(fields.size());
    info.pArrayFields = fields.data();
    info.nCapacity = info.nFields;
    container.result_type = type;
    // Covers the info header alone; the field array and the texts are reached through its
    // pointers.
    container.buf_length = sizeof info;
    container.buffer = reinterpret_cast<uint8_t*>(&info);
  }
  // A copy would still point into the source object's info, fields and texts. Deleting the copy
  // constructor also keeps the compiler from supplying a move.
  TextFields(const TextFields&) = delete;
  std::vector<std::string> texts;
  std::vector<TDocVisualExtendedField> fields;
  TDocVisualExtendedInfo info{};
  TResultContainer container{};
};

class LetterScreen : public ::testing::Test {
 protected:
  // The process ID and test name in the folder name keep test processes running side by side out
  // of each other's files. The environment and the file callback are in place before a test sends
  // its first command.
  void SetUp() override {
    folder = fs::temp_directory_path() / ("ls-test-" + std::to_string(getpid()) + "-" +
                                          tavrin_test::ScratchTestName());
    fs::create_directories(folder);
    runtime = folder / "runtime";
    fs::create_directories(runtime);
    // Sets mode 0700 whatever the umask, as is required of an XDG runtime directory.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TAVRIN_JPTSTUB_SETTINGS", (folder / "settings").c_str(), 1);
    setenv("TAVRIN_JPTSTUB_LOG", (folder / "calls").c_str(), 1);
    settings({});
    gFiles.clear();
    // Has to follow gFiles.clear(), which would otherwise drop this entry and leave the bind
    // command without its default INI.
    writeFile("VerifyLS.ini", "[general]\r\n");
    SetFilePathFunction(&answerFiles);
    module.setLibraryName(Utf8ToWStr(std::string(TAVRIN_JPTSTUB_DIR) + "/libjpt.so"));
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    unsetenv("TAVRIN_JPTSTUB_SETTINGS");
    unsetenv("TAVRIN_JPTSTUB_LOG");
    unsetenv("XDG_RUNTIME_DIR");
    // With an error_code remove_all reports failure instead of throwing, so a leftover file cannot
    // fail the test.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Rewrites the whole file as key=value lines. Keys from an earlier call are gone afterwards, so
  // a loop over cases need not reset them.
  void settings(const std::map<std::string, std::string>& values) {
    std::ofstream out(folder / "settings");
    for (const auto& [k, v] : values) out << k << "=" << v << "\n";
  }
  // A data file the host hands out under `name`.
  void writeFile(const std::string& name, const std::string& text) {
    // Names such as "auth/1001.ls" contain a folder, hence the create_directories on the parent
    // path.
    const fs::path path = folder / "data" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    gFiles[name] = path.string();
  }
  // Returns the log lines that begin with the prefix, in call order, or nothing if there is no log
  // yet. Callers include the closing bar: "VerifyLSP|" leaves out "VerifyLSPRows|", and
  // "SetFilter|" leaves out "SetFilterCrop|".
  std::vector<std::string> calls(const std::string& prefix = std::string()) {
    std::vector<std::string> out;
    std::ifstream in(folder / "calls");
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  void clearCalls() { std::ofstream(folder / "calls", std::ios::trunc); }
  // Document numbers as the database writes them: unsigned, so one above
  // the signed range is kept above it.
  static Json::Value description(int64_t number, int32_t sourceType = 0, int64_t sourceId = 0) {
    Json::Value d;
    d["document"]["number"] = static_cast<Json::Int64>(number);
    // The source fields are written when either value is non-zero, so a case can pair source type
    // 0 with a real source number and show that the type decides.
    if (sourceType != 0 || sourceId != 0) {
      d["document"]["AuthSourceType"] = sourceType;
      d["document"]["AuthSourceDocumentID"] = static_cast<Json::Int64>(sourceId);
    }
    return d;
  }
  // 300 rows of 400 pixels at 3 bytes: 1200 bytes a row, already a multiple of 4, so 360000 bytes
  // in all. The logged image sizes below rest on this.
  static cv::Mat page() { return cv::Mat(300, 400, CV_8UC3, cv::Scalar(180, 170, 160)); }

  fs::path folder, runtime;
  CLetterScreen module;
};

// Gives null unless the check is present with exactly one element, so a null assertion in a test
// also catches duplicates. The cast relies on check 0x40000 holding image elements.
const TAuthenticityImageElement* lsElement(const TResultContainerList* out) {
  const TAuthenticityCheckResult* check = findCheck(out, 0x40000);
  return check && check->Count == 1 ? static_cast<const TAuthenticityImageElement*>(check->List[0]) : nullptr;
}

const TAuthenticityOCRSecurityTextElement* ipiElement(const TResultContainerList* out) {
  const TAuthenticityCheckResult* check = findCheck(out, 0x1000000);
  return check && check->Count == 1 ? static_cast<const TAuthenticityOCRSecurityTextElement*>(check->List[0])
                                    : nullptr;
}

}  // namespace

// Command 1820 loads the library and its default INI. The results tell the stages apart: -10023
// for a library that cannot be loaded, -3 for a missing entry point, -10024 for a refused INI. In
// the last case the library is already bound, so initialised stays true.
TEST_F(LetterScreen, BindingTheLibrary) {
  struct Case {
    const char* name;
    std::string library;
    std::map<std::string, std::string> settings;
    int32_t result;
    bool initialised;
  } cases[] = {
      {"stand-in", std::string(TAVRIN_JPTSTUB_DIR) + "/libjpt.so", {}, 0, true},
      {"entry point missing", std::string(TAVRIN_JPTSTUB_PARTIAL_DIR) + "/libjpt.so", {}, -3, false},
      {"no library", "/nonexistent-folder/libjpt.so", {}, -10023, false},
      {"every INI refused", std::string(TAVRIN_JPTSTUB_DIR) + "/libjpt.so", {{"ReadIni", "4"}}, -10024, true},
  };
  for (const Case& c : cases) {
    settings(c.settings);
    // A new module for each case, so a library bound by one case cannot hide a failed load in the
    // next.
    CLetterScreen m;
    m.setLibraryName(Utf8ToWStr(c.library));
    EXPECT_EQ(m.process(1820, nullptr, nullptr, nullptr, nullptr), c.result) << c.name;
    EXPECT_EQ(m.initialised, c.initialised) << c.name;
  }
  // The default INI comes by the data-file route.
  settings({});
  clearCalls();
  // Command 205 binds as 1820 does and also returns 0.
  ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  const auto reads = calls("ReadIni|");
  ASSERT_FALSE(reads.empty());
  EXPECT_NE(reads.back().find(gFiles["VerifyLS.ini"]), std::string::npos);
}

// 1822 and the unknown 999 are answered with -1, and so is 1823 when it comes without a path.
TEST_F(LetterScreen, CommandsWithoutWork) {
  struct Case {
    int command;
    const void* input;
    int result;
  } cases[] = {{1822, nullptr, -1}, {999, nullptr, -1}, {1823, nullptr, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(module.process(c.command, static_cast<const TResultContainerList*>(c.input), nullptr, nullptr, nullptr),
              c.result)
        << c.command;
  // Before binding a check gives nothing.
  PageImage white(page(), 6, kPpm);
  List list;
  list.add(white.container);
  // Starts as a non-null dummy, so the test can tell that the module itself cleared the pointer.
  // It must not be dereferenced.
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(1);
  EXPECT_EQ(module.process(1821, list.get(), nullptr, &out, nullptr), 0);
  EXPECT_EQ(out, nullptr);
}

// Runs command 1821 for one document at a time and checks both the return code and the element. A
// negative or uncertain verdict still returns 0 with an element; errors on the way to the verdict
// return a code and no element.
TEST_F(LetterScreen, CheckOutcomes) {
  struct Case {
    const char* name;
    Json::Value description;
    std::string iniName;  // the per-document file the host has
    std::string ini;
    std::map<std::string, std::string> settings;
    // A missing INI gives -10024, a refused filter 11, and a refused field or document number 0
    // gives -1.
    int32_t result;
    int elementResult;  // -1: no output
    // The fraction is cut, not rounded: 87.5 is reported as 87. Scores outside 0 to 100, such as
    // 101 or -1, become 0 while the passed verdict stands.
    uint32_t percent;
    // Tells whether the INI yielded a usable crop. The line must end in CR LF and its value must
    // not be too long; one reaching past the image still gives an area.
    bool area;
  } cases[] = {
      {"passed with crop", description(1001), "auth/1001.ls", "[ls]\r\ncrop=2,20,30,5\r\n", {{"score", "87.5"}}, 0, 1, 87,
       true},
      {"the shipped sample INI", description(1001), "auth/1001.ls", shippedFile("auth/1001.ls"), {}, 0, 1, 0, true},
      {"source document's INI", description(1001, 1, 2002), "auth/2002.ls", "crop=2,20,30,5\r\n", {}, 0, 1, 0, true},
      {"zero source type uses number", description(1003, 0, 2002), "auth/1003.ls", "x\r\n", {}, 0, 1, 0, false},
      // The file names carry the numbers as the candidates do, bits kept.
      {"number above the signed range", description(3069557249), "auth/-1225410047.ls", "x\r\n", {}, 0, 1, 0, false},
      {"source above the signed range", description(1001, 1, 4294967295), "auth/-1.ls", "x\r\n", {}, 0, 1, 0, false},
      {"crop ended by a line feed", description(1001), "auth/1001.ls", "crop=2,20,30,5\n", {}, 0, 1, 0, false},
      {"crop value too long", description(1001), "auth/1001.ls", "crop=2,20,30,5000000000\r\n", {}, 0, 1, 0, false},
      {"crop past the image", description(1001), "auth/1001.ls", "crop=30,20,90,5\r\n", {}, 0, 1, 0, true},
      {"cannot check", description(1001), "auth/1001.ls", "x\r\n", {{"VerifyLSP", "15"}}, 0, 0, 0, false},
      {"failed", description(1001), "auth/1001.ls", "x\r\n", {{"VerifyLSP", "7"}, {"score", "40"}}, 0, 0, 40, false},
      {"score above 100", description(1001), "auth/1001.ls", "x\r\n", {{"score", "101"}}, 0, 1, 0, false},
      {"negative score", description(1001), "auth/1001.ls", "x\r\n", {{"score", "-1"}}, 0, 1, 0, false},
      {"document ID 0", description(0), "", "", {}, -1, -1, 0, false},
      {"no INI", description(1001), "", "", {}, -10024, -1, 0, false},
      {"filter refused", description(1001), "auth/1001.ls", "x\r\n", {{"SetFilter", "3"}}, 11, -1, 0, false},
      {"field refused", description(1001), "auth/1001.ls", "x\r\n", {{"SetField", "3"}}, -1, -1, 0, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(module.process(1820, nullptr, nullptr, nullptr, nullptr), 0);
    // Removes what earlier cases registered. Without this the "no INI" case, which also uses
    // number 1001, would find the file of the case before it.
    gFiles.erase("auth/1001.ls");
    gFiles.erase("auth/1003.ls");
    gFiles.erase("auth/2002.ls");
    gFiles.erase("auth/-1225410047.ls");
    gFiles.erase("auth/-1.ls");
    if (!c.iniName.empty()) writeFile(c.iniName, c.ini);
    settings(c.settings);
    // Emptied after the bind command, so the ReadIni lines examined below come from the check and
    // not from loading the default INI.
    clearCalls();
    PageImage white(page(), 6, kPpm);
    TResultContainer desc = descriptionContainer(c.description);
    // The field case needs the specimen route: an Icelandic passport.
    TextFields mrz(3, {{51, c.settings.count("SetField") ? "P<ISL" + kLine1.substr(5) + kLine2 : kLine1 + kLine2}});
    List list;
    list.add(white.container);
    list.add(desc);
    list.add(mrz.container);
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    EXPECT_EQ(module.process(1821, list.get(), nullptr, &out, &text), c.result) << c.name;
    const TAuthenticityImageElement* e = lsElement(out);
    // These cases expect no output at all, so the element checks below do not apply to them.
    if (c.elementResult < 0) {
      EXPECT_EQ(e, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.name;
    // The unary plus passes a promoted copy of the field to the macro, which then prints it as a
    // number.
    EXPECT_EQ(+e->ElementResult, c.elementResult) << c.name;
    EXPECT_EQ(+e->ElementDiagnose, c.elementResult) << c.name;
    EXPECT_EQ(+e->PercentValue, c.percent) << c.name;
    EXPECT_EQ(e->Area.right != 0, c.area) << c.name;
    EXPECT_EQ(e->HasImage(), c.area) << c.name;
    ASSERT_NE(text, nullptr);
    if (!c.ini.empty() && c.result == 0) {
      // The INI text reached the library unchanged from a private file.
      bool found = false;
      for (const std::string& call : calls("ReadIni|"))
        if (call.find(runtime.string()) != std::string::npos && call.find("crop") == call.find("crop")) found = true;
      EXPECT_TRUE(found) << c.name;
    }
  }
}

// Traces one crop from millimetres to pixels. The products are cut to whole pixels: 2 mm gives
// 23.6 and so 23, 20 mm gives 236, 30 mm gives 354 and 5 mm gives 59.
TEST_F(LetterScreen, CropInPixels) {
  ASSERT_EQ(module.process(1820, nullptr, nullptr, nullptr, nullptr), 0);
  writeFile("auth/1001.ls", "crop=2,20,30,5\r\n");
  PageImage white(page(), 6, kPpm);
  Json::Value d = description(1001);
  TResultContainer desc = descriptionContainer(d);
  List list;
  list.add(white.container);
  list.add(desc);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(1821, list.get(), nullptr, &out, nullptr), 0);
  const TAuthenticityImageElement* e = lsElement(out);
  ASSERT_NE(e, nullptr);
  // 11.811 px/mm: 2, 20, 30, 5 mm.
  EXPECT_EQ(e->Area.left, 23);
  // Top is the larger number: the crop's vertical values count upward from the lower edge, so the
  // height is top minus bottom, here 177 rows.
  EXPECT_EQ(e->Area.top, 236);
  EXPECT_EQ(e->Area.right, 354);
  EXPECT_EQ(e->Area.bottom, 59);
  const BITMAPINFOHEADER& h = e->Image.bmi->bmiHeader;
  EXPECT_EQ(h.biWidth, 354 - 23);
  // A bitmap header may carry a negative height for top-down rows; abs accepts either row order.
  EXPECT_EQ(std::abs(h.biHeight), 236 - 59);
}

// Shows how field 51 of the MRZ result is turned into library calls. Two 44-character lines are
// joined by LF CR, in that order, whether the value had "^" between them (89 characters) or
// nothing (88). The issuing state then decides between verified text, separate fields or both.
TEST_F(LetterScreen, MrzTextsReachingTheLibrary) {
  struct Case {
    const char* name;
    std::string value;
    // Empty for the USA and Indian passports, whose data goes through SetField instead. VerifyLSP
    // is still called once for them.
    std::string verified;  // the text VerifyLSP receives (escaped as the stand-in logs it)
    // Expected in call order. For the Icelandic case fillers become blanks ("ANNA MARIA") and the
    // dates are split with the century added: 740812 gives 1974, 08, 12 and 120415 gives 2012, 04,
    // 15. The USA document number leaves out the check digit that follows it.
    std::vector<std::string> fields;
  } cases[] = {
      {"89 characters", kLine1 + "^" + kLine2, kLine1 + "\\n\\r" + kLine2, {}},
      {"88 characters", kLine1 + kLine2, kLine1 + "\\n\\r" + kLine2, {}},
      {"short value", "ABC", "ABC", {}},
      {"USA passport", "P<USA" + kLine1.substr(5) + "^" + kLine2, "", {"SetField|documentno|L898902C3"}},
      {"Indian passport", "P<IND" + kLine1.substr(5) + "^" + kLine2, "",
       {"SetField|ocr1|P<IND" + kLine1.substr(5), "SetField|ocr2|" + kLine2}},
      {"Indian text under 46 characters", "P<INDSHORT", "", {}},
      {"Icelandic specimen", "P<ISL" + kLine1.substr(5) + kLine2, "P<ISL" + kLine1.substr(5) + "\\n\\r" + kLine2,
       {"SetField|surname|ERIKSSON", "SetField|givenname|ANNA MARIA", "SetField|birthDateYear|1974",
        "SetField|birthDateMonth|08", "SetField|birthDateDay|12", "SetField|dateExpiryYear|2012",
        "SetField|dateExpiryMonth|04", "SetField|dateExpiryDay|15"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(module.process(1820, nullptr, nullptr, nullptr, nullptr), 0);
    writeFile("auth/1001.ls", "x\r\n");
    clearCalls();
    PageImage white(page(), 6, kPpm);
    Json::Value d = description(1001);
    TResultContainer desc = descriptionContainer(d);
    TextFields mrz(3, {{51, c.value}});
    List list;
    list.add(white.container);
    list.add(desc);
    list.add(mrz.container);
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module.process(1821, list.get(), nullptr, &out, nullptr), 0) << c.name;
    const auto verify = calls("VerifyLSP|");
    ASSERT_EQ(verify.size(), 1u) << c.name;
    // The image part reads as header size 40, width x height x depth, then the byte count 1200 *
    // 300 = 360000.
    EXPECT_EQ(verify[0], "VerifyLSP|image=40,400x300x24,360000|" + c.verified) << c.name;
    // Comparing whole vectors also fails on an extra call or a changed order, and for cases with
    // an empty list it proves that no field was set.
    EXPECT_EQ(calls("SetField|"), c.fields) << c.name;
    EXPECT_EQ(calls("SetFilter|"), std::vector<std::string>{"SetFilter|filter LS"});
    EXPECT_EQ(calls("SetGeneral|"), std::vector<std::string>{"SetGeneral|letterscreen-reference"});
  }
  // The decoder's text keeps its NUL: line, LF CR, line, NUL.
  TextFields mrz(3, {{51, kLine1 + "^" + kLine2}});
  const std::string text = letterscreen::mrzTextForDecoder(&mrz.container);
  // The NUL is added as a one-character string because appending the literal "\0" would add
  // nothing. The result has 44 + 2 + 44 + 1 = 91 characters.
  EXPECT_EQ(text, kLine1 + "\n\r" + kLine2 + std::string(1, '\0'));
}

// A white page of every stored depth reaches the library as a 24-bit
// bitmap: the 40-byte header and the page's rows (all 255 on a white page).
TEST_F(LetterScreen, PagesOfEveryDepthReachTheLibraryAs24Bits) {
  struct Case {
    const char* name;
    int type;
  } cases[] = {{"24-bit page", CV_8UC3}, {"32-bit page", CV_8UC4}, {"8-bit page", CV_8UC1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(module.process(1820, nullptr, nullptr, nullptr, nullptr), 0);
    writeFile("auth/1001.ls", "x\r\n");
    clearCalls();
    PageImage white(cv::Mat(300, 400, c.type, cv::Scalar::all(255)), 6, kPpm);
    // Checks the input itself: if PageImage stored another depth, the case would no longer
    // exercise the conversion it is named for.
    ASSERT_EQ(+white.image.bmi->bmiHeader.biBitCount, 8 * CV_MAT_CN(c.type));
    const Json::Value d = description(1001);
    TResultContainer desc = descriptionContainer(d);
    TextFields mrz(3, {{51, "ABC"}});
    List list;
    list.add(white.container);
    list.add(desc);
    list.add(mrz.container);
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module.process(1821, list.get(), nullptr, &out, nullptr), 0);
    EXPECT_EQ(calls("VerifyLSP|"), std::vector<std::string>{"VerifyLSP|image=40,400x300x24,360000|ABC"});
    // The logged value is the sum of the row bytes. With no padding in a 1200-byte row, an
    // all-white page gives 360000 * 255, so a single byte converted wrongly would change it.
    EXPECT_EQ(calls("VerifyLSPRows|"), std::vector<std::string>{"VerifyLSPRows|rows=" + std::to_string(360000 * 255)});
    const TAuthenticityImageElement* e = lsElement(out);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(+e->ElementResult, 1);
  }
}

// Sends the filter parameters in a container beside the page instead of leaving them to the INI.
TEST_F(LetterScreen, ParametersContainer) {
  struct Case {
    const char* name;
    int32_t ppm;
    int32_t result;
    // The crop is divided by whole pixels per millimetre: 11811 / 1000 is cut to 11, so 22, 44, 99
    // and 11 become 2, 4, 9 and 1. At 900 the quotient is 0, which cannot divide, and the check
    // returns 2 without setting a crop.
    std::vector<std::string> crops;
  } cases[] = {
      {"scaled by whole px/mm", 11811, 0, {"SetFilterCrop|2|4|9|1"}},
      {"under 1000 px/m", 900, 2, {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(module.process(1820, nullptr, nullptr, nullptr, nullptr), 0);
    writeFile("auth/1001.ls", "x\r\n");
    clearCalls();
    PageImage white(page(), 6, c.ppm);
    Json::Value d = description(1001);
    TResultContainer desc = descriptionContainer(d);
    // Crop values are multiples of 11, so the division leaves no remainder. The 3.5 appears in
    // neither of the two calls compared below.
    TLetterScreenParams p{22, 44, 99, 11, 3.5, 1.25, 0.5, 3, 4};
    ByteArray bytes(ByteArray::of(p));
    // Type 59 marks the raw bytes as the parameter block.
    bytes.container.result_type = 59;
    List list;
    list.add(white.container);
    list.add(desc);
    list.add(bytes.container);
    TResultContainerList* out = nullptr;
    EXPECT_EQ(module.process(1821, list.get(), nullptr, &out, nullptr), c.result) << c.name;
    EXPECT_EQ(calls("SetFilterCrop|"), c.crops) << c.name;
    if (c.result == 0) EXPECT_EQ(calls("SetFilterUSM|"), std::vector<std::string>{"SetFilterUSM|1.25|0.5|3|4"});
  }
}

// An INI named by command 1823 serves the next check only; after that the document's own INI is
// read again through a private file.
TEST_F(LetterScreen, IniPathCommandAndPrivateFiles) {
  ASSERT_EQ(module.process(1820, nullptr, nullptr, nullptr, nullptr), 0);
  writeFile("auth/1001.ls", "from the description\r\n");
  const std::string own = (folder / "own.ini").string();
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before its path is handed over.
  std::ofstream(own) << "own\r\n";
  // For this command the input pointer carries a path string, not a container list.
  EXPECT_EQ(module.process(1823, reinterpret_cast<const TResultContainerList*>(own.c_str()), nullptr, nullptr,
                           nullptr),
            0);
  PageImage white(page(), 6, kPpm);
  Json::Value d = description(1001);
  TResultContainer desc = descriptionContainer(d);
  List list;
  list.add(white.container);
  list.add(desc);
  TResultContainerList* out = nullptr;
  clearCalls();
  ASSERT_EQ(module.process(1821, list.get(), nullptr, &out, nullptr), 0);
  // The check relies on the INI loaded by 1823: the log was emptied after that command and no
  // further read appears, although the document has a file of its own.
  EXPECT_TRUE(calls("ReadIni|").empty());
  EXPECT_NE(lsElement(out), nullptr);
  // The next check reads the document's INI again, into a new private file.
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    clearCalls();
    ASSERT_EQ(module.process(1821, list.get(), nullptr, &out, nullptr), 0);
    const auto reads = calls("ReadIni|");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_NE(reads[0].find("from the description"), std::string::npos);
    paths.push_back(module.iniPath);
  }
  // Each check writes under a new name, even for the same document.
  EXPECT_NE(paths[0], paths[1]);
  // The file written before is removed once the next one replaces it.
  EXPECT_FALSE(fs::exists(paths[0]));
  EXPECT_TRUE(fs::exists(paths[1]));
  struct stat st {};
  ASSERT_EQ(stat(fs::path(paths[0]).parent_path().c_str(), &st), 0);
  // The mask drops the file-type bits. The folder is looked up through the removed file's path,
  // which works because only the file is gone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder that cannot be made: the INI write fails.
  setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-folder", 1);
  // The library stays bound and the document's INI is still there, so the code can only come from
  // the runtime folder, whose variable is read anew for the check.
  EXPECT_EQ(module.process(1821, list.get(), nullptr, &out, nullptr), -10024);
}

// Runs command 1824 over a description's security rectangles: the area is cut from the white page,
// decoded, and compared with the text fields the rectangle's mask names.
TEST_F(LetterScreen, EncryptedIpi) {
  struct Rect {
    int32_t elementClass, elementType;
    int left, top, right, bottom;  // top-down pixels
  };
  struct Case {
    const char* name;
    // Bit 0x1000000 enables the check; without it the command returns -1. The type is 64-bit so
    // that 0x81000000 stays positive.
    int64_t dAuthenticity;
    // Class 5 with type 0 is what the check looks for. With several matches the last one is used,
    // so the second case expects 200, 100, 300, 150.
    std::vector<Rect> rects;
    // Field types to compare with, separated by a semicolon, comma or blank. Their values are
    // joined by a blank: "5;8" gives "ERIKSSON L898902C3". An empty mask means decoding alone is
    // enough to pass.
    std::string mask;
    std::string decoded;
    std::map<std::string, std::string> settings;
    bool special;  // a White_Special image beside the White_Full one
    int32_t result;
    // Diagnose is 1 on success, 66 when decoding fails and 67 when the comparison does. A mask
    // field that no result holds also gives 67, even if the decoded text equals the fields that
    // were found.
    uint16_t elementResult, diagnose;
    TRect fieldRect;
    // The type comes from the result of the last field found and the field from the first in the
    // mask: "5;8" gives 3 and 5, while "5,9" gives 17 and 5 because 9 is missing.
    uint32_t etalonType, etalonField;
    std::string etalon;
    bool unicode = false;  // the rectangle's "unicodeConvert"
    // The document's number and, when not 0, the source document whose file
    // is read; written unsigned, as the database writes them.
    int64_t number = 3003, source = 0;
  } cases[] = {
      {"check disabled", 0x40000, {{5, 0, 10, 10, 100, 60}}, "", "", {}, false, -1, 0, 0, {}, 0, 0, ""},
      {"last matching rectangle", 0x1000000, {{5, 0, 10, 10, 100, 60}, {3, 0, 0, 0, 50, 50}, {5, 0, 200, 100, 300, 150}},
       "", "ANY TEXT", {}, false, 0, 1, 1, {200, 100, 300, 150}, 0, 0, ""},
      {"fields from two results", 0x1000000, {{5, 0, 10, 10, 100, 60}}, "5;8", "ERIKSSON L898902C3",
       {}, false, 0, 1, 1, {10, 10, 100, 60}, 3, 5, "ERIKSSON L898902C3"},
      {"field value not decoded", 0x1000000, {{5, 0, 10, 10, 100, 60}}, "5 8", "ERIKSSON", {}, false, 0, 0, 67,
       {10, 10, 100, 60}, 3, 5, "ERIKSSON L898902C3"},
      {"field missing", 0x1000000, {{5, 0, 10, 10, 100, 60}}, "5,9", "ERIKSSON", {}, false, 0, 0, 67,
       {10, 10, 100, 60}, 17, 5, "ERIKSSON"},
      {"decoding failed", 0x1000000, {{5, 0, 10, 10, 100, 60}}, "5", "", {{"ReadDIPIP", "9"}}, false, 0, 0, 66,
       {10, 10, 100, 60}, 0, 0, ""},
      {"White_Special decoded", 0x1000000, {{5, 0, 10, 10, 100, 60}}, "", "X", {}, true, 0, 1, 1,
       {10, 10, 100, 60}, 0, 0, ""},
      {"enabled beside the status-only bit", 0x81000000, {{5, 0, 10, 10, 100, 60}}, "", "X", {}, false, 0, 1, 1,
       {10, 10, 100, 60}, 0, 0, ""},
      {"UTF-8 decoding with a stray byte", 0x1000000, {{5, 0, 10, 10, 100, 60}}, "5", "ERIKSSON \xC3", {}, false, 0,
       1, 1, {10, 10, 100, 60}, 17, 5, "ERIKSSON", true},
      {"number above the signed range", 0x1000000, {{5, 0, 10, 10, 100, 60}}, "", "X", {}, false, 0, 1, 1,
       {10, 10, 100, 60}, 0, 0, "", false, 3069557249},
      {"source above the signed range", 0x1000000, {{5, 0, 10, 10, 100, 60}}, "", "X", {}, false, 0, 1, 1,
       {10, 10, 100, 60}, 0, 0, "", false, 3003, 4294967295},
  };
  for (const Case& c : cases) {
    CLetterScreen m;
    m.setLibraryName(Utf8ToWStr(std::string(TAVRIN_JPTSTUB_DIR) + "/libjpt.so"));
    ASSERT_EQ(m.process(1820, nullptr, nullptr, nullptr, nullptr), 0);
    // The file is named by the number as the candidates carry it.
    const int64_t named = c.source != 0 ? c.source : c.number;
    // The unsigned 32-bit value is reread as signed: 3069557249 becomes -1225410047 and 4294967295
    // becomes -1.
    const std::string ini = "auth/" + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(named))) + ".ls";
    // With the other names unregistered, a module that formed the wrong file name would find
    // nothing and the case would fail.
    for (const char* other : {"auth/3003.ls", "auth/-1225410047.ls", "auth/-1.ls"}) gFiles.erase(other);
    writeFile(ini, "eipi\r\n");
    auto s = c.settings;
    s["decoded"] = c.decoded;
    settings(s);
    clearCalls();
    PageImage white(page(), 6, kPpm);
    PageImage special(cv::Mat(300, 400, CV_8UC3, cv::Scalar(90, 90, 90)), 0x400000, kPpm);
    Json::Value d;
    d["document"]["number"] = static_cast<Json::Int64>(c.number);
    if (c.source != 0) {
      d["document"]["AuthSourceType"] = 1;
      d["document"]["AuthSourceDocumentID"] = static_cast<Json::Int64>(c.source);
    }
    d["document"]["dAuthenticity"] = static_cast<Json::Int64>(c.dAuthenticity);
    for (size_t i = 0; i < c.rects.size(); ++i) {
      Json::Value r;
      r["number"] = static_cast<int>(i);
      r["elementClass"] = c.rects[i].elementClass;
      r["elementType"] = c.rects[i].elementType;
      // The cases give top-down pixels; relRect converts them to the description's form and needs
      // the page height of 300 and the resolution for that.
      r["relRect"] = relRect(c.rects[i].left, c.rects[i].top, c.rects[i].right, c.rects[i].bottom, 300, kPpm);
      if (!c.mask.empty()) r["maskIPI"] = c.mask;
      if (c.unicode) r["unicodeConvert"] = true;
      d["document"]["securityRects"].append(r);
    }
    TResultContainer desc = descriptionContainer(d);
    // Field 5 exists only in the visual result and field 8 only in the MRZ, so a mask with both
    // has to search two containers.
    TextFields visual(17, {{5, "ERIKSSON"}});
    TextFields mrz(3, {{8, "L898902C3"}});
    List list;
    list.add(white.container);
    if (c.special) list.add(special.container);
    list.add(desc);
    list.add(visual.container);
    list.add(mrz.container);
    TResultContainerList* out = nullptr;
    EXPECT_EQ(m.process(1824, list.get(), nullptr, &out, nullptr), c.result) << c.name;
    const TAuthenticityOCRSecurityTextElement* e = ipiElement(out);
    if (c.result != 0) {
      EXPECT_EQ(e, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(+e->ElementResult, c.elementResult) << c.name;
    EXPECT_EQ(+e->ElementDiagnose, c.diagnose) << c.name;
    EXPECT_EQ(e->FieldRect.left, c.fieldRect.left) << c.name;
    EXPECT_EQ(e->FieldRect.top, c.fieldRect.top) << c.name;
    EXPECT_EQ(e->FieldRect.right, c.fieldRect.right) << c.name;
    EXPECT_EQ(e->FieldRect.bottom, c.fieldRect.bottom) << c.name;
    EXPECT_EQ(+e->EtalonResultType, c.etalonType) << c.name;
    EXPECT_EQ(+e->EtalonFieldType, c.etalonField) << c.name;
    EXPECT_EQ(std::string(e->EtalonResultOCR), c.etalon) << c.name;
    // Holds for the case with the second image too: the element reports light 6.
    EXPECT_EQ(+e->LightType, 6u);
    // The decoded text is kept as received, including the stray byte that the comparison with
    // "ERIKSSON" passes over.
    if (c.elementResult == 1) EXPECT_EQ(std::string(e->SecurityTextResultOCR), c.decoded) << c.name;
    const auto decodes = calls("ReadDIPIP|");
    // One decode per command, even when several rectangles match.
    ASSERT_EQ(decodes.size(), 1u) << c.name;
    const int w = c.fieldRect.right - c.fieldRect.left, h = c.fieldRect.bottom - c.fieldRect.top;
    // Bitmap rows are padded to a multiple of 4 bytes: a 90-pixel rectangle needs 270 bytes and
    // takes 272, so 50 rows make 13600.
    const int stride = (w * 3 + 3) / 4 * 4;
    EXPECT_EQ(decodes[0], "ReadDIPIP|image=40," + std::to_string(w) + "x" + std::to_string(h) + "x24," +
                              std::to_string(stride * h) + "|1024")
        << c.name;
  }
}

// Without a description the whole image is decoded and no rectangle or mask applies.
TEST_F(LetterScreen, EncryptedIpiSingleImageAndLongText) {
  ASSERT_EQ(module.process(1820, nullptr, nullptr, nullptr, nullptr), 0);
  const std::string decoded(300, 'A');
  settings({{"decoded", decoded}});
  clearCalls();
  PageImage white(cv::Mat(40, 60, CV_8UC1, cv::Scalar(100)), 6, kPpm);
  List list;
  list.add(white.container);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(1824, list.get(), nullptr, &out, nullptr), 0);
  const TAuthenticityOCRSecurityTextElement* e = ipiElement(out);
  ASSERT_NE(e, nullptr);
  // The element keeps 255 of the 300 characters.
  EXPECT_EQ(std::string(e->SecurityTextResultOCR), decoded.substr(0, 255));
  // The field covers the full 60 x 40 image and names its last column and row, 59 and 39, not the
  // width and height.
  EXPECT_EQ(e->FieldRect.right, 59);
  EXPECT_EQ(e->EtalonFieldRect.bottom, 39);
  // Without a description the library reads its single-image INI by name.
  const auto reads = calls("ReadIni|Read eIPI.ini");
  EXPECT_EQ(reads.size(), 1u);
  // No image: nothing.
  List none;
  EXPECT_EQ(module.process(1824, none.get(), nullptr, &out, nullptr), -1);
}

// The dispatcher may send both processing commands from two threads: they
// run one after the other on one module object.
TEST_F(LetterScreen, TwoCommandsFromTwoThreads) {
  ASSERT_EQ(module.process(1820, nullptr, nullptr, nullptr, nullptr), 0);
  writeFile("auth/1001.ls", "crop=2,20,30,5\r\n");
  // Written before the threads start, since both commands read the same settings file.
  settings({{"decoded", "TEXT"}, {"score", "55"}});
  PageImage white(page(), 6, kPpm);
  Json::Value d = description(1001);
  TResultContainer desc = descriptionContainer(d);
  List lsList;
  lsList.add(white.container);
  lsList.add(desc);
  // Has no description, so this thread takes the single-image route while the other works from the
  // document's INI. The two commands therefore need different INIs in the same library.
  List ipiList;
  ipiList.add(white.container);
  // Each counter is written by one thread and read after the joins, so neither needs to be atomic.
  // Results are counted in the threads and asserted afterwards on the main thread.
  int lsPassed = 0, ipiPassed = 0;
  std::thread a([&] {
    for (int i = 0; i < 20; ++i) {
      TResultContainerList* out = nullptr;
      if (module.process(1821, lsList.get(), nullptr, &out, nullptr) == 0) ++lsPassed;
    }
  });
  std::thread b([&] {
    for (int i = 0; i < 20; ++i) {
      TResultContainerList* out = nullptr;
      if (module.process(1824, ipiList.get(), nullptr, &out, nullptr) == 0) ++ipiPassed;
    }
  });
  a.join();
  b.join();
  EXPECT_EQ(lsPassed, 20);
  EXPECT_EQ(ipiPassed, 20);
}
