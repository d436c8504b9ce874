// The document-liveness check: the two networks on the stand-in archives of
// tests/data/nn/liveness and, trained, on held-out renders of
// tests/data/docliveness, the Exif software lists, the screen-band test on
// uncropped pages and the pasted-barcode test.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/LightFixture.h"
#include "authenticity/checks/docliveness/CDocLiveness.h"
#include "common/files/FilePathCallback.h"
#include "common/resources/ResourceStore.h"
#include "imaging/ImageMetadata.h"
#include "imseg/JsonVectors.h"
#include "results/records/barcode_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"

using namespace lighttest;
using common::container::RclHolder;

namespace {

constexpr int32_t kPpm = 11811;
std::string gVariant = "grey";
std::string gLiveData;

// Answers the library's file lookups. The network file comes from the shipped data directory for
// the variant "trained" and otherwise from the variant's own folder, so "grey" gives
// nn/liveness/grey/auth/DNN_docLiveness.dat under the test data. The list file is whatever Files
// was given, and any other name gets an empty path.
void answerFiles(const char* name, char* answer) {
  std::string path;
  const std::string file(name);
  if (file == "auth/DNN_docLiveness.dat" && gVariant == "trained")
    path = std::string(TAVRIN_DATA_DIR) + "/" + file;
  else if (file == "auth/DNN_docLiveness.dat")
    path = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/liveness/" + gVariant + "/" + file;
  else if (file == "auth/dlData.dat")
    path = gLiveData;
  // std::string::copy writes no terminator, so the next line adds one. The copy stops one byte
  // short of the buffer size, which leaves room for that zero even when the path is cut.
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// Holds the lookup hook in place for one scope. Declare it before the networks or module under
// test, so that the hook is there when they load and is removed only after they are destroyed. Do
// not nest two of them: the inner destructor clears the hook, and the outer one would go on
// without it.
struct Files {
  explicit Files(const std::string& variant, const std::string& liveData = std::string(TAVRIN_DATA_DIR) +
                                                                           "/auth/dlData.dat") {
    // Both globals are set before the hook is installed, so a lookup through it cannot see the
    // variant of an earlier test.
    gVariant = variant;
    gLiveData = liveData;
    SetFilePathFunction(&answerFiles);
  }
  ~Files() { SetFilePathFunction(nullptr); }
};

cv::Mat grey(int value, cv::Size size = cv::Size(64, 48)) { return cv::Mat(size, CV_8UC3, cv::Scalar::all(value)); }

// A textured page: paper noise and a few printed lines.
cv::Mat paper(cv::Size size, uint32_t seed) {
  // The fixed seed gives the same page on every run. The channel means differ, so paper is not
  // pure grey, which the barcode test relies on for its printed row.
  cv::Mat m(size, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::NORMAL, cv::Scalar(190, 185, 175), cv::Scalar(14, 14, 14));
  // Lines start at row 20 and repeat every 25 rows, with a 30-pixel margin at the sides. A page
  // 240 rows high gets eight of them, at rows 20 to 195; one 48 rows high gets a single short line
  // at row 20.
  for (int y = 20; y < size.height - 20; y += 25)
    cv::line(m, cv::Point(30, y), cv::Point(size.width - 30, y), cv::Scalar(60, 60, 70), 2);
  return m;
}

// Returns the i-th finding of the liveness check, or null when the list has no such check or the
// check has too few findings. Tests use null to mean "nothing was found". The pointer leads into
// the given list and must not be used after that list is gone.
const TAuthenticityImageElement* element(const TResultContainerList* out, size_t i = 0) {
  const TAuthenticityCheckResult* check = findCheck(out, DocLiveness::kLivenessCheck);
  if (!check || static_cast<size_t>(check->Count) <= i) return nullptr;
  return static_cast<const TAuthenticityImageElement*>(check->List[i]);
}

// Exif metadata as the check receives it: JSON text in a container. The container points into this
// object's own string, so the object must outlive the list that holds the container and must not
// be copied or moved. The wrappers below have the same rule.
struct Exif {
  explicit Exif(std::string text) : json(std::move(text)) {
    container.result_type = 114;
    // The length counts the terminating zero as well, which std::string keeps right after its
    // text.
    container.buf_length = static_cast<uint32_t>(json.size() + 1);
    container.buffer = reinterpret_cast<uint8_t*>(json.data());
  }
  // Builds the nested path Exif, Image, Software, value. The JSON writer does the escaping, so
  // names with quotes or backslashes stay valid.
  static std::string software(const std::string& name) {
    Json::Value v;
    v["Exif"]["Image"]["Software"]["value"] = name;
    return Json::writeString(Json::StreamWriterBuilder(), v);
  }
  std::string json;
  TResultContainer container{};
};

// A recognised document type reduced to its ID; the remaining fields stay zero. The ID decides
// which of the two networks the module uses.
struct Candidate {
  explicit Candidate(int32_t id) {
    candidate.ID = id;
    container.result_type = 9;
    container.buf_length = sizeof candidate;
    container.buffer = reinterpret_cast<uint8_t*>(&candidate);
  }
  TOneCandidate candidate{};
  TResultContainer container{};
};

struct Device {
  explicit Device(int32_t type) : value(type) {
    container.result_type = 82;
    container.buf_length = sizeof value;
    container.buffer = reinterpret_cast<uint8_t*>(&value);
  }
  int32_t value;
  TResultContainer container{};
};

// Processing parameters as a container. Unlike Exif, the buffer holds the address of a parsed
// Json::Value and not text, so the length is the size of that object and says nothing about the
// amount of JSON.
struct Params {
  explicit Params(const std::string& text) {
    Json::CharReaderBuilder b;
    std::istringstream in(text);
    Json::parseFromStream(b, in, &value, nullptr);
    container.result_type = 51;
    container.buf_length = sizeof(Json::Value);
    container.buffer = reinterpret_cast<uint8_t*>(&value);
  }
  Json::Value value;
  TResultContainer container{};
};

// Barcode fields with their detected rectangles (top-down, as the reader
// reports them).
struct Barcodes {
  Barcodes(const std::vector<cv::Rect>& rects, int imageRows, int32_t type = 3) {
    for (const cv::Rect& r : rects) {
      TDocBarCodeField f{};
      f.bcType_DETECT = type;
      // Top-down edges; the check turns them to stored rows itself.
      (void)imageRows;
      // The edges are left, top, right and bottom, with right and bottom one past the last pixel:
      // a rectangle at 100, 60 of size 160 by 60 becomes 100, 60, 260, 120.
      f.bcROI_DETECT = TRect{r.x, r.y, r.x + r.width, r.y + r.height};
      fields.push_back(f);
    }
    // The array pointer is taken only after the loop, because push_back may move the fields to new
    // memory while the vector grows.
    info.nFields = static_cast<uint32_t>(fields.size());
    info.pArrayFields = fields.data();
    container.result_type = 5;
    container.buf_length = sizeof info;
    container.buffer = reinterpret_cast<uint8_t*>(&info);
  }
  std::vector<TDocBarCodeField> fields;
  TDocBarCodeInfo info{};
  TResultContainer container{};
};

// Bars on a light ground: pure white and black when drawn digitally, paper
// and ink colours when printed.
void drawBarcode(cv::Mat& page, const cv::Rect& r, bool digital = true) {
  // The rectangle must lie inside the page, since OpenCV throws on a region that reaches outside
  // it. Callers clip it first.
  page(r).setTo(digital ? cv::Scalar::all(255) : cv::Scalar(200, 195, 185));
  // Bars start every 6 pixels and are 1 to 3 pixels wide, by their position. With r.x = 108 the
  // first bars stand at 112, 118 and 124 and are 1, 2 and 3 wide. The 4-pixel margin keeps even
  // the widest last bar inside the rectangle.
  for (int x = r.x + 4; x < r.x + r.width - 4; x += 6)
    page(cv::Rect(x, r.y + 3, (x / 6) % 3 + 1, r.height - 6)).setTo(digital ? cv::Scalar::all(0) : cv::Scalar(50, 45, 40));
}

}  // namespace

// Fixes how odd JSON is read: numbers beyond 32 bits are kept, 2.7 is cut to 2, a string inside an
// array counts as 0, and anything that is not an array gives an empty vector.
TEST(DocLivenessJson, Int64Vectors) {
  struct Case {
    const char* text;
    std::vector<int64_t> expected;
  } cases[] = {{"[1, 2, 3]", {1, 2, 3}},
               {"[9000000000, -5]", {9000000000LL, -5}},
               {"[2.7, \"x\"]", {2, 0}},
               {"{\"a\": 1}", {}},
               {"7", {}},
               {"[]", {}}};
  for (const Case& c : cases) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::istringstream in(c.text);
    ASSERT_TRUE(Json::parseFromStream(b, in, &v, nullptr)) << c.text;
    // Starts with an old value in it, so the rows that expect an empty vector also prove that
    // earlier contents are dropped.
    std::vector<int64_t> out{42};
    jsonToInt64Vector(v, out);
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

// Checks the return code and the verdict separately. With "grey" the verdict follows the page
// level, 230 being live and 40 not; with "half" both levels come out as not live, still with code
// 0.
TEST(DocLivenessNetworks, ListedNetworkVerdicts) {
  struct Case {
    const char* variant;
    int level;
    int32_t code;
    int32_t result;
  } cases[] = {{"grey", 230, 0, 1}, {"grey", 40, 0, 0}, {"half", 230, 0, 0}, {"half", 40, 0, 0}};
  for (const Case& c : cases) {
    Files files(c.variant);
    nuvex::DocLivenessNN net;
    nuvex::initDnnHolderSync(net);
    ASSERT_TRUE(net.ready) << c.variant;
    // The input size comes from the network file: 16 here, 144 by 96 for the trained one.
    EXPECT_EQ(net.netInputWidth, 16);
    PageImage page(grey(c.level), 6, kPpm);
    List list;
    list.add(page.container);
    RclHolder holder(list.get());
    // 7 is no possible verdict, so a call that returns 0 without writing the result would be
    // noticed.
    int32_t result = 7;
    EXPECT_EQ(net.process(holder, result), c.code) << c.variant << " " << c.level;
    EXPECT_EQ(result, c.result) << c.variant << " " << c.level;
  }
}

// An empty list and a list without a page image both give code 2, and neither call may touch the
// result, which is why 7 is checked once at the end.
TEST(DocLivenessNetworks, ListedNetworkWithoutImageOrInput) {
  Files files("grey");
  nuvex::DocLivenessNN net;
  nuvex::initDnnHolderSync(net);
  ASSERT_TRUE(net.ready);
  RclHolder empty;
  int32_t result = 7;
  EXPECT_EQ(net.process(empty, result), 2);
  ByteArray bytes({1, 2, 3});
  List list;
  list.add(bytes.container);
  RclHolder noImage(list.get());
  EXPECT_EQ(net.process(noImage, result), 2);
  EXPECT_EQ(result, 7);
}

// Code 0 comes with a verdict; codes 1 and 2 leave the result at its starting 7. Live wins a tie,
// as the "equal" row shows.
TEST(DocLivenessNetworks, WorldNetworkVerdicts) {
  struct Case {
    const char* variant;
    int level;
    int64_t id;
    int32_t code;
    int32_t result;
  } cases[] = {
      {"grey", 230, 12345, 0, 1},  // live 0.9 against 0.1
      {"grey", 40, 12345, 0, 0},
      {"grey", 230, 0, 0, 1},       // the ID is taken and ignored
      {"equal", 100, 5, 0, 1},      // equal scores count as live
      {"one", 200, 5, 1, 7},        // one score: run error
      {"half", 200, 5, 2, 7},       // no world network in the file
  };
  for (const Case& c : cases) {
    Files files(c.variant);
    nuvex::CDocLivenessWorldNN net;
    // Readiness is not asserted here, because in the "half" row the file has no world network and
    // process itself must report that with code 2.
    nuvex::initDnnHolderSync(net);
    PageImage page(grey(c.level), 6, kPpm);
    List list;
    list.add(page.container);
    RclHolder holder(list.get());
    int32_t result = 7;
    EXPECT_EQ(DocLivenessWorld::process(net, holder, c.id, result), c.code) << c.variant << " " << c.level;
    EXPECT_EQ(result, c.result) << c.variant << " " << c.level;
  }
}

// The shipped networks, trained on rendered pages, on held-out renders the
// training script wrote after its training and test sets: printed pages
// ("live") and the same kind of page recaptured from a screen.
TEST(DocLivenessNetworks, ShippedNetworksSeparateHeldOutRenders) {
  Files files("trained");
  nuvex::DocLivenessNN listed;
  nuvex::CDocLivenessWorldNN world;
  nuvex::initDnnHolderSync(listed);
  nuvex::initDnnHolderSync(world);
  ASSERT_TRUE(listed.ready);
  ASSERT_TRUE(world.ready);
  EXPECT_EQ(listed.netInputWidth, 144);
  EXPECT_EQ(listed.netInputHeight, 96);
  struct Case {
    const char* file;
    int32_t live;
  } cases[] = {
      {"live_00.jpg", 1},   {"live_01.jpg", 1},   {"live_02.jpg", 1},   {"live_03.jpg", 1},
      {"live_04.jpg", 1},   {"live_05.jpg", 1},   {"live_06.jpg", 1},   {"live_07.jpg", 1},
      {"screen_00.jpg", 0}, {"screen_01.jpg", 0}, {"screen_02.jpg", 0}, {"screen_03.jpg", 0},
      {"screen_04.jpg", 0}, {"screen_05.jpg", 0}, {"screen_06.jpg", 0}, {"screen_07.jpg", 0},
  };
  for (const Case& c : cases) {
    const cv::Mat image = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docliveness/" + c.file, cv::IMREAD_COLOR);
    // imread returns an empty image for a missing or unreadable file and does not throw, so
    // without this check the networks would be blamed for a lost test file.
    ASSERT_FALSE(image.empty()) << c.file;
    PageImage page(image, 6, 7087);
    List list;
    list.add(page.container);
    RclHolder holder(list.get());
    int32_t fromListed = 7;
    EXPECT_EQ(listed.process(holder, fromListed), 0) << c.file;
    EXPECT_EQ(fromListed, c.live) << c.file;
    // The world network reads the document type ID and does not depend on it.
    for (const int64_t id : {int64_t(0), int64_t(12345), int64_t(2000000000)}) {
      int32_t fromWorld = 7;
      EXPECT_EQ(DocLivenessWorld::process(world, holder, id, fromWorld), 0) << c.file << " " << id;
      EXPECT_EQ(fromWorld, c.live) << c.file << " " << id;
    }
    // lastOutputs holds the scores of the latest run, here the one with the largest ID: one output
    // with two scores. The sizes are asserted first because the next check indexes into them.
    ASSERT_EQ(world.lastOutputs.size(), 1u);
    ASSERT_EQ(world.lastOutputs[0].size(), 2u);
    // The two scores add up to one, so they can be read as shares of live and not live.
    EXPECT_NEAR(world.lastOutputs[0][0] + world.lastOutputs[0][1], 1.0f, 1e-4f) << c.file;
  }
}

TEST(DocLivenessNetworks, IntegerInputsOutsideThirtyTwoBitsDoNotRun) {
  Files files("grey");
  nuvex::CDocLivenessWorldNN net;
  nuvex::initDnnHolderSync(net);
  ASSERT_TRUE(net.ready);
  std::vector<uint8_t> image(16 * 16 * 3, 100);
  std::vector<std::vector<float>> out;
  // A good run comes first. It shows that the refusals below are due to their inputs, and it
  // leaves one entry in out, so the first refused call also proves that old output is cleared.
  EXPECT_TRUE(net.runner->runWithInt64Input(1, {image}, {{7}}, out));
  EXPECT_EQ(out.size(), 1u);
  struct Case {
    std::vector<std::vector<uint8_t>> images;
    // Each row breaks one thing: a value of 2 to the power 40, two integers in place of one, no
    // integer input at all, and an image of three bytes.
    std::vector<std::vector<int64_t>> ints;
  } cases[] = {{{image}, {{int64_t(1) << 40}}}, {{image}, {{1, 2}}}, {{image}, {}}, {{{1, 2, 3}}, {{7}}}};
  for (const Case& c : cases) {
    EXPECT_FALSE(net.runner->runWithInt64Input(1, c.images, c.ints, out));
    EXPECT_TRUE(out.empty());
  }
  EXPECT_FALSE(net.runner->runSession({}, out));
}

// Two holders may share one network key. The store must list the key until the last of them lets
// go, whether by release or by destruction.
TEST(DocLivenessNetworks, HoldersOfOneKeyCoexist) {
  Files files("grey");
  auto& store = common::resources::instance();
  auto present = [&](const std::string& key) {
    // The lock lasts only for this lookup, so the test holds nothing when it goes on to release a
    // holder.
    std::lock_guard<std::mutex> lock(store.networksMutex);
    return store.liveNetworks.count(key) != 0;
  };
  auto first = std::make_unique<nuvex::DocLivenessNN>();
  const std::string key = first->key();
  EXPECT_EQ(key, "auth/DNN_docLiveness.dat/DocLiveness/DocumentLiveness");
  auto second = std::make_unique<nuvex::DocLivenessNN>();
  nuvex::initDnnHolderSync(*first);
  nuvex::initDnnHolderSync(*second);
  ASSERT_TRUE(first->ready && second->ready);
  // Releasing one leaves the other's network running and its key listed.
  first->release();
  EXPECT_TRUE(present(key));
  EXPECT_TRUE(second->ready);
  int32_t result = 7;
  PageImage page(grey(230), 6, kPpm);
  List list;
  list.add(page.container);
  RclHolder holder(list.get());
  EXPECT_EQ(second->process(holder, result), 0);
  EXPECT_EQ(result, 1);
  // This holder was released already. Destroying it must not count as a second release, or the key
  // would vanish while the other holder still uses it.
  first.reset();
  EXPECT_TRUE(present(key));
  // The last user lets go, so the key must disappear now; destroying the holder afterwards changes
  // nothing.
  second->release();
  EXPECT_FALSE(present(key));
  second.reset();
  EXPECT_FALSE(present(key));
}

// Editing software gives diagnosis 238 with result 0. Scanner software gives diagnosis 2, with
// result 2 normally and 0 under strict checks. Unknown and empty names give no finding at all.
TEST(DocLivenessModule, ExifSoftwareLists) {
  struct Case {
    const char* software;
    bool strict;
    int elements;
    uint16_t result;
    uint16_t diagnose;
  } cases[] = {
      {"Edited with gimp 2.10 on Debian", false, 1, 0, 238},
      {"XSane version 0.999", false, 1, 2, 2},
      {"XSane version 0.999", true, 1, 0, 2},
      {"Camera firmware 1.0", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Files files("grey");
    CDocLiveness m;
    Exif exif(Exif::software(c.software));
    // The strict flag travels in a parameter container of the input list here, while the request
    // string of process stays null. PageChecks below uses the request string instead.
    Params params(std::string("{\"processParam\": {\"strictSecurityChecks\": ") + (c.strict ? "true" : "false") + "}}");
    Device device(1);
    List list;
    list.add(exif.container);
    list.add(params.container);
    list.add(device.container);
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    EXPECT_EQ(m.process(14803, list.get(), nullptr, &out, &text), 0) << c.software;
    const TAuthenticityImageElement* e = element(out);
    if (c.elements == 0) {
      EXPECT_EQ(e, nullptr) << c.software;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.software;
    // The unary plus promotes the field to a plain number, so a mismatch is printed as digits even
    // where the field is a narrow type.
    EXPECT_EQ(+e->ElementResult, c.result) << c.software;
    EXPECT_EQ(+e->ElementDiagnose, c.diagnose) << c.software;
    EXPECT_EQ(+e->LightIndex, 6u);
    // Must be an assert: building a std::string from a null pointer in the next line would be
    // undefined.
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("ElementDiagnose"), std::string::npos);
  }
}

// A name found on both lists must give the editing diagnosis 238 and not the scanner's 2. "scan
// suite 3" matches the entry "Scan Suite", so letter case and trailing text do not matter.
TEST(DocLivenessModule, SoftwareOnBothListsCountsAsEditing) {
  // A writable array, because mkstemp replaces the six X characters with the name it picked.
  char path[] = "/tmp/dlDataXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string data = R"({"Software": ["Scan Suite"], "Scanners": ["Scan Suite"], "docsList": [5, 6]})";
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);
  {
    // The inner block ends the module and the hook before the list file is deleted.
    Files files("grey", path);
    CDocLiveness m;
    Exif exif(Exif::software("scan suite 3"));
    List list;
    list.add(exif.container);
    TResultContainerList* out = nullptr;
    EXPECT_EQ(m.process(14803, list.get(), nullptr, &out, nullptr), 0);
    const TAuthenticityImageElement* e = element(out);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(+e->ElementDiagnose, 238);
    // The document list comes from the same file as the software lists, so it must show the two
    // IDs written above.
    EXPECT_EQ(m.docsList, (std::vector<int64_t>{5, 6}));
  }
  std::remove(path);
}

// A JPEG tagged by Debian's exiv2 tool, read back by the imaging library's
// metadata reader into the Exif container the check reads.
TEST(DocLivenessModule, TaggedJpegs) {
  struct Case {
    const char* software;
    int diagnose;
  } cases[] = {{"GIMP 2.10.34", 238}, {"Simple Scan 42", 2}, {nullptr, 0}};
  for (const Case& c : cases) {
    // The suffix length 4 passed to mkstemps keeps ".jpg" at the end of the name; imwrite chooses
    // its encoder by that extension.
    char path[] = "/tmp/exifXXXXXX.jpg";
    const int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(cv::imwrite(path, paper(cv::Size(64, 48), 3)));
    if (c.software) {
      // Needs the exiv2 tool on the path. The inner quotes keep the whole modify command, spaces
      // in the software name included, as one shell argument.
      const std::string command = std::string("exiv2 -M\"set Exif.Image.Software Ascii ") + c.software + "\" " + path;
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is already in memory, so it is removed before the checks that could end the test
    // early.
    std::remove(path);
    const std::string metadata =
        imaging::ReadMetadataFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    Files files("grey");
    CDocLiveness m;
    // When the reader finds no metadata the container still gets a valid empty JSON object, and
    // the check must then find nothing.
    Exif exif(metadata.empty() ? std::string("{}") : metadata);
    List list;
    list.add(exif.container);
    TResultContainerList* out = nullptr;
    EXPECT_EQ(m.process(14803, list.get(), nullptr, &out, nullptr), 0);
    const TAuthenticityImageElement* e = element(out);
    if (c.diagnose == 0) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr) << c.software;
      EXPECT_EQ(+e->ElementDiagnose, c.diagnose) << c.software;
    }
  }
}

// Only 14803 looks at the input and answers 2 for an empty list. The other commands, the unknown
// 999 among them, return 0. The output pointers may be null throughout.
TEST(DocLivenessModule, CommandsAndEmptyInput) {
  CDocLiveness m;
  struct Case {
    int command;
    int result;
  } cases[] = {{205, 0}, {206, 0}, {14801, 0}, {14802, 0}, {14803, 2}, {999, 0}};
  List empty;
  for (const Case& c : cases) EXPECT_EQ(m.process(c.command, empty.get(), nullptr, nullptr, nullptr), c.result);
}

// The uncropped page on a screen (flat bands), on a desk (texture), filling
// almost all the picture, or grey.
TEST(DocLivenessBackground, UncroppedPages) {
  struct Case {
    const char* name;
    int bandPlanes;  // how many planes carry a flat left band
    bool colour;
    int fill;        // percent of the uncropped image the page fills
    bool device;
    // A document position whose record ends before its physical resolution
    // (the older 72-byte layout); the bytes after it would scale the page to
    // fill the whole picture if they were read.
    bool shortPosition = false;
  } cases[] = {
      {"screen bands on every plane", 3, true, 60, true},
      {"a band on two planes", 2, true, 60, true},
      {"a band on one plane", 1, true, 60, false},
      {"desk", 0, true, 60, false},
      {"page fills 98 %", 3, true, 98, false},
      {"grey uncropped", 3, false, 60, false},
      {"position record without its physical resolution", 3, true, 60, true, true},
  };
  for (const Case& c : cases) {
    const cv::Size big(400, 300);
    cv::Mat uncropped = paper(big, 11);
    cv::RNG rng(4);
    cv::Mat desk(big, CV_8UC3);
    rng.fill(desk, cv::RNG::UNIFORM, cv::Scalar::all(40), cv::Scalar::all(200));
    desk.copyTo(uncropped);
    // The page starts at column 120, so the bands painted below over columns 0 to 89 never touch
    // it.
    paper(cv::Size(240, 150), 2).copyTo(uncropped(cv::Rect(120, 80, 240, 150)));
    if (c.bandPlanes > 0) {
      std::vector<cv::Mat> planes;
      cv::split(uncropped, planes);
      // The planes get different levels, 30, 70 and 110, so the band is flat within each plane but
      // coloured as a whole.
      for (int p = 0; p < c.bandPlanes; ++p) planes[p](cv::Rect(0, 0, 90, big.height)).setTo(30 + 40 * p);
      cv::merge(planes, uncropped);
    }
    // Converted only after the bands are painted: the grey row has the same flat bands and fails
    // to count just for its single channel.
    if (!c.colour) cv::cvtColor(uncropped, uncropped, cv::COLOR_BGR2GRAY);
    PageImage raw(uncropped, 6, kPpm, 3);
    // The same wrapper serves both images; the result type 16 is what marks this one as the
    // uncropped picture.
    raw.container.result_type = 16;
    // The area share becomes a side ratio. For 60 percent it is about 0.775, giving a page of 309
    // by 232 pixels in the 400 by 300 picture; for 98 percent it gives 395 by 296.
    const double side = std::sqrt(c.fill / 100.0);
    PageImage page(paper(cv::Size(int(big.width * side), int(big.height * side)), 1), 6, kPpm);
    List list;
    list.add(page.container);
    list.add(raw.container);
    TDocumentPosition position{};
    position.PhysicalDpi = 2 * kPpm;
    TResultContainer positionContainer{};
    positionContainer.result_type = 85;
    // The declared length ends exactly where the physical resolution begins. The doubled value set
    // above is therefore in memory but outside the record, and the check must respect the length.
    positionContainer.buf_length = static_cast<uint32_t>(offsetof(TDocumentPosition, PhysicalDpi));
    positionContainer.buffer = reinterpret_cast<uint8_t*>(&position);
    if (c.shortPosition) list.add(positionContainer);
    RclHolder input(list.get());
    RclHolder output;
    DocLiveness::checkBackground(input, output);
    const TAuthenticityImageElement* e = element(&output.list());
    if (!c.device) {
      EXPECT_EQ(e, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(+e->ElementType, 40) << c.name;
    EXPECT_EQ(+e->ElementDiagnose, 240) << c.name;
    // The finding carries the page index of the uncropped image, which was set to 3 above.
    EXPECT_EQ(output.list().List[0].page_idx, 3u) << c.name;
  }
}

TEST(DocLivenessBackground, BandTestsOnPlanes) {
  cv::Mat flat(100, 200, CV_8U, cv::Scalar(80));
  cv::Mat noisy(100, 200, CV_8U);
  cv::RNG(9).fill(noisy, cv::RNG::UNIFORM, 0, 255);
  EXPECT_EQ(DocLiveness::edgeBandsLookNatural({noisy, noisy, noisy}), 1);
  // The answer has three values: 1 for natural bands and -1 when a plane is empty and nothing can
  // be judged.
  EXPECT_EQ(DocLiveness::edgeBandsLookNatural({cv::Mat(), noisy}), -1);
  EXPECT_FALSE(DocLiveness::bordersLookNatural(flat));
  EXPECT_TRUE(DocLiveness::bordersLookNatural(noisy));
}

// A barcode counts as pasted when its ground is pure grey. Rectangles partly off the page are
// still checked, those entirely outside are skipped, and a glare over the barcode suppresses the
// finding.
TEST(DocLivenessBarcodes, PastedAndPrinted) {
  struct Case {
    const char* name;
    bool pasted;        // drawn on pure grey (equal channels)
    cv::Rect rect;      // top-down
    int32_t type;
    bool glare;
    bool detected;
  } cases[] = {
      {"pasted on pure grey", true, cv::Rect(100, 60, 160, 60), 3, false, true},
      {"printed on paper", false, cv::Rect(100, 60, 160, 60), 3, false, false},
      {"pasted, reaching past the right edge", true, cv::Rect(300, 60, 200, 60), 3, false, true},
      {"entirely outside the image", true, cv::Rect(900, 60, 100, 60), 3, false, false},
      // Centred in height, so its rows are the same counted from either edge.
      {"pasted under a glare", true, cv::Rect(100, 90, 160, 60), 3, true, false},
  };
  for (const Case& c : cases) {
    cv::Mat page = paper(cv::Size(400, 240), 21);
    // Drawing uses the part on the page, 300 to 400 in the row that passes the right edge, while
    // the check later gets the full rectangle and has to clip it itself.
    const cv::Rect inside = c.rect & cv::Rect(0, 0, page.cols, page.rows);
    if (inside.area() > 0) {
      // The patch is a view and not a copy, so filling it changes the page.
      cv::Mat patch = page(inside);
      if (c.pasted) patch.setTo(cv::Scalar::all(128));
      // Leaves an 8-pixel frame of ground around the bars: a 160 by 60 rectangle gets bars in the
      // inner 144 by 44.
      drawBarcode(page, cv::Rect(inside.x + 8, inside.y + 8, std::max(inside.width - 16, 8), inside.height - 16),
                  c.pasted);
      if (!c.pasted) {
        // The spread differs by channel, which pulls the three channels apart. The noise is
        // unsigned, so its negative half becomes 0 and it can only brighten.
        cv::Mat tint(patch.size(), CV_8UC3);
        cv::RNG(5).fill(tint, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar(6, 8, 10));
        cv::add(patch, tint, patch);
      }
    }
    PageImage white(page, 6, kPpm, 2);
    Barcodes codes({c.rect}, page.rows, c.type);
    // These records point to one another, from the container down to the glare rectangle. They are
    // declared outside the branch below because the list still refers to them when the check runs.
    TAreaArray areas{};
    TRect glareRect{};
    TImageQualityCheck check{};
    TImageQualityCheck* checks[1] = {&check};
    TImageQualityCheckList quality{};
    TResultContainer qc{};
    List list;
    list.add(white.container);
    list.add(codes.container);
    if (c.glare) {
      // The glare covers the barcode exactly: rows 90 to 150 of 240, with 90 rows free on either
      // side.
      glareRect = TRect{c.rect.x, c.rect.y, c.rect.x + c.rect.width, c.rect.y + c.rect.height};
      areas.Count = 1;
      areas.List = &glareRect;
      check.type = 0;
      check.result = 0;
      check.areas = &areas;
      quality.Count = 1;
      quality.List = checks;
      qc.result_type = 30;
      qc.buf_length = sizeof quality;
      qc.buffer = reinterpret_cast<uint8_t*>(&quality);
      list.add(qc);
    }
    RclHolder input(list.get());
    RclHolder output;
    DocLiveness::checkBarcodeBackground(input, output);
    const TAuthenticityImageElement* e = element(&output.list());
    if (!c.detected) {
      EXPECT_EQ(e, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(+e->ElementType, 45) << c.name;
    EXPECT_EQ(+e->ElementDiagnose, 241) << c.name;
    EXPECT_TRUE(e->HasImage()) << c.name;
    // The barcode past the edge is reported up to column 500, but the area of the finding must end
    // within the 400 columns of the page.
    EXPECT_LE(e->Area.right, page.cols) << c.name;
    EXPECT_EQ(output.list().List[0].page_idx, 2u) << c.name;
  }
}

// The whole command: a screen recapture gives the device element, a pasted
// barcode the barcode element, a desk page nothing; the network runs only
// when asked for.
TEST(DocLivenessModule, PageChecks) {
  struct Case {
    const char* name;
    bool screen;
    bool pastedBarcode;
    const char* request;
    int level;  // page grey level the stand-in network reads
    std::vector<int> diagnoses;
  } cases[] = {
      {"desk page", false, false, "{}", 200, {}},
      {"screen bands", true, false, "{}", 200, {240}},
      {"pasted barcode", false, true, "{}", 200, {241}},
      {"network asked, live", false, false, R"({"processParam": {"checkDocLivenessNN": true}})", 230, {}},
      {"network asked, not live", false, false, R"({"processParam": {"checkDocLivenessNN": true}})", 30, {238}},
      {"network not asked", false, false, R"({"processParam": {}})", 30, {}},
  };
  for (const Case& c : cases) {
    Files files("grey");
    CDocLiveness m;
    cv::Mat pageImage(150, 240, CV_8UC3, cv::Scalar::all(c.level));
    cv::Mat uncropped(300, 400, CV_8UC3);
    cv::RNG(4).fill(uncropped, cv::RNG::UNIFORM, cv::Scalar::all(40), cv::Scalar::all(200));
    // The page is copied in before the barcode or noise is added, so the uncropped picture holds
    // the plain version.
    pageImage.copyTo(uncropped(cv::Rect(120, 80, 240, 150)));
    if (c.screen) uncropped(cv::Rect(0, 0, 90, 300)).setTo(cv::Scalar(30, 70, 110));
    if (c.pastedBarcode) {
      pageImage(cv::Rect(40, 40, 120, 50)).setTo(cv::Scalar::all(128));
      drawBarcode(pageImage, cv::Rect(48, 48, 104, 34));
    } else {
      // The description below names a barcode rectangle in every row. The noise keeps the channels
      // unequal there, so the rows without a pasted barcode have no pure grey ground.
      cv::Mat noise(pageImage.size(), CV_8UC3);
      cv::RNG(8).fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar(6, 8, 10));
      cv::add(pageImage, noise, pageImage);
    }
    PageImage page(pageImage, 6, kPpm);
    PageImage raw(uncropped, 6, kPpm);
    raw.container.result_type = 16;
    Barcodes codes({cv::Rect(40, 40, 120, 50)}, pageImage.rows);
    Candidate candidate(777);
    Json::Value description;
    description["document"]["graphicRects"][0]["fieldType"] = 201;
    description["document"]["barcodeRects"][0]["checkBackground"] = true;
    // relRect takes edges and not sizes: 40, 40, 160, 90 is the same place as the 120 by 50
    // barcode at 40, 40.
    description["document"]["barcodeRects"][0]["relRect"] = relRect(40, 40, 160, 90, pageImage.rows, kPpm);
    TResultContainer desc = descriptionContainer(description);
    Device device(-1);
    List list;
    list.add(page.container);
    list.add(raw.container);
    list.add(candidate.container);
    list.add(desc);
    list.add(device.container);
    if (c.pastedBarcode) list.add(codes.container);
    TResultContainerList* out = nullptr;
    EXPECT_EQ(m.process(14803, list.get(), c.request, &out, nullptr), 0) << c.name;
    std::vector<int> diagnoses;
    const TAuthenticityCheckResult* check = findCheck(out, DocLiveness::kLivenessCheck);
    for (int32_t i = 0; check && i < check->Count; ++i)
      diagnoses.push_back(static_cast<const TAuthenticityImageElement*>(check->List[i])->ElementDiagnose);
    // The whole list is compared, so an extra finding fails the row as much as a missing one. With
    // no liveness check in the output the list stays empty.
    EXPECT_EQ(diagnoses, c.diagnoses) << c.name;
  }
}

// A failed liveness check stops the network check whichever page holds it:
// a scanner-software finding (not failed) on page 0 and, in one row, the
// failed border finding on page 1. The network would judge the page not
// live.
TEST(DocLivenessModule, AFailedCheckOnAnyPageStopsTheNetwork) {
  const struct {
    const char* name;
    bool failedBorder;
    size_t networkElements;
  } cases[] = {
      {"scanner finding only", false, 1},
      {"and a failed border check on page 1", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Files files("grey");
    CDocLiveness m;
    // The arguments after the output are element type, result, diagnosis and page. This one has
    // result 2 and so does not count as failed; the border finding below has result 0 and does.
    DocLiveness::addElement(m.output, 0, 2, 2, 0);
    if (c.failedBorder) DocLiveness::addElement(m.output, 40, 0, 240, 1);
    EXPECT_EQ(DocLiveness::hasFailedCheck(m.output), c.failedBorder);
    cv::Mat pageImage(150, 240, CV_8UC3, cv::Scalar::all(30));
    cv::Mat noise(pageImage.size(), CV_8UC3);
    cv::RNG(8).fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar(6, 8, 10));
    cv::add(pageImage, noise, pageImage);
    PageImage page(pageImage, 6, kPpm);
    Candidate candidate(777);
    Json::Value description;
    description["document"]["graphicRects"][0]["fieldType"] = 201;
    TResultContainer desc = descriptionContainer(description);
    RclHolder input;
    input.add(page.container);
    input.add(candidate.container);
    input.add(desc);
    // Called directly and not through process, so the network step meets exactly the findings
    // planted above.
    m.checkByNN(input);
    // Counts diagnosis 238 over all pages of the output. The planted findings have diagnoses 2 and
    // 240 and cannot be mistaken for the network's.
    size_t network = 0;
    const TResultContainerList& out = m.output.list();
    for (uint32_t i = 0; i < out.Count; ++i) {
      if (out.List[i].result_type != 20 || out.List[i].buffer == nullptr) continue;
      const auto* checks = reinterpret_cast<const TAuthenticityCheckList*>(out.List[i].buffer);
      for (int32_t k = 0; k < checks->Count; ++k)
        for (int32_t e = 0; checks->List[k] && e < checks->List[k]->Count; ++e)
          if (static_cast<const TAuthenticityImageElement*>(checks->List[k]->List[e])->ElementDiagnose == 238) ++network;
    }
    EXPECT_EQ(network, c.networkElements);
  }
}

// With the shipped lists and networks the module sends the identity-card
// types the shipped list names to the listed network and every other type to
// the world network, and both judge the held-out renders.
TEST(DocLivenessModule, ShippedListChoosesTheNetwork) {
  struct Case {
    const char* file;
    int32_t documentId;
    bool listed;
    std::vector<int> diagnoses;
  } cases[] = {
      {"live_00.jpg", 1004, true, {}},    {"screen_00.jpg", 1004, true, {238}},
      {"live_01.jpg", 1005, true, {}},    {"screen_01.jpg", 1001, false, {238}},
      {"live_02.jpg", 777, false, {}},    {"screen_02.jpg", 777, false, {238}},
  };
  for (const Case& c : cases) {
    Files files("trained");
    // A fresh module for each row, so the ready flags checked below tell which network this one
    // document caused to load.
    CDocLiveness m;
    const cv::Mat image = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docliveness/" + c.file, cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty()) << c.file;
    PageImage page(image, 6, 7087);
    Candidate candidate(c.documentId);
    Json::Value description;
    description["document"]["graphicRects"][0]["fieldType"] = 201;
    TResultContainer desc = descriptionContainer(description);
    List list;
    list.add(page.container);
    list.add(candidate.container);
    list.add(desc);
    TResultContainerList* out = nullptr;
    EXPECT_EQ(m.process(14803, list.get(), R"({"processParam": {"checkDocLivenessNN": true}})", &out, nullptr), 0)
        << c.file;
    // Exactly one of the two networks may be ready: the listed one for IDs 1004 and 1005, the
    // world one for 1001 and 777.
    EXPECT_EQ(m.docLivenessNN.ready, c.listed) << c.file << " " << c.documentId;
    EXPECT_EQ(m.worldNN.ready, !c.listed) << c.file << " " << c.documentId;
    std::vector<int> diagnoses;
    const TAuthenticityCheckResult* check = findCheck(out, DocLiveness::kLivenessCheck);
    for (int32_t i = 0; check && i < check->Count; ++i)
      diagnoses.push_back(static_cast<const TAuthenticityImageElement*>(check->List[i])->ElementDiagnose);
    EXPECT_EQ(diagnoses, c.diagnoses) << c.file << " " << c.documentId;
  }
}
