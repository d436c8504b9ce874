// Loading networks of the group layout: the archive reader, the loader, the
// runners (sync and async), listing, release and the network table; the
// holder's input layout and runner binding.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "common/LogCapture.h"
#include "common/resources/ResourceStore.h"
#include "face/DnnInitializer.h"
#include "face/FaceDetector.h"
#include "FaceTestFiles.h"

namespace {

using nuvex::DnnHolder;
using nuvex::DnnInitializer;
using nuvex::InitSetList;
using nuvex::face::FaceDetector;

// Checks how networks get from an archive into their holders. DnnInitializer::loadData fills an
// InitSetList with one slot per holder, in the same order, and initSync or DnnInitializerAsync
// then turns the slots into runners and marks the holders ready. Loading and starting are separate
// steps, so many failures show only in an empty slot, in a log line or in a holder that is not
// ready, while the call itself returns 0. The tests after the fixture's work directly on runners
// and on a holder's input layout. The helper here reads the shared network table.
int modelIdOf(const std::string& key, bool* present = nullptr) {
  auto& store = common::resources::instance();
  // Held until the return, so the entry is still valid when its id is read.
  std::lock_guard<std::mutex> lock(store.networksMutex);
  auto it = store.liveNetworks.find(key);
  // Tells an absent key apart without relying on the -1 returned for it.
  if (present != nullptr) *present = it != store.liveNetworks.end();
  return it == store.liveNetworks.end() ? -1 : it->second;
}

// Puts a test callback behind the lookup of files. Most holders name "DNNFD.dat", and a test swaps
// the archive behind that name by assigning chosenArchive().
class DnnInitializerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    face_test::chosenArchive() = "DNNFD.dat";
    SetFilePathFunction(&face_test::answerChosen);
  }
  // Takes the callback away again, so that it does not reach tests outside this fixture.
  void TearDown() override { SetFilePathFunction(nullptr); }
};

// The two read methods report in opposite ways. extractEntry gives 0 for success, 1 for a damaged
// entry and 2 for a missing one, whereas readEntryText gives true when the entry is missing and
// false when the text was read.
TEST_F(DnnInitializerTest, ArchiveReaderResults) {
  const std::string good = face_test::bytesOf("DNNFD.dat");
  ZipArchiveReader reader;
  // A failed open leaves the reader usable; the same object opens a good archive next.
  EXPECT_FALSE(reader.open("not a zip", 9));
  ASSERT_TRUE(reader.open(good.data(), good.size()));
  std::vector<uint8_t> data;
  EXPECT_EQ(reader.extractEntry("missing", data), 2);
  EXPECT_EQ(reader.extractEntry("face/faceDetection.onnx", data), 0);
  EXPECT_GT(data.size(), 1000u);
  std::string text = "kept";
  EXPECT_TRUE(reader.readEntryText("missing", text));
  // A missing entry leaves the caller's text as it was.
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(reader.readEntryText("info.json", text));
  EXPECT_NE(text.find("FaceDetection"), std::string::npos);
  const std::string corrupt = face_test::bytesOf("DNNFD_corrupt.dat");
  // Opening succeeds although an entry is damaged. The damage shows only when that entry is
  // extracted.
  ASSERT_TRUE(reader.open(corrupt.data(), corrupt.size()));
  EXPECT_EQ(reader.extractEntry("face/faceDetection.onnx", data), 1);
}

