/*
 * Drives the holo module through its integer command codes and checks the return value, the output
 * list, the stored results and the state kept between calls. Frame tests build a Frame and send it
 * with a JSON request through the fixture's frame(), while package tests build BSON bytes and hand
 * them over in containers. Some containers carry the address of a live C++ object instead of data,
 * so that object has to outlive the call. Temporary files and folders carry the process id in
 * their names, which keeps concurrent test processes apart.
 */
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "authenticity/holo/HoloModuleFixture.h"
#include "common/files/FilePathCallback.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"
#include "results/container_copy.h"

namespace holotest {
namespace {

using common::container::RclHolder;
using nlohmann::json;
namespace fs = std::filesystem;

// The host's file answers: the parameters file points at `g_paramsPath`.
std::string g_paramsPath;
// One exact name maps to the file under test. Other names get a path below /nonexistent, so no
// real file on the host can influence the thresholds. snprintf cuts a path that is too long and
// still terminates it.
void answerPath(const char* name, char* buffer) {
  const std::string n(name);
  const std::string path = n == "auth/HoloPhotoParams.json" ? g_paramsPath : std::string("/nonexistent/") + n;
  std::snprintf(buffer, kFilePathBufferSize, "%s", path.c_str());
}

// One parameters file and the thresholds expected from it. The file states probabilities in
// percent and the module keeps fractions, so 99 becomes 0.99, whereas hue and angle are expected
// unscaled: 20 stays 20.
struct ParamsCase {
  const char* text;  // null: no file
  float photo, shape, holoShape, holoAbsent;
  int32_t hue;
  float angle;
};

TEST_F(HoloModuleTest, ParametersFileGivesThresholds) {
  const std::string file = (fs::temp_directory_path() / ("holoparams-" + std::to_string(getpid()) + ".json")).string();
  // The 82.7 case pins down whole percents: the result is 0.82, neither 0.827 nor a rounded 0.83.
  // The missing and the malformed file both have to give the defaults, and a file that names some
  // keys leaves the others at their defaults, as the last case shows for the photo threshold.
  const ParamsCase cases[] = {
      {R"({"photoComparisonProbThresh": 90})", 0.90f, 0.70f, 0.95f, 0.30f, 12, 8.0f},
      {R"({"photoComparisonProbThresh": 82.7})", 0.82f, 0.70f, 0.95f, 0.30f, 12, 8.0f},
      {nullptr, 0.82f, 0.70f, 0.95f, 0.30f, 12, 8.0f},
      {"{broken", 0.82f, 0.70f, 0.95f, 0.30f, 12, 8.0f},
      {R"({"elementShapeProbThresh": 50, "holoElemShapeProbThresh": 99, "holoElemAbsentProbThresh": 10,
           "oviHueMinRange": 20, "docAngleMinRange": 11})",
       0.82f, 0.50f, 0.99f, 0.10f, 20, 11.0f},
  };
  SetFilePathFunction(answerPath);
  for (const ParamsCase& c : cases) {
    // Clears the previous case's file; otherwise the null case would read old text.
    fs::remove(file);
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // closed before the module opens the file.
    if (c.text) std::ofstream(file) << c.text;
    g_paramsPath = file;
    // A new module per case keeps thresholds read in one round out of the next.
    CHoloPhoto module(orchestrator);
    ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
    const HoloPhotoParams& p = module.params();
    const std::string label = c.text ? c.text : "no file";
    EXPECT_FLOAT_EQ(p.photoComparisonProbThresh, c.photo) << label;
    EXPECT_FLOAT_EQ(p.elementShapeProbThresh, c.shape) << label;
    EXPECT_FLOAT_EQ(p.holoElemShapeProbThresh, c.holoShape) << label;
    EXPECT_FLOAT_EQ(p.holoElemAbsentProbThresh, c.holoAbsent) << label;
    EXPECT_EQ(p.oviHueMinRange, c.hue) << label;
    EXPECT_FLOAT_EQ(p.docAngleMinRange, c.angle) << label;
  }
  // The callback is set outside this test's own objects, so it is reset before the next test runs.
  SetFilePathFunction(nullptr);
  fs::remove(file);
}

