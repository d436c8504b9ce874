// Field-sample export, fields info and zone erasing.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "common/LogCapture.h"
#include "common/files/FilesystemUtils.h"

#include "imseg/FacadeDNNOCR.h"
#include "imseg/FieldProcessing.h"
#include "imseg/SampleExport.h"
#include "imseg/ZoneErasing.h"
#include "results/result_container.h"

using imseg::Field;

namespace {

namespace fs = std::filesystem;

// Holds the path text and the one-entry result list that carries it to the exporter, so the whole
// chain lives as long as the object. The buffer points into text and List points at container; a
// copied or moved object would still point into its source, so build one in place and pass its
// list by address.
struct SampleList {
  explicit SampleList(const std::string& path) : text(path) {
    container.result_type = 71;
    container.buffer = reinterpret_cast<uint8_t*>(text.data());
    // The length counts the terminating zero that std::string keeps behind its characters: the
    // name "a/b/c/d" has 7 characters and gives 8.
    container.buf_length = static_cast<uint32_t>(text.size() + 1);
    list.Count = 1;
    list.List = &container;
  }
  std::string text;
  TResultContainer container{};
  TResultContainerList list{};
};

TDocFieldDesc fieldDescription(uint16_t type, uint16_t lcid, const char* name) {
  TDocFieldDesc d{};
  d.wFieldType = type;
  d.wLCID = lcid;
  // At most size - 1 characters are copied, so the last byte keeps the zero set by d{}. A longer
  // name is cut but still terminated.
  std::strncpy(d.m_pName, name, sizeof(d.m_pName) - 1);
  std::strncpy(d.m_Mask, "{A}", sizeof(d.m_Mask) - 1);
  return d;
}

// The stream operator of jsoncpp throws on input it cannot parse, so a missing or broken file ends
// the calling test with an exception instead of passing on an empty value.
Json::Value readExportJson(const fs::path& path) {
  std::ifstream in(path);
  Json::Value v;
  in >> v;
  return v;
}

// The samples go below the private debug root of the user's local data
// folder, which the test points into a scratch folder of its own.
class SampleExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. The remove_all after it
    // clears what an earlier run with the same id may have left behind.
    base = fs::temp_directory_path() / ("imseg_samples_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "data");
    const char* kept = std::getenv("XDG_DATA_HOME");
    // An unset variable and an empty one are different states, so the flag is kept beside the
    // text. The text is copied into a string because the setenv below may invalidate the pointer
    // from getenv.
    hadHome = kept != nullptr;
    keptHome = kept != nullptr ? kept : "";
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    // Only the data folder exists at this point. The tests that need the root or the sample folder
    // beforehand create it themselves; in the others the export has to make the whole chain.
    root = base / "data" / "Tavrin" / "Logs";
    folder = root / name;
    document.m_DocID = 42;
  }
  void TearDown() override {
    if (hadHome)
      ::setenv("XDG_DATA_HOME", keptHome.c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(base);
  }
  // Every path below the scratch folder (links not followed), relative to it.
  std::set<std::string> listing() const {
    // lexically_relative works on the path text alone. fs::relative would resolve links first and
    // list a link under the name of its target.
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(base))
      paths.insert(entry.path().lexically_relative(base).generic_string());
    return paths;
  }
  // The last three parts become country, document and sample in the reference file, here "b", "c"
  // and "d".
  const std::string name = "a/b/c/d";
  fs::path base, root, folder;
  bool hadHome = false;
  std::string keptHome;
  TDocInfo document{};
  // The Mat constructor takes rows before columns, so this is an even grey image 40 pixels wide
  // and 20 high.
  cv::Mat image = cv::Mat(20, 40, CV_8UC1, cv::Scalar(200));
};