TEST_F(DnnInitializerTest, LoadsBothDetectorsFromOneRead) {
  FaceDetector main("DNNFD.dat", "FaceDetection", "faceDetection");
  FaceDetector other("DNNFD.dat", "Other", "other");
  FaceDetector mobile("DNNFD.dat", "FaceDetection", "faceDetectionMobile");
  // Building a holder already enters its key in the table, with the id 0; an absent key would give
  // -1.
  EXPECT_EQ(modelIdOf(main.key()), 0);
  InitSetList sets;
  tavrin_test::LogCapture log;
  face_test::chosenArchive() = "DNNFD_groups.dat";
  // Returns 0 although two of the three networks get no data, so a caller has to look at the
  // slots.
  EXPECT_EQ(DnnInitializer::loadData({&main, &other, &mobile}, sets, ""), 0);
  ASSERT_EQ(sets.size(), 3u);
  // Here the slots without a network still hold a set, only one whose data is empty. Other
  // failures leave the slot null.
  ASSERT_TRUE(sets[0] && sets[1] && sets[2]);
  EXPECT_FALSE(sets[0]->data.empty());
  // "other" has no "minSizes": the detector refuses its entry.
  EXPECT_TRUE(sets[1]->data.empty());
  EXPECT_TRUE(sets[2]->data.empty());  // no such entry in this archive
  // One line for each of the two sets without data.
  EXPECT_EQ(log.count("Error: data absent!"), 2u);
  EXPECT_EQ(sets[0]->outputs.size(), 3u);
  EXPECT_EQ(main.version, 1);
  // Sets without data are passed over: the call gives 0 and their holders stay not ready.
  EXPECT_EQ(DnnInitializer::initSync(sets), 0);
  EXPECT_TRUE(main.ready);
  EXPECT_FALSE(other.ready);
  EXPECT_EQ(main.netInputWidth, 64);
  EXPECT_EQ(main.netInputHeight, 64);
  EXPECT_EQ(main.inputChannels, 3);
}

// Shows that the result and the data are separate answers. Broken JSON or an empty file gives 1,
// while an archive without its info, with mismatched counts, with a damaged entry or absent
// altogether gives 0 and no data.
TEST_F(DnnInitializerTest, LoadingEdgeCases) {
  struct Case {
    const char* archive;
    int result;
    bool data;
  };
  const Case cases[] = {
      {"DNNFD.dat", 0, true},           {"DNNFD_second.dat", 0, true},  {"DNNFD_noinfo.dat", 0, false},
      {"DNNFD_badjson.dat", 1, false},  {"DNNFD_empty.dat", 1, false},  {"DNNFD_counts.dat", 0, false},
      {"DNNFD_corrupt.dat", 0, false},  {"absent.dat", 0, false},
  };
  for (const Case& c : cases) {
    face_test::chosenArchive() = c.archive;
    FaceDetector holder("DNNFD.dat", "FaceDetection", "faceDetection");
    InitSetList sets;
    tavrin_test::LogCapture log;
    EXPECT_EQ(DnnInitializer::loadData({&holder}, sets, ""), c.result) << c.archive;
    ASSERT_EQ(sets.size(), 1u);
    // A null slot and a set with empty data both count as nothing loaded.
    EXPECT_EQ(sets[0] && !sets[0]->data.empty(), c.data) << c.archive;
    // Taken once and kept, so that several texts can be looked for in the same lines.
    const auto lines = log.take();
    auto has = [&lines](const std::string& text) {
      for (const auto& l : lines)
        if (l.message.find(text) != std::string::npos) return true;
      return false;
    };
    if (std::string(c.archive) == "DNNFD_counts.dat")
      EXPECT_TRUE(has("Exception while loading nets: 'inputNames' count (2) not equal to 'inputDims' count (1)!"));
    if (std::string(c.archive) == "DNNFD_corrupt.dat")
      EXPECT_TRUE(has("Error loading faceDetection from face/faceDetection.onnx"));
    // This archive ends with data all the same: the entry that fails is logged and does not end
    // the attempts for the holder.
    if (std::string(c.archive) == "DNNFD_second.dat")
      EXPECT_TRUE(has("Error params initialization of faceDetection from face/missing.onnx"));
  }
}

// The first holder names an archive without info. Loading stops there, so the second slot stays
// null even though its own archive is good, and the result is still 0.
TEST_F(DnnInitializerTest, ArchiveWithoutInfoEndsTheLoading) {
  FaceDetector first("DNNFD_noinfo.dat", "FaceDetection", "faceDetection");
  FaceDetector later("DNNFD.dat", "FaceDetection", "faceDetection");
  InitSetList sets;
  EXPECT_EQ(DnnInitializer::loadData({&first, &later}, sets, ""), 0);
  // There is a slot for every holder, including those never reached.
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_FALSE(sets[0]);
  EXPECT_FALSE(sets[1]);
  // Given bytes serve every holder, whatever file they name.
  EXPECT_EQ(DnnInitializer::loadData({&first, &later}, sets, face_test::bytesOf("DNNFD.dat")), 0);
  EXPECT_TRUE(sets[0] && !sets[0]->data.empty());
  EXPECT_TRUE(sets[1] && !sets[1]->data.empty());
}