TEST_F(HoloModuleTest, NullInputOrOutputAndUnknownCodes) {
  Frame f;
  f.addImage(cv::Mat(20, 20, CV_8UC3, cv::Scalar::all(100)), kWhite);
  // A non-null marker that is not dereferenced. Finding nullptr afterwards proves that the call
  // wrote to the pointer, even though it failed.
  char* text = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(holo->process(13503, f.list(), "{}", nullptr, &text), -1);
  EXPECT_EQ(text, nullptr);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(holo->process(13503, nullptr, "{}", &out, nullptr), -1);
  // Neither refused call may count as the first frame or leave results behind.
  EXPECT_FALSE(holo->firstFrameDone());
  EXPECT_EQ(holo->results().list().Count, 0u);
  text = reinterpret_cast<char*>(0x1);
  // An unknown code is not an error: it answers 0, but still resets the text output.
  EXPECT_EQ(holo->process(4711, nullptr, nullptr, nullptr, &text), 0);
  EXPECT_EQ(text, nullptr);
}

TEST_F(HoloModuleTest, DatabaseFolderIsStoredAsUtf8Path) {
  // The resource store is shared by the whole process, so the old folder is kept and put back at
  // the end.
  const std::u16string before = common::resources::instance().databaseFolder();
  // The command takes UTF-8 and the store holds UTF-16: the two bytes c3 a9 must arrive as the
  // single unit 00e9, and c3 b4 as 00f4.
  EXPECT_EQ(holo->process(13504, nullptr, "/tmp/d\xc3\xa9p\xc3\xb4t", nullptr, nullptr), 0);
  EXPECT_EQ(common::resources::instance().databaseFolder(), u"/tmp/d\u00e9p\u00f4t");
  common::resources::instance().setDatabaseFolder(before);
}

TEST_F(HoloModuleTest, LastFrameKeepsDocOutsideFrame) {
  Frame f;
  f.addImage(cv::Mat(20, 20, CV_8UC3, cv::Scalar::all(100)), kWhite);
  frame(f, json{{"docOutsideFrame", true}});
  EXPECT_TRUE(holo->docOutsideFrame());
  // The request says false, yet the earlier true must survive because this is the last frame. The
  // next request, without lastFrame, shows that an ordinary frame does overwrite the value.
  frame(f, json{{"lastFrame", true}, {"docOutsideFrame", false}});
  EXPECT_TRUE(holo->docOutsideFrame());
  frame(f, json{{"docOutsideFrame", false}});
  EXPECT_FALSE(holo->docOutsideFrame());
}

// A last frame without a document type delivers results (diagnose 186), so
// the page index of the outputs shows.
struct PageCase {
  const char* label;
  std::vector<uint32_t> imagePages;
  int32_t descriptionPage;  // -1: none
  // Null leaves the scenario key out of the request altogether.
  const char* scenario;
  uint32_t expected;
};

// A description's page wins over the image's page 0. Without a description, Locate gives the
// lowest image page and other requests the largest, with 255 left out: pages 0, 1 and 255 give 1,
// not 255.
TEST_F(HoloModuleTest, OutputPageIndex) {
  const PageCase cases[] = {
      {"description on page 2", {0}, 2, nullptr, 2},
      {"Locate, images on 0 and 1", {0, 1}, -1, "Locate", 0},
      {"Locate, one image page", {3, 255}, -1, "Locate", 3},
      {"largest page", {0, 1, 255}, -1, nullptr, 1},
  };
  for (const PageCase& c : cases) {
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    Frame f;
    for (uint32_t p : c.imagePages) f.addImage(cv::Mat(20, 20, CV_8UC3, cv::Scalar::all(100)), kWhite, kPpm, p);
    if (c.descriptionPage >= 0) f.addDescription(description(R"({"x": 1})"), static_cast<uint32_t>(c.descriptionPage));
    json request{{"lastFrame", true}};
    if (c.scenario) request["scenario"] = c.scenario;
    frame(f, request);
    ASSERT_NE(output, nullptr) << c.label;
    // Without this check an empty list would pass, since the loop below would compare nothing.
    ASSERT_GT(output->Count, 0u) << c.label;
    for (uint32_t i = 0; i < output->Count; ++i) EXPECT_EQ(output->List[i].page_idx, c.expected) << c.label;
  }
}