// Follows one export into an empty root. The image file is named by field type and language id, 2
// and 1033, and the entry refers to it relative to the sample folder. The height in the entry is
// the 30 passed in, not the 20 rows of the image.
TEST_F(SampleExportTest, WritesTheFieldAndItsReferenceEntry) {
  SampleList list(name);
  const TDocFieldDesc surname = fieldDescription(2, 1033, "Surname");
  ASSERT_EQ(imseg::exportFieldSample(&list.list, image, document, surname, 30), imseg::kSampleWritten);
  EXPECT_TRUE(fs::exists(folder / "fields" / "2-1033.jpg"));
  const Json::Value ref = readExportJson(folder / "reference.json");
  EXPECT_EQ(ref["info"]["country"].asString(), "b");
  EXPECT_EQ(ref["info"]["document"].asString(), "c");
  EXPECT_EQ(ref["info"]["sample"].asString(), "d");
  EXPECT_EQ(ref["info"]["docID"].asInt(), 42);
  ASSERT_EQ(ref["data"].size(), 1u);
  EXPECT_EQ(ref["data"][0]["fileName"].asString(), "fields/2-1033.jpg");
  EXPECT_EQ(ref["data"][0]["fname"].asString(), "Surname");
  EXPECT_EQ(ref["data"][0]["height"].asInt(), 30);
}

// The third export has the numbers of the first, so it overwrites entry 0: the list stays at two
// entries in the order 2, 3, and only the height moves from 30 to 31.
TEST_F(SampleExportTest, ALaterExportOfTheSameFieldReplacesItsEntryInPlace) {
  SampleList list(name);
  imseg::exportFieldSample(&list.list, image, document, fieldDescription(2, 1033, "Surname"), 30);
  imseg::exportFieldSample(&list.list, image, document, fieldDescription(3, 1033, "Given"), 30);
  imseg::exportFieldSample(&list.list, image, document, fieldDescription(2, 1033, "Surname"), 31);
  const Json::Value ref = readExportJson(folder / "reference.json");
  ASSERT_EQ(ref["data"].size(), 2u);
  EXPECT_EQ(ref["data"][0]["ftype"].asInt(), 2);
  EXPECT_EQ(ref["data"][0]["height"].asInt(), 31);
  EXPECT_EQ(ref["data"][1]["ftype"].asInt(), 3);
}