// A file that cannot be read gives 0 and null slots, while bytes handed in that are no zip archive
// give 1.
TEST_F(DnnInitializerTest, UnreadableFileIsTriedAgainByALaterHolder) {
  FaceDetector first("absent.dat", "FaceDetection", "faceDetection");
  FaceDetector second("absent.dat", "FaceDetection", "faceDetection");
  InitSetList sets;
  EXPECT_EQ(DnnInitializer::loadData({&first, &second}, sets, ""), 0);
  EXPECT_FALSE(sets[0]);
  EXPECT_FALSE(sets[1]);
  EXPECT_EQ(DnnInitializer::loadData({&first}, sets, "not a zip archive"), 1);
}

// Follows the id in the shared table over a holder's life. Initialising sets it, 7 for the first
// archive and 0 for the other two, and release() removes the key altogether.
TEST_F(DnnInitializerTest, ModelIdentifiers) {
  struct Case {
    const char* archive;
    int id;
  };
  for (const Case& c : {Case{"DNNFD.dat", 7}, Case{"DNNFD_modelid.dat", 0}, Case{"DNNFD_fraction.dat", 0}}) {
    face_test::chosenArchive() = c.archive;
    FaceDetector holder("DNNFD.dat", "FaceDetection", "faceDetection");
    // Loads the archive and starts the runner in one call.
    nuvex::initDnnHolderSync(holder);
    EXPECT_TRUE(holder.ready) << c.archive;
    EXPECT_EQ(modelIdOf(holder.key()), c.id) << c.archive;
    // Set by hand, to show that release() clears it.
    holder.loadedOnce = true;
    holder.release();
    EXPECT_FALSE(holder.loadedOnce);
    // Starts as true, so the check passes only if the lookup really finds no entry.
    bool present = true;
    modelIdOf(holder.key(), &present);
    EXPECT_FALSE(present);
    EXPECT_FALSE(holder.ready);
    EXPECT_EQ(holder.runner, nullptr);
    // Releasing a second time changes nothing.
    holder.release();
    EXPECT_FALSE(holder.ready);
  }
}