TEST_F(HoloModuleTest, RefusedOrUnreadableSessionFolderIsLoggedAndThePackageStillComes) {
  const fs::path file = fs::temp_directory_path() / ("holonotafolder-" + std::to_string(getpid()));
  // A regular file, so it can serve neither as a folder nor as the parent of "sub".
  std::ofstream(file) << "x";
  Frame f;
  f.addImage(cv::Mat(20, 20, CV_8UC3, cv::Scalar::all(100)), kWhite);
  // A folder outside the private debug root is refused the same way.
  const fs::path outside = fs::temp_directory_path() / ("holooutside-" + std::to_string(getpid()));
  fs::create_directories(outside);
  for (const std::string& folder :
       {(file / "sub").string(), file.string(), std::string("/nonexistent/holo"), outside.string()}) {
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    frame(f, json{{"lastFrame", true}, {"makeDataForPackage", {{"holo", true}}}, {"sessionLogFolder", folder}});
    ASSERT_NE(output, nullptr) << folder;
    // Logging is optional to the result: whatever happens to the folder, exactly one package of
    // type 42 must be stored.
    EXPECT_EQ(holo->results().findByType(42).size(), 1u) << folder;
    EXPECT_FALSE(fs::exists(file.parent_path() / "docLiveness")) << folder;
    EXPECT_TRUE(fs::is_empty(outside)) << folder;
  }
  fs::remove(file);
  fs::remove_all(outside);
}