// The sample path is a relative name below the private root. A name that
// leaves the root, goes through a link, or reaches something that is not a
// folder of the user's alone is refused with one error line and writes
// nothing; a fine name makes owner-only folders below the root and writes
// owner-only files into them.
TEST_F(SampleExportTest, OnlyRelativeNamesBelowThePrivateRootAreWritten) {
  const TDocFieldDesc d = fieldDescription(2, 1033, "Surname");
  // Without a result list there is no path to judge, which has a result of its own, distinct from
  // a refused name.
  EXPECT_EQ(imseg::exportFieldSample(nullptr, image, document, d, 30), imseg::kNoSamplePath);

  // The target of the links below, with mode 0755 and a file named like the one an export writes.
  // Its mode and content are compared at the end, so an export that followed a link and changed
  // either would show.
  const fs::path outside = base / "outside";
  fs::create_directories(outside);
  fs::permissions(outside, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);  // a world-readable folder
  { std::ofstream(outside / "reference.json") << "theirs"; }
  fs::create_directories(root);
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(outside, root / "folderlink");
  // Here the sample folder itself is real and only the fields folder in it is a link. A check that
  // stops at the sample folder would miss this case.
  fs::create_directories(root / "linked");
  fs::create_directory_symlink(outside, root / "linked" / "fields");
  { std::ofstream(root / "file") << "x"; }
  fs::create_directories(root / "foreign");
  // Only a privileged process can give a folder to another user. For other users a group-writable
  // folder takes its place, which is not the user's alone either.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((root / "foreign").c_str(), 65534, 65534), 0);
  } else {
    fs::permissions(root / "foreign", fs::perms::group_write, fs::perm_options::add);
  }

  // Written relative to the scratch folder, the form listing() returns, so the expected and found
  // paths compare as plain strings.
  const std::string made = "data/Tavrin/Logs/DEU/Passport/s1";
  const struct {
    const char* what;
    std::string name;
    int32_t result;
    std::set<std::string> added;  // below the scratch folder
  } cases[] = {
      {"an absolute folder outside", outside.string(), imseg::kSampleRefused, {}},
      {"an absolute folder below the root", (root / "abs").string(), imseg::kSampleRefused, {}},
      {"a climbing name", "../../../outside", imseg::kSampleRefused, {}},
      {"a name with a parent step that stays below", "a/../e", imseg::kSampleRefused, {}},
      {"a link to a folder outside", "folderlink", imseg::kSampleRefused, {}},
      {"a folder below a link", "folderlink/s1", imseg::kSampleRefused, {}},
      {"a sample whose fields folder is a link", "linked", imseg::kSampleRefused, {}},
      {"a file where the folder goes", "file", imseg::kSampleRefused, {}},
      {"a folder of another user", "foreign", imseg::kSampleRefused, {}},
      {"a fine name",
       "DEU/Passport/s1/",
       imseg::kSampleWritten,
       {"data/Tavrin/Logs/DEU", "data/Tavrin/Logs/DEU/Passport", made, made + "/fields",
        made + "/fields/2-1033.jpg", made + "/reference.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken for each case, so the folders and links prepared above, and anything an earlier case
    // made, do not count as added.
    const std::set<std::string> before = listing();
    SampleList list(c.name);
    tavrin_test::LogCapture log;
    EXPECT_EQ(imseg::exportFieldSample(&list.list, image, document, d, 30), c.result);
    size_t errors = 0;
    // The comparison gives a bool, which adds 1 for an error line and 0 for a line of another
    // level.
    for (const auto& line : log.take()) errors += line.level == common::log::level::Error;
    EXPECT_EQ(errors, c.result == imseg::kSampleRefused ? 1u : 0u);
    std::set<std::string> added;
    for (const std::string& path : listing())
      if (before.count(path) == 0) added.insert(path);
    // Comparing whole sets catches missing and surplus paths alike: a refused name that leaves
    // even one empty folder behind fails here. A file overwritten in place adds no path, which is
    // why the outside file is read again at the end.
    EXPECT_EQ(added, c.added);
    for (const std::string& path : added) {
      struct stat st {};
      // lstat describes the entry itself. stat would follow a link and report its target, so a
      // link could pass as a folder or a file.
      ASSERT_EQ(::lstat((base / path).c_str(), &st), 0) << path;
      EXPECT_EQ(st.st_mode & 0777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << path;
      EXPECT_TRUE(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) << path;
    }
  }
  // canonical resolves links, so three steps up from s1 reach the real root only if no folder on
  // the way leads elsewhere.
  const fs::path sample = fs::canonical(root / "DEU" / "Passport" / "s1");
  EXPECT_EQ(sample.parent_path().parent_path().parent_path(), fs::canonical(root));
  // Only the size is compared, because JPEG is lossy and the grey values need not come back
  // exactly.
  EXPECT_EQ(cv::imread((sample / "fields" / "2-1033.jpg").string(), cv::IMREAD_GRAYSCALE).size(), image.size());
  const Json::Value ref = readExportJson(sample / "reference.json");
  EXPECT_EQ(ref["info"]["country"].asString(), "DEU");
  EXPECT_EQ(ref["info"]["document"].asString(), "Passport");
  // The name was given as "DEU/Passport/s1/"; its trailing slash must not turn the sample into an
  // empty part.
  EXPECT_EQ(ref["info"]["sample"].asString(), "s1");

  std::ifstream in(outside / "reference.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
  struct stat st {};
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// An empty matrix has nothing to encode. The name itself is fine, so the result is a write error
// and not a refusal.
TEST_F(SampleExportTest, AFieldImageThatCannotBeWrittenIsReported) {
  SampleList list(name);
  EXPECT_EQ(imseg::exportFieldSample(&list.list, cv::Mat(), document, fieldDescription(2, 1033, "S"), 30),
            imseg::kSampleWriteError);
  EXPECT_FALSE(fs::exists(folder / "fields" / "2-1033.jpg"));
}

TEST_F(SampleExportTest, AnUnreadableReferenceIsKeptAside) {
  fs::create_directories(folder);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the export reads it.
  std::ofstream(folder / "reference.json") << "{ not json";
  SampleList list(name);
  ASSERT_EQ(imseg::exportFieldSample(&list.list, image, document, fieldDescription(2, 1033, "S"), 30),
            imseg::kSampleWritten);
  std::ifstream kept(folder / "reference.json.bad");
  std::stringstream text;
  text << kept.rdbuf();
  EXPECT_EQ(text.str(), "{ not json");
  // The new reference starts empty and holds just this export's entry; the old text survives only
  // under the .bad name.
  EXPECT_EQ(readExportJson(folder / "reference.json")["data"].size(), 1u);
}

TEST_F(SampleExportTest, ReferenceEntriesOfAnotherShapeAreSkipped) {
  // Elements that cannot be compared stay as they are; the export appends.
  for (const char* element : {"5", R"({"ftype": -1, "lcid": 1033})", R"({"ftype": "2", "lcid": 1033})"}) {
    SCOPED_TRACE(element);
    // Each round starts from a fresh root, otherwise the entries written in the round before would
    // change the count below.
    fs::remove_all(root);
    fs::create_directories(folder);
    std::ofstream(folder / "reference.json") << R"({"data": [)" << element << "]}";
    SampleList list(name);
    ASSERT_EQ(imseg::exportFieldSample(&list.list, image, document, fieldDescription(2, 1033, "S"), 30),
              imseg::kSampleWritten);
    const Json::Value ref = readExportJson(folder / "reference.json");
    ASSERT_EQ(ref["data"].size(), 2u);
    // The odd element keeps index 0 and the new entry follows it. The string "2" must not count as
    // a match for type 2, or the entry would be replaced and the size would stay at 1.
    EXPECT_EQ(ref["data"][1]["ftype"].asInt(), 2);
    EXPECT_FALSE(fs::exists(folder / "reference.json.bad"));
  }
}

// The description keeps the bits of document numbers above the signed
// range; every sample file names the document by its number as the
// database gives it.
TEST_F(SampleExportTest, DocumentNumbersAreWrittenUnsigned) {
  // The original field images go to the library's temporary folder,
  // pointed into the scratch folder here.
  const fs::path temp = base / "temp";
  FilesystemUtils::EnsureDir(temp.string());
  fs::create_directories(temp);
  // Stops the test if the temporary folder was not redirected; the code below lists that folder
  // and removes files from it.
  ASSERT_EQ(fs::path(GetTempFolderPath()), temp);
  auto jsonFiles = [&temp]() {
    std::set<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temp))
      if (entry.path().extension() == ".json") found.insert(entry.path());
    return found;
  };
  const TDocFieldDesc d = fieldDescription(2, 1033, "Surname");
  // The values sit on both sides of the signed limit. 2147483647 still fits int32_t, while
  // 2147483648 is stored as -2147483648 and 4294967295 as -1; written as signed numbers these
  // would fail isUInt below.
  for (const uint32_t number : {42u, 2147483647u, 2147483648u, 3069557249u, 4294967295u}) {
    SCOPED_TRACE(number);
    document.m_DocID = static_cast<int32_t>(number);
    fs::remove_all(root);
    SampleList list(name);
    ASSERT_EQ(imseg::exportFieldSample(&list.list, image, document, d, 30), imseg::kSampleWritten);
    const Json::Value docID = readExportJson(folder / "reference.json")["info"]["docID"];
    ASSERT_TRUE(docID.isUInt()) << docID;
    EXPECT_EQ(docID.asUInt(), number);

    // The test does not know the name the export chooses, so it finds the new file by comparing
    // the folder before and after the call.
    const std::set<fs::path> before = jsonFiles();
    imseg::exportOriginalFieldImage(image, document, d, Field{});
    std::vector<fs::path> written;
    for (const fs::path& path : jsonFiles())
      if (before.count(path) == 0) written.push_back(path);
    ASSERT_EQ(written.size(), 1u);
    const Json::Value original = readExportJson(written[0])["info"]["docID"];
    fs::remove(written[0]);
    fs::remove(fs::path(written[0]).replace_extension(".jpg"));
    ASSERT_TRUE(original.isUInt()) << original;
    EXPECT_EQ(original.asUInt(), number);

    // The key is spelled docId here and docID in the two files above. Keys are case-sensitive, and
    // the wrong spelling would give a null value.
    const Json::Value info = imseg::fieldSampleInfo(name, d, 7, static_cast<int32_t>(number))["docId"];
    ASSERT_TRUE(info.isUInt()) << info;
    EXPECT_EQ(info.asUInt(), number);
  }
}

TEST(FieldsInfo, NumbersAreTheDescriptionNumbers) {
  // Two fields whose descriptions are numbered 7 and 12 (their indexes are
  // 0 and 1), each with one required mask element.
  TDocFieldDesc descriptions[2] = {fieldDescription(2, 1033, "a"), fieldDescription(3, 1033, "b")};
  descriptions[0].docID = 7;
  descriptions[1].docID = 12;
  imseg::Layer layer;
  for (TDocFieldDesc& d : descriptions) {
    layer.fields.emplace_back();
    Field& field = layer.fields.back();
    // The field only points at its description, so the array is declared before the layer and
    // outlives it.
    field.description = &d;
    imseg::MaskElement element;
    element.fieldType = d.wFieldType;
    element.lcids = {d.wLCID};
    field.variants.emplace_back();
    field.variants.back().elements.push_back(element);
  }
  Json::Value object(Json::objectValue);
  imseg::appendFieldsInfo(layer, object);
  std::map<int, int> numberByType;
  for (const Json::Value& e : object["fieldsInfo"]) numberByType[e["type"].asInt()] = e["number"].asInt();
  // Array indexes in place of the description numbers would give 0 and 1 here. Comparing the whole
  // map also fails on a missing or an extra type.
  EXPECT_EQ(numberByType, (std::map<int, int>{{2, 7}, {3, 12}}));
}

TEST(FieldsInfo, KeysLayersByFontLayerOrIndex) {
  TDocFieldDesc fields[3] = {fieldDescription(2, 1033, "a"), fieldDescription(3, 1033, "b"),
                             fieldDescription(4, 1049, "c")};
  for (auto& f : fields) f.status = 1;
  fields[2].m_Font.m_Type = 1;  // not a text field
  TDocInfo document{};
  document.m_nFields = 3;
  // The document points at the local array, which therefore has to stay in scope until
  // buildFieldsInfo returns.
  document.m_pFields = fields;
  std::string text;
  imseg::buildFieldsInfo(document, text);
  Json::Value v;
  std::istringstream(text) >> v;
  // The text has to be a single line, without even a newline at its end.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  ASSERT_TRUE(v["fieldsInfo"].isArray());
  for (const Json::Value& e : v["fieldsInfo"]) EXPECT_NE(e["type"].asInt(), 4);
}

TEST(ZoneErasing, BrightensDarkPixelsOnlyAndSkipsZonesOutsideTheRegion) {
  cv::Mat image(20, 20, CV_8UC1, cv::Scalar(200));
  image(cv::Rect(5, 5, 4, 4)).setTo(cv::Scalar(10));
  // at() takes row before column, so this bright pixel is at x 12, y 6, outside the dark square
  // but inside the zone used below.
  image.at<uint8_t>(6, 12) = 250;
  cv::Mat before = image.clone();
  EXPECT_EQ(imseg::eraseRegions(image, cv::Rect(100, 100, 20, 20), {cv::Rect(0, 0, 5, 5)}, 90), 0);
  EXPECT_EQ(cv::countNonZero(image != before), 0);  // no zone met: not even turned
  // Zones share the coordinates of the region. With its corner at (100, 100), the zone at (104,
  // 104) covers the image from (4, 4) to (13, 13), which takes in both the dark square and the
  // bright pixel.
  ASSERT_EQ(imseg::eraseRegions(image, cv::Rect(100, 100, 20, 20), {cv::Rect(104, 104, 10, 10)}, 0), 0);
  EXPECT_GT(image.at<uint8_t>(6, 6), 150);
  EXPECT_GE(image.at<uint8_t>(6, 12), 200);
  cv::Mat empty;
  // An empty image has its own result, 1, even when there are no zones to erase.
  EXPECT_EQ(imseg::eraseRegions(empty, cv::Rect(0, 0, 1, 1), {}, 0), 1);
}

TEST(ZoneErasing, ScalesZonesAndTurnsByTheOrientation) {
  // Halves are cut, not rounded: 3, 5, 7 and 9 times 0.5 give 1.5, 2.5, 3.5 and 4.5, which become
  // 1, 2, 3 and 4.
  EXPECT_EQ(imseg::scaleRects({cv::Rect(3, 5, 7, 9)}, 0.5f), (std::vector<cv::Rect>{cv::Rect(1, 2, 3, 4)}));
  EXPECT_EQ(imseg::rectPlusOne(cv::Rect(1, 2, 3, 4)), cv::Rect(2, 3, 4, 5));
  // A textured field of 40 x 12 pixels with an ink dot in each corner. The
  // zone (0, 0, 2, 2) is the top-left corner of the image as turned by the
  // orientation: its bottom-left corner after a quarter turn clockwise, its
  // bottom-right after a half turn, its top-right after a quarter turn
  // counter-clockwise. Only that dot is erased; the images come back in
  // their own size, untouched farther from it than the blur reaches.
  const cv::Size size(40, 12);
  const cv::Point topLeft(0, 0), bottomLeft(0, 11), bottomRight(39, 11), topRight(39, 0);
  struct Case {
    float orientation;
    cv::Point erased;
  };
  // The table fits adding one degree, dividing by 90 and dropping the fraction toward zero. So 88
  // gives 0, 89 gives 1 and 179 gives 2, while -180 gives -1, the same turn as 269. Rounding
  // negative angles down instead would change the result for -100, -180, -190, -280 and -370.
  const Case cases[] = {
      {0.0f, topLeft},      {88.0f, topLeft},       {89.0f, bottomLeft},   {179.0f, bottomRight},
      {269.0f, topRight},   {359.0f, topLeft},      {449.0f, bottomLeft},  {-91.0f, topRight},
      {-100.0f, topRight},  {-180.0f, topRight},    {-190.0f, bottomRight}, {-271.0f, bottomLeft},
      {-280.0f, bottomLeft}, {-370.0f, topLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    TDocFieldDesc d{};
    d.m_ProcParams.Orientation = c.orientation;
    Field field;
    field.description = &d;
    // The region is square, so both the 40 x 12 image and its turned 12 x 40 form fit inside it.
    field.info.scaledRect = cv::Rect(0, 0, 40, 40);
    cv::Mat original(size, CV_8UC1);
    // The pattern runs from 150 to 239 and differs between neighbours, so an image that comes back
    // shifted or turned fails the pixel comparison.
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) original.at<uint8_t>(y, x) = static_cast<uint8_t>(150 + (7 * x + 13 * y) % 90);
    for (const cv::Point& p : {topLeft, bottomLeft, bottomRight, topRight}) original.at<uint8_t>(p) = 0;
    // Assigning a cv::Mat shares its pixels. Each image needs a clone, or erasing one would also
    // change the others and the original used for comparison.
    for (cv::Mat& m : field.info.images) m = original.clone();
    imseg::eraseZonesOnField({cv::Rect(0, 0, 2, 2)}, 1.0f, field);
    for (const cv::Mat& m : field.info.images) {
      ASSERT_EQ(m.size(), size);
      ASSERT_EQ(m.type(), original.type());
      EXPECT_GT(m.at<uint8_t>(c.erased), 100);
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          // The other three dots are at least 11 rows or 39 columns away, so they always belong to
          // the part that must stay unchanged.
          if (std::abs(x - c.erased.x) > 5 || std::abs(y - c.erased.y) > 5) {
            ASSERT_EQ(m.at<uint8_t>(y, x), original.at<uint8_t>(y, x)) << "at " << x << ", " << y;
          }
        }
      }
    }
  }
}

TEST(ZoneErasing, AnAngleThatIsNoQuarterTurnLeavesTheImage) {
  cv::Mat image(12, 40, CV_8UC1, cv::Scalar(200));
  image.at<uint8_t>(1, 1) = 0;
  const cv::Mat before = image.clone();
  // The zone meets the region and covers the dark pixel, so only the angle of 45 can be the reason
  // for the -1.
  EXPECT_EQ(imseg::eraseRegions(image, cv::Rect(0, 0, 40, 40), {cv::Rect(0, 0, 5, 5)}, 45), -1);
  // The sizes are checked first, because comparing matrices of different sizes throws.
  ASSERT_EQ(image.size(), before.size());
  EXPECT_EQ(cv::countNonZero(image != before), 0);
}

}  // namespace