// initDnnHolderSync answers 0 for each of these archives, so only the ready flag tells that there
// is no usable network.
TEST_F(DnnInitializerTest, BrokenModelsLeaveTheHolderNotReady) {
  for (const char* archive : {"DNNFD_garbage.dat", "DNNFD_corrupt.dat", "absent.dat"}) {
    face_test::chosenArchive() = archive;
    FaceDetector holder("DNNFD.dat", "FaceDetection", "faceDetection");
    testing::internal::CaptureStderr();
    EXPECT_EQ(nuvex::initDnnHolderSync(holder), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(holder.ready) << archive;
    // Only this archive yields bytes that reach a runner; the other two load no data. rfind with
    // position 0 tests whether the output starts with the prefix.
    if (std::string(archive) == "DNNFD_garbage.dat") EXPECT_EQ(err.rfind("[InferenceRunnerORT] ", 0), 0u) << err;
  }
  // The synchronous initialisation lets the runner's exception through.
  FaceDetector holder("DNNFD.dat", "FaceDetection", "faceDetection");
  InitSetList sets;
  // Loading does not look into the model: garbage bytes pass here with 0 and fail only when the
  // runner is built.
  ASSERT_EQ(DnnInitializer::loadData({&holder}, sets, face_test::bytesOf("DNNFD_garbage.dat")), 0);
  testing::internal::CaptureStderr();
  EXPECT_THROW(DnnInitializer::initSync(sets), std::exception);
  // Ends the capture, whose text is not needed. GoogleTest allows only one capture of stderr at a
  // time.
  testing::internal::GetCapturedStderr();
}

// Hands the same sets to the worker twice. The holders are examined only after join(), when no
// worker is still writing to them.
TEST_F(DnnInitializerTest, AsynchronousInitialisation) {
  FaceDetector main("DNNFD.dat", "FaceDetection", "faceDetection");
  FaceDetector mobile("DNNFD.dat", "FaceDetection", "faceDetectionMobile");
  FaceDetector missing("DNNFD.dat", "FaceDetection", "none");
  nuvex::DnnInitializerAsync async;
  {
    tavrin_test::LogCapture log;
    // Joining without a batch returns at once and logs nothing.
    async.join();  // nothing to wait for
    EXPECT_EQ(log.take().size(), 0u);
  }
  InitSetList sets;
  ASSERT_EQ(DnnInitializer::loadData({&main, &mobile, &missing}, sets, ""), 0);
  tavrin_test::LogCapture log;
  async.initAsync(sets);
  async.initAsync(sets);  // waits for the first batch
  // Holds only if running() stays true until join(), even when the worker has already finished.
  EXPECT_TRUE(async.running());
  async.join();
  EXPECT_FALSE(async.running());
  EXPECT_TRUE(main.ready);
  // The second batch does not undo the first: both networks are still ready after it.
  EXPECT_TRUE(mobile.ready);
  EXPECT_FALSE(missing.ready);
  EXPECT_EQ(log.count("Net none from DNNFD.dat not found!"), 2u);  // one per batch
  EXPECT_TRUE(sets[0]->data.empty());  // freed by the worker
}

// A listing maps an archive to its groups and a group to the names of its networks. A group the
// archive lacks gets no entry, while a group without names gets an empty set.
TEST_F(DnnInitializerTest, ListsNetworksOfGroups) {
  nuvex::NetListing listing;
  EXPECT_EQ(DnnInitializer::listAvailableNets({"DNNFD.dat", "DNNFD_nonames.dat"}, {"FaceDetection", "Other"}, listing),
            0);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing["DNNFD.dat"]["FaceDetection"],
            (std::unordered_set<std::string>{"faceDetection", "faceDetectionMobile"}));
  EXPECT_EQ(listing["DNNFD.dat"].count("Other"), 0u);
  EXPECT_TRUE(listing["DNNFD_nonames.dat"]["FaceDetection"].empty());
  // The absent archive ends the listing with 1. Only DNNFD.dat, which comes before it, is listed;
  // DNNFD_groups.dat after it is not reached, and the entries of the call above are gone.
  EXPECT_EQ(DnnInitializer::listAvailableNets({"DNNFD.dat", "absent.dat", "DNNFD_groups.dat"}, {"FaceDetection"},
                                              listing),
            1);
  EXPECT_EQ(listing.size(), 1u);
  EXPECT_EQ(DnnInitializer::listAvailableNets({"DNNFD_badjson.dat"}, {"FaceDetection"}, listing), 1);
}

// Follows the environment behind the runners: made with the first of them, shared while any is
// alive, freed with the last.
TEST(RunnerBackend, SharedByEveryRunnerAndFreedWithTheLast) {
  const std::string bytes = face_test::bytesOf("DNNFD.dat");
  ZipArchiveReader reader;
  ASSERT_TRUE(reader.open(bytes.data(), bytes.size()));
  std::vector<uint8_t> model;
  ASSERT_EQ(reader.extractEntry("face/faceDetection.onnx", model), 0);
  // Baselines, because runners made elsewhere in the process may still be alive.
  const uint64_t before = inference::InferenceRunnerORT::liveRunners();
  const uint64_t made = inference::InferenceRunnerORT::environmentsCreated();
  std::unique_ptr<inference::InferenceRunnerORT> a, b;
  // Two threads build a runner at the same moment, to show that the race creates a single
  // environment. Each writes its own pointer, and the model bytes are only read.
  std::thread t1([&] { a = std::make_unique<inference::InferenceRunnerORT>(std::vector<inference::TensorInfo>{},
                                                                           std::vector<inference::TensorInfo>{},
                                                                           model.data(), model.size()); });
  std::thread t2([&] { b = std::make_unique<inference::InferenceRunnerORT>(std::vector<inference::TensorInfo>{},
                                                                           std::vector<inference::TensorInfo>{},
                                                                           model.data(), model.size()); });
  t1.join();
  t2.join();
  EXPECT_EQ(inference::InferenceRunnerORT::liveRunners(), before + 2);
  EXPECT_TRUE(inference::InferenceRunnerORT::environmentExists());
  a.reset();
  b.reset();
  EXPECT_EQ(inference::InferenceRunnerORT::liveRunners(), before);
  // The environment can be gone only if no other runner was alive at the start.
  if (before == 0) {
    EXPECT_FALSE(inference::InferenceRunnerORT::environmentExists());
    // One more than before, although two runners were built.
    EXPECT_EQ(inference::InferenceRunnerORT::environmentsCreated(), made + 1);
    inference::InferenceRunnerORT c({}, {}, model.data(), model.size());
    // A runner built after the last one went away needs a new environment, hence the second step.
    EXPECT_EQ(inference::InferenceRunnerORT::environmentsCreated(), made + 2);
  }
  // Neither empty nor meaningless bytes make a runner. The constructor writes one prefixed message
  // to stderr and throws, and the count of live runners stays as it was.
  for (const std::string& broken : {std::string(), std::string("random bytes, no model")}) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(inference::InferenceRunnerORT({}, {}, broken.data(), broken.size()), std::exception);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[InferenceRunnerORT] ", 0), 0u);
  }
  EXPECT_EQ(inference::InferenceRunnerORT::liveRunners(), before);
}