TEST_F(HoloModuleTest, ReprocessingHandsThePackageToTheHolder) {
  // Both objects belong to the test. The containers below carry their addresses, not serialized
  // bytes, and the result is written straight into this holder.
  RclHolder target;
  json request{{"docLiveness", {{"metadata", {{"docID", 3}}}}}};
  TResultContainer package{};
  package.result_type = 44;
  package.buf_length = 8;
  package.buffer = reinterpret_cast<uint8_t*>(&request);
  TResultContainer holder{};
  holder.result_type = 43;
  holder.buf_length = 8;
  holder.buffer = reinterpret_cast<uint8_t*>(&target);

  TResultContainer one[] = {package};
  TResultContainerList single{1, one};
  // A package without a holder gets the same answer, 2, as no input at all.
  EXPECT_EQ(holo->process(211, &single, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(holo->process(211, nullptr, nullptr, nullptr, nullptr), 2);

  TResultContainer both[] = {package, holder};
  TResultContainerList pair{2, both};
  ASSERT_EQ(holo->process(211, &pair, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(target.list().Count, 1u);
  const TResultContainer stored = target.list().List[0];
  EXPECT_EQ(stored.result_type, 42u);
  // What is stored is the BSON of the docLiveness section alone, without the request object around
  // it.
  EXPECT_EQ(json::from_bson(stored.buffer, stored.buffer + stored.buf_length), request["docLiveness"]);

  json empty{{"other", 1}};
  // The list points at this array, so swapping the buffer here changes what the next call sees. A
  // request lacking docLiveness answers 4, distinct from the 2 for a missing container.
  both[0].buffer = reinterpret_cast<uint8_t*>(&empty);
  EXPECT_EQ(holo->process(211, &pair, nullptr, nullptr, nullptr), 4);
  TResultContainer noHolder[] = {package, package};
  TResultContainerList twoPackages{2, noHolder};
  EXPECT_EQ(holo->process(211, &twoPackages, nullptr, nullptr, nullptr), 2);
}

// Containers for 13505 and 13507.
struct PackageInput {
  // Runs parallel to records: entry i holds the bytes of record i, and is empty for records that
  // bring their own pointer.
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<TResultContainer> records;
  TResultContainerList list{};
  // The record's buffer stays null here; get() fills it in once the vectors have stopped growing.
  void addBytes(std::vector<uint8_t> bytes, uint32_t page) {
    buffers.push_back(std::move(bytes));
    TResultContainer c{};
    c.result_type = 42;
    c.buf_length = static_cast<uint32_t>(buffers.back().size());
    c.page_idx = page;
    records.push_back(c);
  }
  // The empty entry keeps both vectors aligned. A record of type 42 does not belong here, because
  // get() would replace its pointer with null.
  void add(TResultContainer c) {
    buffers.emplace_back();
    records.push_back(c);
  }
  // Call this after the last add: the list points into records, and a later push_back may move
  // that storage. The returned pointer is valid as long as this object lives.
  TResultContainerList* get() {
    for (size_t i = 0; i < records.size(); ++i)
      if (records[i].result_type == 42) records[i].buffer = buffers[i].empty() ? nullptr : buffers[i].data();
    list.Count = static_cast<uint32_t>(records.size());
    list.List = records.data();
    return &list;
  }
};

// Serializes a small package that has one holo frame in any case; withFrame adds the whole frame
// that 13507 extracts. In the nested braces, lists made up of string-and-value pairs become JSON
// objects, not arrays.
std::vector<uint8_t> packageBytes(int32_t docId, bool withFrame) {
  DocLivenessPack pack;
  pack.metadata = json{{"docID", docId}, {"objectsType", {{"99", 8}, {"2", 1}}}};
  pack.addHoloFrame(2, cv::Mat(16, 16, CV_8UC3, cv::Scalar(1, 2, 3)));
  if (withFrame) pack.fullFrames[0] = cv::Mat(32, 48, CV_8UC3, cv::Scalar(9, 9, 9));
  return docLivenessToBson(pack.toJson());
}

// Counts patch checks and then runs the real one, so results stay genuine. The module takes
// ownership of the checker, hence the count lives with the caller and is reached through a
// borrowed pointer.
class CountingCheckers : public holo::ElementCheckers {
 public:
  explicit CountingCheckers(int* count) : count_(count) {}
  int32_t runPatchCheck(RclHolder& holder, DocLivenessPack& pack,
                        std::vector<TAuthenticityImageElement>& records) override {
    ++*count_;
    pagesSeen.push_back(holder.list().Count);
    return ElementCheckers::runPatchCheck(holder, pack, records);
  }
  std::vector<uint32_t> pagesSeen;

 private:
  int* count_;
};

TEST_F(HoloModuleTest, PackageRecheckRunsPerContainerAndAnswersTwoForBadPackages) {
  int runs = 0;
  holo->setCheckers(std::make_unique<CountingCheckers>(&runs));
  TResultContainerList* out = nullptr;
  EXPECT_EQ(holo->process(13505, nullptr, "{}", &out, nullptr), 2);

  PackageInput input;
  input.addBytes(packageBytes(1, false), 0);
  input.addBytes(packageBytes(2, false), 1);
  input.addBytes({}, 1);  // no buffer: logged and skipped
  ASSERT_EQ(holo->process(13505, input.get(), R"({"livenessParams": {"checkGeometry": true}})", &out, nullptr), 0);
  // Three containers went in, but the one without a buffer neither runs a check nor turns the
  // return value into an error.
  EXPECT_EQ(runs, 2);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 2u);
  EXPECT_EQ(out->List[0].page_idx, 0u);
  EXPECT_EQ(out->List[1].page_idx, 1u);
  EXPECT_FALSE(holo->docLivenessPack().hasData());
  // Each re-check reports the stored elements as not checked.
  const TAuthenticityCheckResult* c = check();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Count, 2);
  EXPECT_EQ(+element(c, 0).ElementDiagnose, 184);

  // Truncated and foreign bytes: 2, the package cleared, nothing kept.
  std::vector<uint8_t> truncated = packageBytes(3, false);
  truncated.resize(truncated.size() / 2);
  for (const std::vector<uint8_t>& bad : {truncated, std::vector<uint8_t>{1, 2, 3, 4, 5}}) {
    // A fresh input per round, so the second round does not carry the first round's bytes along.
    PackageInput broken;
    broken.addBytes(bad, 0);
    EXPECT_EQ(holo->process(13505, broken.get(), nullptr, &out, nullptr), 2);
    EXPECT_FALSE(holo->docLivenessPack().hasData());
    EXPECT_EQ(holo->results().list().Count, 0u);
  }
  // A package whose sections have the wrong shape.
  PackageInput wrong;
  // This is valid BSON, so parsing succeeds and the refusal has to come from reading the sections:
  // a holo frame entry is text here.
  wrong.addBytes(json::to_bson(json{{"metadata", {{"a", 1}}}, {"holoFrames", {{"2_0", "text"}}}}), 0);
  EXPECT_EQ(holo->process(13505, wrong.get(), nullptr, &out, nullptr), 2);
}

TEST_F(HoloModuleTest, FolderRecheckSurvivesStrayFiles) {
  const fs::path dir = fs::temp_directory_path() / ("holofolder-" + std::to_string(getpid()));
  fs::create_directories(dir / "mliAreas");
  std::ofstream(dir / "metadata.json") << R"({"objectsType": {"14": 4}})";
  std::ofstream(dir / "mliAreas" / "notes.txt") << "x";
  std::ofstream(dir / "mliAreas" / "14_3.jpg") << "not really a jpeg";
  int runs = 0;
  holo->setCheckers(std::make_unique<CountingCheckers>(&runs));
  EXPECT_EQ(holo->process(13506, nullptr, dir.string().c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(runs, 0);  // no image could be read
  // Nor does the folder's metadata stay in the module's package.
  EXPECT_FALSE(holo->docLivenessPack().metadata.contains("objectsType")) << holo->docLivenessPack().metadata.dump();
  cv::Mat img(16, 16, CV_8UC3, cv::Scalar(5, 6, 7));
  std::vector<uint8_t> jpeg;
  cv::imencode(".jpg", img, jpeg);
  // Overwrites the fake picture under the same name with a real JPEG. The text file is still
  // there, so the single run that follows comes from this image.
  std::ofstream(dir / "mliAreas" / "14_3.jpg", std::ios::binary).write(reinterpret_cast<char*>(jpeg.data()), jpeg.size());
  EXPECT_EQ(holo->process(13506, nullptr, dir.string().c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(runs, 1);
  // A null folder is accepted as well and answers 0.
  EXPECT_EQ(holo->process(13506, nullptr, nullptr, nullptr, nullptr), 0);
  fs::remove_all(dir);
}

TEST_F(HoloModuleTest, FullFrameExtraction) {
  RclHolder target;
  TResultContainer holder{};
  holder.result_type = 43;
  holder.buf_length = 8;
  holder.buffer = reinterpret_cast<uint8_t*>(&target);
  // Builds the containers afresh for each call: optional parameters, the holder, then the package.
  // The input dies on return, but the extracted frame lands in target, which all calls share.
  auto run = [&](const Json::Value* params, std::vector<uint8_t> bytes) {
    PackageInput input;
    if (params) {
      TResultContainer p{};
      p.result_type = 51;
      p.buf_length = 8;
      p.buffer = reinterpret_cast<uint8_t*>(const_cast<Json::Value*>(params));
      input.add(p);
    }
    input.add(holder);
    input.addBytes(std::move(bytes), 0);
    return holo->process(13507, input.get(), nullptr, nullptr, nullptr);
  };
  EXPECT_EQ(holo->process(13507, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(run(nullptr, packageBytes(1, true)), 2);
  const Json::Value no = description(R"({"processParam": {"returnGeometryFrames": false}})");
  EXPECT_EQ(run(&no, packageBytes(1, true)), 2);
  const Json::Value yes = description(R"({"processParam": {"returnGeometryFrames": true}})");
  EXPECT_EQ(run(&yes, packageBytes(1, false)), -1);  // no whole frames in it
  // The refused calls so far must have left the shared holder empty, so the count of 1 below stems
  // from the successful call alone.
  EXPECT_EQ(target.list().Count, 0u);
  ASSERT_EQ(run(&yes, packageBytes(1, true)), 0);
  ASSERT_EQ(target.list().Count, 1u);
  EXPECT_EQ(target.list().List[0].result_type, 1u);
  // The frame stored under key 0 of the package's full frames comes out with page index 10.
  EXPECT_EQ(target.list().List[0].page_idx, 10u);
  std::vector<uint8_t> truncated = packageBytes(1, true);
  truncated.resize(20);
  EXPECT_EQ(run(&yes, truncated), 2);
}

}  // namespace
}  // namespace holotest