TEST(RunnerOutputs, ToImage) {
  std::vector<float> values(24);
  // Each value equals its own index, so an expected pixel shows which floats it was read from. The
  // 24 floats fill an image 4 wide and 2 high with 3 channels.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
  const std::vector<std::vector<float>> outs{values};
  using R = inference::InferenceRunnerORT;
  // A width of 0, like a missing output in the next check, gives an empty image and no exception.
  EXPECT_TRUE(R::outputToImage(outs, {0, 5}, 1, false).empty());
  EXPECT_TRUE(R::outputToImage({}, {2, 2}, 1, false).empty());
  const cv::Mat one = R::outputToImage(outs, {4, 2}, 1, false);
  ASSERT_EQ(one.type(), CV_32F);
  EXPECT_EQ(one.ptr<float>(), outs[0].data());  // a view, no copy
  // Row 1, column 3 of an image 4 wide is float 1 * 4 + 3 = 7. One channel uses just the first 8
  // of the 24 floats.
  EXPECT_EQ(one.at<float>(1, 3), 7.f);
  const cv::Mat inter = R::outputToImage(outs, {4, 2}, 3, true);
  ASSERT_EQ(inter.type(), CV_32FC3);
  // Interleaved, each pixel takes three floats in a row, so the second pixel starts at float 3.
  EXPECT_EQ(inter.at<cv::Vec3f>(0, 1), cv::Vec3f(3, 4, 5));
  // Four channels would need 4 * 2 * 4 = 32 floats, more than the 24 there are.
  EXPECT_TRUE(R::outputToImage(outs, {4, 2}, 4, true).empty());
  EXPECT_TRUE(R::outputPlanesToImage(outs, {4, 2}, 1).empty());
  const cv::Mat planes = R::outputToImage(outs, {4, 2}, 3, false);
  ASSERT_EQ(planes.type(), CV_32FC3);
  // In planar order each channel is a block of 4 * 2 = 8 floats, so the first pixel takes floats
  // 0, 8 and 16.
  EXPECT_EQ(planes.at<cv::Vec3f>(0, 0), cv::Vec3f(0, 8, 16));
  EXPECT_EQ(planes.at<cv::Vec3f>(1, 3), cv::Vec3f(7, 15, 23));
}

// A holder whose three numbers are the positions of width, height and channels within the input
// shape, not sizes; -1 leaves a position open. Its names are never used to load anything here.
struct Positions : DnnHolder {
  Positions(int32_t w, int32_t h, int32_t c) : DnnHolder("x.dat", "g", "n", w, h, c) {}
};

// Detection works out the layout from the shape alone, while readInputDimensions is told the
// positions. Detection refuses free dimensions, a first dimension of 2 and a shape with only three
// dimensions.
TEST(HolderDimensions, DetectAndRead) {
  Positions h(-1, -1, -1);
  // Channels could be first or last in this shape; position 1 wins.
  EXPECT_TRUE(h.detectInputDimensions({{1, 3, 3, 3}}));
  EXPECT_EQ(h.inputChannelIndex, 1);
  EXPECT_EQ(h.netInputHeight, 3);
  EXPECT_TRUE(h.detectInputDimensions({{1, 160, 160, 1}}));
  EXPECT_EQ(h.inputChannelIndex, 3);
  EXPECT_TRUE(h.channelsLast);
  EXPECT_FALSE(h.detectInputDimensions({{1, 3, -1, -1}}));
  EXPECT_FALSE(h.detectInputDimensions({{2, 3, 8, 8}}));
  EXPECT_FALSE(h.detectInputDimensions({{1, 3, 8}}));
  Positions r(-1, -1, -1);
  Json::Value p;
  p["w"] = 3;
  p["h"] = 2;
  // Positions 3 and 2 of the shape pick 512 as the width and 256 as the height. No channel
  // position is given, so that one stays at -1.
  EXPECT_TRUE(r.readInputDimensions(p, {{1, 3, 256, 512}}));
  EXPECT_EQ(r.netInputWidth, 512);
  EXPECT_EQ(r.netInputHeight, 256);
  EXPECT_EQ(r.inputChannelIndex, -1);
  p["w"] = 0;
  p["h"] = 0;
  // Width and height both at position 0 are refused.
  EXPECT_FALSE(r.readInputDimensions(p, {{1, 3, 256, 512}}));
}

// Shows that any runner makes the holder ready. Trouble with the dimensions is only logged, and a
// null runner alone takes readiness away.
TEST(HolderDimensions, RunnerBinding) {
  const std::string bytes = face_test::bytesOf("DNNFD.dat");
  ZipArchiveReader reader;
  ASSERT_TRUE(reader.open(bytes.data(), bytes.size()));
  std::vector<uint8_t> model;
  ASSERT_EQ(reader.extractEntry("face/faceDetection.onnx", model), 0);
  // Builds a runner over the real model with the declared input shape; an empty shape declares no
  // input at all.
  auto make = [&model](std::vector<int64_t> shape) {
    std::vector<inference::TensorInfo> inputs;
    if (!shape.empty()) inputs.push_back({"input", shape});
    return std::make_unique<inference::InferenceRunnerORT>(inputs, std::vector<inference::TensorInfo>{}, model.data(),
                                                           model.size());
  };
  {
    Positions h(2, 3, -1);
    h.dimsDetected = h.detectInputDimensions({{1, 3, 640, 640}});
    tavrin_test::LogCapture log;
    auto runner = make({1, 3, 640, 640});
    h.setRunner(runner);
    // The holder has taken the runner over, leaving the caller's pointer null.
    EXPECT_EQ(runner, nullptr);
    EXPECT_TRUE(h.ready);
    EXPECT_EQ(h.netInputWidth, 640);
    EXPECT_EQ(log.count("fully or partially were initialized by automatic dimensionality detection"), 1u);
  }
  {
    // Position 0 is not accepted for the width, yet the runner is bound and the holder becomes
    // ready.
    Positions h(0, 3, -1);
    tavrin_test::LogCapture log;
    h.setRunner(make({1, 3, 64, 64}));
    EXPECT_TRUE(h.ready);
    const auto lines = log.take();
    size_t incorrect = 0, warning = 0;
    for (const auto& l : lines) {
      // Adds 1 for a line that contains the text and 0 for any other.
      incorrect += l.message.find("Incorrect indexes were submitted to the constructor.") != std::string::npos;
      warning += l.message.find("Something went wrong while updating network dimensions.") != std::string::npos;
    }
    EXPECT_EQ(incorrect, 1u);
    EXPECT_EQ(warning, 1u);
  }
  {
    Positions h(2, 3, -1);
    tavrin_test::LogCapture log;
    // With no declared input there is no shape to read, which brings the warning but no failure.
    h.setRunner(make({}));
    EXPECT_TRUE(h.ready);
    EXPECT_EQ(log.count("Something went wrong while updating network dimensions."), 1u);
    std::unique_ptr<inference::InferenceRunnerORT> none;
    // A null runner replaces the one held, so the holder ends up empty and not ready.
    h.setRunner(none);
    EXPECT_FALSE(h.ready);
    EXPECT_EQ(h.runner, nullptr);
  }
  {
    // Free dimensions: the constructor's positions give width -1.
    Positions h(2, 3, -1);
    // The free dimensions are taken over as they stand, so a width or height of -1 is possible
    // after binding.
    h.setRunner(make({1, 3, -1, -1}));
    EXPECT_EQ(h.netInputWidth, -1);
    EXPECT_EQ(h.netInputHeight, -1);
  }
}

}  // namespace
