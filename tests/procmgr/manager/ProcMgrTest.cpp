// The processing manager's command table against fake scenario-manager and
// chip modules: request preparation, the forwarded commands, the answer
// parts, the request lock, and the answers that need no other module.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"
#include "common/log/logger.h"
#include "common/files/PrivateFolders.h"
#include "common/log/writers.h"
#include "common/threads/RequestScope.h"
#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"
#include "common/images/dib_mat.h"
#include "common/images/image_lists.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/ProcMgr.h"
#include "procmgr/manager/SessionLogFolder.h"
#include "results/codecs/base64.h"
#include "results/rcl_holder.h"
#include "results/records/device_type_records.h"

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;
using rclhelp::jsonFromStdString;

// SetUp registers the fake under this id and TearDown unregisters it by the same one, so it must
// not match the id of a module registered alongside it.
constexpr ModuleOrchestrator::ModuleId kManagerFakeId = 0x5EED0099;

// The pixels are random, so two calls give different pictures of one size. BMP keeps them without
// loss. cv::Mat takes rows first, hence height before width.
std::string Base64Bmp(int width, int height) {
  cv::Mat image(height, width, CV_8UC3);
  cv::randu(image, 0, 255);
  std::vector<uchar> bytes;
  cv::imencode(".bmp", image, bytes);
  Base64Encoder encoder(bytes.data(), bytes.size());
  return encoder.Result();
}

// Collects what the command writes to standard output. The exit status is dropped and a pipe that
// cannot be opened gives an empty string, so callers have to judge success by the text they get
// back.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Puts the real manager and one fake module into the shared orchestrator. Tests send commands
// through Process, the manager forwards its own commands to the fake, and Answer records what
// arrived and replies from the fixture's members. A test steers the replies by changing those
// members before it calls Process.
class ProcMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& o = ModuleOrchestrator::Instance();
    id_ = o.RegisterModule<procmgr::ProcMgr>();
    // The typed lookup gives a weak pointer. The fixture locks it so that tests can read counters
    // and the transaction identifier straight from the manager that serves the commands.
    manager_ = o.GetTypedModule<procmgr::ProcMgr>().lock();
    ASSERT_NE(manager_, nullptr);
    // The commands the fake handles. 12218, 12219 and 12524 are handled here but are left out of
    // the callable declaration that follows, and the tests below still count or answer calls of
    // them. The lambda captures the fixture, so the fake has to be unregistered before the fixture
    // goes.
    fake_ = std::make_shared<modtest::FakeModule>(
        std::initializer_list<int32_t>{12201, 12202, 12203, 12204, 12205, 12209, 12212, 12213, 12217, 12218, 12219,
                                       12500, 12524, 2704, 13801},
        [this](int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
               char** text) { return Answer(command, input, json, output, text); });
    // The commands the scenario manager, the descriptions and the image
    // security declare callable, as theirs do.
    fake_->Callable({12201, 12202, 12203, 12204, 12205, 12209, 12212, 12213, 12217, 12500, 2704, 13801});
    ASSERT_TRUE(o.Register(fake_, kManagerFakeId, "fake scenario manager", {}));
  }
  void TearDown() override {
    // The fixture's own reference goes first, so that it does not keep the manager alive beyond
    // its unregistration.
    manager_.reset();
    ModuleOrchestrator::Instance().Unregister(kManagerFakeId);
    ModuleOrchestrator::Instance().Unregister(id_);
  }

  // Plays the modules behind the manager. Pointers handed back lead into fixture members, so they
  // stay valid after the call, until the next 12204 rebuilds the list or a test assigns a new
  // text.
  int Answer(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
             char** text) {
    // Keeps the last text and input count per command, so a second call overwrites the first. A
    // null text is stored as an empty one. The entry still appears, which lets tests tell a
    // forwarded command without text from one that was not forwarded.
    jsons[command] = json != nullptr ? json : "";
    inputCounts[command] = input != nullptr ? input->Count : 0;
    if (command == 12204) {
      // Each seen member is reset before its scan, so a request that lacks an entry leaves it
      // empty instead of showing the one of an earlier call.
      seenImage = cv::Mat();
      seenImageInputParams.clear();
      for (uint32_t i = 0; input != nullptr && i < input->Count; ++i)
        if (input->List[i].result_type == 111 && input->List[i].buffer != nullptr)
          seenImageInputParams.emplace_back(reinterpret_cast<const char*>(input->List[i].buffer),
                                            input->List[i].buf_length);
      seenDeviceRecords.clear();
      for (uint32_t i = 0; input != nullptr && i < input->Count; ++i)
        if (input->List[i].result_type == 82 && input->List[i].buffer != nullptr) {
          const uint8_t* record = input->List[i].buffer;  // a packed record's member, read by value
          // Copies as many bytes as the entry states, so a test can check the stated length as
          // well as the content.
          seenDeviceRecords.emplace_back(record, record + input->List[i].buf_length);
        }
      for (uint32_t i = 0; input != nullptr && i < input->Count; ++i)
        if (input->List[i].result_type == 1) {
          auto* image = reinterpret_cast<TRawImageContainer*>(input->List[i].buffer);
          // The wrapped picture lies over the request's own memory, which need not outlast the
          // call, so the pixels are cloned. The loop stops at the first raw image, while
          // seenRawImages below collects them in full.
          seenImage = common::images::WrapDib(image->bmi, image->bits).clone();
          break;
        }
      seenRawImages.clear();
      for (uint32_t i = 0; input != nullptr && i < input->Count; ++i)
        if (input->List[i].result_type == 1) {
          auto* image = reinterpret_cast<TRawImageContainer*>(input->List[i].buffer);
          // The page index is stored beside the pixels, so a test can check that place in the list
          // and page number still agree after images were converted.
          seenRawImages.push_back({input->List[i].page_idx, common::images::WrapDib(image->bmi, image->bits).clone()});
        }
      // Entries of type 16 carry the uncropped copy, read here in the same way as the raw image.
      // An empty picture afterwards means the request had none.
      seenUncropped = cv::Mat();
      for (uint32_t i = 0; input != nullptr && i < input->Count; ++i)
        if (input->List[i].result_type == 16) {
          auto* image = reinterpret_cast<TRawImageContainer*>(input->List[i].buffer);
          seenUncropped = common::images::WrapDib(image->bmi, image->bits).clone();
          break;
        }
      // The answer list is rebuilt on each call and owned by the fixture. It holds one container
      // of type 64 with three bytes, which is why the tests expect a list of one.
      produced.clear();
      TResultContainer status{};
      status.result_type = 64;
      status.buffer = status3;
      status.buf_length = sizeof(status3);
      produced.add(status);
      if (output != nullptr) *output = &produced.list();
      if (text != nullptr) *text = moduleAnswer.data();
      return 0;
    }
    if (command == 12524) {
      // The text is handed out even when caKeysResult stands for a failure, so a failing case
      // differs from a working one in the result alone.
      if (text != nullptr) *text = caKeysXml.data();
      return caKeysResult;
    }
    // Without a frameAnswer a frame falls through to the end and answers 0 with no text, so
    // whatever the answer then holds comes from the manager itself.
    if (command == 12201 && !frameAnswer.empty()) {
      if (text != nullptr) *text = frameAnswer.data();
      return 0;
    }
    if (command == 12219) {
      if (text != nullptr) *text = retrievalAnswer.data();
      return 0;
    }
    // These two answer 1 and hand out nothing, so the manager has to go on without data from them.
    // The device type test still counts the calls of 13801.
    if (command == 2704 || command == 13801) return 1;
    return 0;
  }

  // Runs a command; the answer text is parsed into `answer`.
  int Process(int command, const std::string& json, const TResultContainerList* input = nullptr) {
    // Both start out null, so an output the command did not set can be told from one it did.
    TResultContainerList* output = nullptr;
    char* text = nullptr;
    // Goes through the orchestrator rather than calling the manager directly, so the command is
    // routed as for any other caller. An empty text is sent as a null pointer, which is how the
    // tests send a request without JSON.
    const int result =
        ModuleOrchestrator::Instance().Call(command, input, json.empty() ? nullptr : json.c_str(), &output, &text);
    // The text is copied before it is parsed. The list is kept as a bare pointer and has to be
    // read before the next command.
    answerText = text != nullptr ? text : "";
    answer = jsonFromStdString(answerText);
    outputList = output;
    return result;
  }

  ModuleOrchestrator::ModuleId id_ = 0;
  std::shared_ptr<procmgr::ProcMgr> manager_;
  std::shared_ptr<modtest::FakeModule> fake_;
  std::map<int, std::string> jsons;
  std::map<int, uint32_t> inputCounts;
  RclHolder produced;
  uint8_t status3[3] = {1, 2, 3};
  // Text of the 12204 answer. Answer reads it at the time of the call, so a test may assign a new
  // one between two requests.
  std::string moduleAnswer = R"({"ProcessingFinished":1,"moduleKey":"from the module"})";
  // While this is empty, 12201 answers without a text.
  std::string frameAnswer;
  std::string retrievalAnswer = R"({"documents":[{"family_name":"X"}],"version":"1.0"})";
  std::string caKeysXml;
  // The key test takes 1 as the working result of 12524, and 3 there makes the manager's command
  // end in 2.
  int caKeysResult = 1;
  std::string answerText;
  cv::Mat seenImage;
  cv::Mat seenUncropped;
  // Every raw image of the still-image request, in list order, by page.
  std::vector<std::pair<uint32_t, cv::Mat>> seenRawImages;
  std::vector<std::string> seenImageInputParams;
  std::vector<std::vector<uint8_t>> seenDeviceRecords;
  Json::Value answer;
  // Points at a list owned elsewhere, or is null when the command gave none. The fixture does not
  // free it.
  TResultContainerList* outputList = nullptr;
};

TEST_F(ProcMgrTest, ImageRequestIsPreparedForwardedAndAnsweredInPartOrder) {
  // The defaults overlap with the request on purpose: y and dateFormat are set in both, z in the
  // defaults only. This shows which side wins and that nested objects are merged member by member.
  manager_->setProcessParamDefaults(jsonFromStdString(
      R"({"authParams":{"y":"default","z":"default"},"dateFormat":"default","logLevel":"Info"})"));
  const std::string request = R"({"processParam":{"scenario":"FullProcess","dateFormat":"request",)"
                              R"("authParams":{"y":"request"},"customParams":{"authParams":{"x":1},"alreadyCropped":false}},)"
                              R"("images":[{"light":6,"pageIdx":0,"data":")" +
                              Base64Bmp(64, 48) + R"("}]})";
  ASSERT_EQ(Process(12104, request), 0) << answerText;
  EXPECT_EQ(fake_->CallCount(12205), 1);  // one new document, through 12105
  EXPECT_EQ(fake_->CallCount(12204), 1);
  EXPECT_EQ(inputCounts[12204], 1u);  // the decoded image
  // authParams is put together from three places. The request gives y, customParams gives x and
  // the defaults give z, so what is forwarded holds x = 1, y = "request" and z = "default".
  const Json::Value forwarded = jsonFromStdString(jsons[12204]);
  const Json::Value& p = forwarded["processParam"];
  EXPECT_FALSE(p.isMember("customParams"));
  EXPECT_EQ(p["authParams"]["x"].asInt(), 1);
  EXPECT_EQ(p["authParams"]["y"].asString(), "request");  // defaults never overwrite
  EXPECT_EQ(p["authParams"]["z"].asString(), "default");
  EXPECT_EQ(p["dateFormat"].asString(), "request");
  // The request did not ask for this. The manager sets it for a still image.
  EXPECT_TRUE(p["singleImageProcess"].asBool());
  EXPECT_FALSE(forwarded.isMember("images"));  // decoded members leave the request
  EXPECT_EQ(forwarded["trans_id"].asString(), manager_->transactionId());
  // C, then A, then S (the module's text overrides the command's own keys),
  // then E and T.
  ASSERT_TRUE(answer.isObject()) << answerText;
  EXPECT_EQ(answer["ContainerList"]["List"].size(), 1u);
  EXPECT_EQ(answer["ContainerList"]["List"][0]["result_type"].asInt(), 64);
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
  EXPECT_EQ(answer["moduleKey"].asString(), "from the module");
  EXPECT_TRUE(answer["TransactionInfo"].isObject());
  EXPECT_EQ(answer["TransactionInfo"]["TransactionID"].asString(), manager_->transactionId());
  EXPECT_FALSE(answer.isMember("log"));
  // Without statistics, logs or issues asked for: C, A, S, E and T only.
  std::vector<std::string> keys = answer.getMemberNames();
  // getMemberNames returns the keys sorted by byte value, so upper case comes before lower case.
  // The comparison therefore fixes which keys exist, not the order in which they were written.
  EXPECT_EQ(keys, (std::vector<std::string>{"ContainerList", "ProcessingFinished", "TransactionInfo", "elapsedTime",
                                            "moduleKey"}));
  ASSERT_NE(outputList, nullptr);
  EXPECT_EQ(outputList->Count, 1u);

  // A finished result asked back as a package: no output list, and the
  // answer describes the package and its key.
  const std::string packaged = R"({"processParam":{"scenario":"FullProcess","returnPackageForReprocess":true},)"
                               R"("images":[{"light":6,"pageIdx":0,"data":")" + Base64Bmp(64, 48) + R"("}]})";
  ASSERT_EQ(Process(12104, packaged), 0) << answerText;
  EXPECT_EQ(outputList, nullptr);
  std::vector<int> types;
  // There is no output list to look at here, so the container types are read from the answer text.
  // The checks ask for 49 and 50 to be among them and leave room for others.
  for (const Json::Value& c : answer["ContainerList"]["List"]) types.push_back(c["result_type"].asInt());
  EXPECT_NE(std::find(types.begin(), types.end(), 49), types.end()) << answerText.substr(0, 400);
  EXPECT_NE(std::find(types.begin(), types.end(), 50), types.end());

  // A module answer that sets a key the command set too wins over it.
  moduleAnswer = R"({"ProcessingFinished":0,"TransactionInfo":{"Tag":"overridden by T?"}})";
  ASSERT_EQ(Process(12104, request), 0);
  // The command's own value was 1 in the first request, so a 0 here can come only from the
  // module's text.
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 0);
  EXPECT_NE(answer["TransactionInfo"]["Tag"].asString(), "overridden by T?");  // T comes after S

  // A module answer without the key leaves the command's own.
  moduleAnswer = R"({"moduleKey":"from the module"})";
  ASSERT_EQ(Process(12104, request), 0);
  EXPECT_EQ(answer["ProcessingFinished"], Json::Value(1)) << answerText;
}

// Encodes the given picture with its own number of channels, so a one-channel picture arrives as a
// grey page. The overload above makes three-channel pictures only.
std::string Base64Bmp(const cv::Mat& image) {
  std::vector<uchar> bytes;
  cv::imencode(".bmp", image, bytes);
  Base64Encoder encoder(bytes.data(), bytes.size());
  return encoder.Result();
}

// Grey pages under white light reach the scenario manager in colour, each
// in its own place in the list and with its own pixels; a colour page keeps
// its place between them. Freed memory is scrambled meanwhile, so a page
// read through a record the conversion had moved shows.
TEST_F(ProcMgrTest, GreyPagesUnderWhiteLightAreConvertedInTheirPlaces) {
  struct Case {
    const char* name;
    std::vector<int> channels;  // of each page, pages 0, 1, ... in order
  } cases[] = {
      {"two grey pages", {1, 1}},
      {"grey, colour, grey", {1, 3, 1}},
      {"colour, grey", {3, 1}},
      {"three grey pages", {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cv::Mat> pages;
    std::string images;
    for (size_t page = 0; page < c.channels.size(); ++page) {
      // Each page gets its own level: 40 for page 0, 100 for page 1 and 160 for page 2. Pixels
      // that ended up in the wrong place therefore show in the comparison below.
      cv::Mat pixels(12, 16, CV_8UC(c.channels[page]), cv::Scalar::all(40.0 + 60.0 * page));
      pages.push_back(pixels);
      images += std::string(images.empty() ? "" : ",") + R"({"light":6,"pageIdx":)" + std::to_string(page) +
                R"(,"data":")" + Base64Bmp(pixels) + R"("})";
    }
    mallopt(M_PERTURB, 0xA5);  // (the sanitizers poison freed memory instead)
    // The memory setting is switched off straight after this call and before the first assertion,
    // because an assertion that fails returns at once and would leave it on for the tests that
    // follow.
    const int result = Process(12104, R"({"processParam":{"scenario":"FullProcess"},"images":[)" + images + "]}");
    mallopt(M_PERTURB, 0);
    ASSERT_EQ(result, 0) << answerText;
    // Checked before the loop that indexes the list. It also shows that converting a page replaces
    // its entry and neither adds nor drops one.
    ASSERT_EQ(seenRawImages.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "list position " << i);
      EXPECT_EQ(seenRawImages[i].first, i);
      const cv::Mat& seen = seenRawImages[i].second;
      ASSERT_EQ(seen.channels(), 3);
      cv::Mat expected;
      // A grey page is expected with its level repeated in three channels, a colour page just as
      // it was sent.
      if (pages[i].channels() == 1) cv::cvtColor(pages[i], expected, cv::COLOR_GRAY2BGR);
      else expected = pages[i];
      ASSERT_EQ(seen.size(), expected.size());
      // The largest difference of any channel has to be zero. cv::norm needs equal sizes, so the
      // size is asserted first.
      EXPECT_EQ(cv::norm(seen, expected, cv::NORM_INF), 0.0);
    }
  }
}

// Every null member of a JSON value, by its path.
void NullMembers(const Json::Value& value, const std::string& path, std::vector<std::string>& found) {
  // Walks the value depth first. For {"a":{"b":null}} it reports "/a/b", and array elements are
  // named by their index. A null root is reported too, under the path it was given, so it does not
  // pass for a value without nulls.
  if (value.isNull()) found.push_back(path);
  if (value.isObject())
    for (const std::string& name : value.getMemberNames()) NullMembers(value[name], path + "/" + name, found);
  if (value.isArray())
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) NullMembers(value[i], path + "/" + std::to_string(i), found);
}

// In jsoncpp, looking up a missing name on a value that is not const inserts it as null. A lookup
// on the request itself would therefore send the modules a member the caller did not write, and
// this test searches the forwarded text for such nulls.
TEST_F(ProcMgrTest, ForwardedRequestsGainNoMembersTheManagerOnlyLookedFor) {
  struct Case {
    const char* name;
    // The command sent to the manager, and the command under which its prepared text reaches the
    // fake.
    int command, forwarded;
    std::string request;
  } cases[] = {
      {"frame without parameters", 12101, 12201, R"({"processParam":{}})"},
      {"frame of a scenario", 12101, 12201, R"({"processParam":{"scenario":"Mrz"}})"},
      {"image", 12104, 12204, R"({"processParam":{"scenario":"FullProcess"},"images":[{"light":6,"pageIdx":0,"data":")" +
                                  Base64Bmp(16, 12) + R"("}]})"},
      {"image with its frame", 12104, 12204,
       R"({"processParam":{"scenario":"Mrz"},"imageInputParam":{"frameLeft":0,"frameRight":16,"frameTop":0,)"
       R"("frameBottom":12},"images":[{"light":6,"pageIdx":0,"data":")" + Base64Bmp(16, 12) + R"("}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Process(c.command, c.request), 0) << answerText;
    std::vector<std::string> nulls;
    NullMembers(jsonFromStdString(jsons[c.forwarded]), "", nulls);
    EXPECT_EQ(nulls, std::vector<std::string>()) << jsons[c.forwarded];
  }
}

TEST_F(ProcMgrTest, TimeOnlyAppearsWhenTheDocumentWatchRan) {
  ASSERT_EQ(Process(12105, R"({"processParam":{}})"), 0);
  // A new document alone gives no time. That an image request does give one is checked by the
  // exact key list of the first test.
  EXPECT_FALSE(answer.isMember("elapsedTime")) << answerText;
  ASSERT_EQ(Process(12101, R"({"processParam":{"scenario":"Mrz"}})"), 0);
  EXPECT_EQ(fake_->CallCount(12201), 1);
  // The frame is forwarded with the time-out defaults of a frame request.
  const Json::Value p = jsonFromStdString(jsons[12201])["processParam"];
  // The request named neither time-out, so both values were filled in while it was prepared.
  EXPECT_EQ(p["timeout"].asInt(), 20000);
  EXPECT_EQ(p["timeoutFromFirstDetect"].asInt(), 5000);
  // The 12105 before it did not count as a frame.
  EXPECT_EQ(manager_->frameCounter(), 1);
}

TEST_F(ProcMgrTest, AScenarioAnswerWithTheImageHashKeepsItsPartsInTheResponse) {
  // With "debugGetImageHash" the scenario answers its result and the input
  // hash as a list of two parts.
  frameAnswer = R"([{"ProcessingFinished":1,"moduleKey":"from the module"},{"inputHash":["aGFzaA=="]}])";
  // The two objects of the array have to end up side by side in one answer, so ProcessingFinished,
  // moduleKey and inputHash are read below as members of the same object.
  ASSERT_EQ(Process(12101, R"({"processParam":{"scenario":"Mrz","debugGetImageHash":true}})"), 0) << answerText;
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1) << answerText;
  EXPECT_EQ(answer["moduleKey"].asString(), "from the module");
  ASSERT_TRUE(answer["inputHash"].isArray()) << answerText;
  EXPECT_EQ(answer["inputHash"][0].asString(), "aGFzaA==");
}

TEST_F(ProcMgrTest, FrameworkInitAnswersWhileAnotherThreadHoldsTheLock) {
  std::promise<void> locked, release;
  // The lock has to be held by another thread. It is recursive, so a holder on the calling thread
  // would be let in again and the test would show nothing.
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> lock(manager_->requestLock());
    locked.set_value();
    release.get_future().wait();
  });
  // Waits until the lock is really taken, otherwise the command could run before the holder does.
  locked.get_future().wait();
  // Runs on a thread of its own so that a command stuck on the lock can be noticed by the timed
  // wait instead of hanging the test.
  auto init = std::async(std::launch::async, [this] { return manager_->process(205, nullptr, nullptr, nullptr, nullptr); });
  const bool answered = init.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The lock is released and the holder joined before anything is asserted. The future's
  // destructor waits for the command, and destroying a thread that is still joinable ends the
  // process, so an early return must not come before these two lines.
  release.set_value();
  holder.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(init.get(), 0);
}

TEST_F(ProcMgrTest, CommandsWithoutWorkHereAnswerTheirCodes) {
  struct Case {
    int command;
    std::string json;
    int result;
    int finished;
  };
  // Result 1 stands for a command the manager does not have, 2 for input it cannot use and 4 for
  // reprocessing without stored data.
  for (const Case& c : std::vector<Case>{
           {12130, "{}", 1, 0},                                  // not a command of the manager
           {12120, "{}", 4, 0},                                  // nothing stored to reprocess
           {12118, R"({"processParam":{"publicKey":"x"}})", 2, 0},  // no private key
           {12117, "{}", 2, 0},                                  // no answer pointer for the switches
       }) {
    SCOPED_TRACE(c.command);
    // Calls the manager directly with no output and no text pointer. That is what makes 12117
    // answer 2, and it shows that the other commands cope without a place for their answer.
    const int result = manager_->process(c.command, nullptr, c.json.c_str(), nullptr, nullptr);
    EXPECT_EQ(result, c.result);
  }
  // The same command with a place for the text: the result stays 4, and the answer still comes as
  // JSON with ProcessingFinished 0.
  EXPECT_EQ(Process(12120, "{}"), 4);
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 0) << answerText;
  // Stored reprocessing data is answered until the next document.
  ASSERT_EQ(Process(12101, R"({"processParam":{"reprocData":{"CA":{"k":1}}}})"), 0);
  // The frame before stored {"CA":{"k":1}} from its reprocData. It comes back with CA at the top
  // level of the answer, now with result 0 and ProcessingFinished 1.
  ASSERT_EQ(Process(12120, "{}"), 0);
  EXPECT_EQ(answer["CA"]["k"].asInt(), 1);
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
  // A new document drops the stored data, so the next 12120 is back at 4.
  ASSERT_EQ(Process(12105, "{}"), 0);
  EXPECT_EQ(Process(12120, "{}"), 4);
}

TEST_F(ProcMgrTest, BadRequestTextsStillAnswerValidJson) {
  for (const std::string& text : {std::string("{bad"), std::string("[1,2"), std::string("\xff\xfe"), std::string()}) {
    SCOPED_TRACE(text);
    // The result is left unchecked. What counts is that an answer which parses as an object comes
    // back for broken text, for bytes that are not UTF-8 and for no text at all, which Process
    // sends as null.
    Process(12105, text);
    ASSERT_TRUE(answer.isObject()) << answerText;
    EXPECT_EQ(answer["ProcessingFinished"].asInt(), 0);
  }
  // A member of the wrong type where an integer is read.
  const std::string request = R"({"processParam":{"scenario":"Mrz"},"imageInputParam":{"frameLeft":"x","frameRight":2,)"
                              R"("frameTop":0,"frameBottom":1},"images":[{"data":")" + Base64Bmp(8, 8) + R"("}]})";
  // frameLeft is a text where an integer is read. The request ends in 2 with a proper answer, so
  // the failed conversion does not escape from the command.
  EXPECT_EQ(Process(12101, request), 2);
  ASSERT_TRUE(answer.isObject()) << answerText;
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 0);
  // 12104 without images answers 2 with the text written before.
  EXPECT_EQ(Process(12104, "{}"), 2);
  EXPECT_TRUE(answer.isObject());
}

// Every member the manager's preparation reads, in processParam and beside
// it, sent with a value of every JSON kind: a member of a kind it does not
// take is left out, and the image still reaches the scenario manager.
TEST_F(ProcMgrTest, PreparationTakesEveryMemberOfAnyKind) {
  // A bar separates the levels of a path. "processParam|imageQa|focusCheck" means focusCheck
  // within imageQa within processParam, and "OcrFree:imSegParam|seriesProcess" means seriesProcess
  // within imSegParam, sent with the scenario OcrFree.
  const std::vector<std::string> paths = {
      "processParam", "imageInputParam", "boundsParam", "imSegParam", "recpassParam", "inputHash", "dataForPackage",
      "barcodeData", "faceMetadata", "documentPosition",
      "processParam|scenario", "processParam|alreadyCropped", "processParam|backendProcessing",
      "processParam|backendProcessing|makeDataForPackage",
      "processParam|respectImageInputParam", "processParam|mrzStrings", "processParam|customParams",
      "processParam|authParams", "processParam|authParams|checkLiveness", "processParam|authParams|livenessParams",
      "processParam|imageQa", "processParam|imageQa|expectedPass", "processParam|imageQa|focusCheck",
      "processParam|checkHologram", "processParam|disableFocusCheck", "processParam|doublePageSpread",
      "processParam|integralImage", "processParam|imageDpiOutMax", "processParam|imageDpiOutMin",
      "processParam|timeout", "processParam|timeoutFromFirstDetect", "processParam|timeoutFromFirstDocType",
      "processParam|uvTorchPresent", "processParam|manualCrop", "processParam|detectByNN",
      "processParam|multiDocOnImage", "processParam|fastDocDetect", "processParam|scenarioOriginal",
      "processParam|sessionLogFolder", "processParam|logLevel", "processParam|reprocessRfidSession",
      "processParam|returnUncroppedImage", "processParam|returnPackageForReprocess", "processParam|encryptResults",
      "processParam|lcidLoadWhileInit", "processParam|dateFormat", "processParam|log",
      "imageInputParam|rotation", "imageInputParam|resolutionType", "imageInputParam|frameLeft",
      "imageInputParam|uvTorchPresent", "OcrFree:imSegParam", "OcrFree:imSegParam|seriesProcess"};
  // Covers null, boolean, whole, negative and fractional numbers, text, and arrays and objects
  // both empty and filled. The last one has a name that looks like an index.
  const char* values[] = {"null", "true", "7", "-3", "2.5", R"("text")", "[]", R"([1, "a"])", "{}", R"({"0": 1})"};
  const std::string image = R"([{"light":6,"pageIdx":0,"data":")" + Base64Bmp(16, 12) + R"("}])";
  for (const std::string& path : paths) {
    for (const char* value : values) {
      SCOPED_TRACE(path + ": " + value);
      // A row names its scenario before a colon when it needs another.
      const size_t colon = path.find(':');
      const std::string scenario = colon == std::string::npos ? "FullProcess" : path.substr(0, colon);
      // Built anew for each pair of path and value, so one odd member is under test at a time.
      Json::Value request =
          jsonFromStdString(R"({"processParam":{"scenario":")" + scenario + R"("},"images":)" + image + "}");
      // Walks down to the parent of the last name, and the value is set there after the loop. For
      // a path of one part the loop does not run and the whole member is replaced. The row
      // "processParam" thus loses the scenario too, and the image must still be forwarded.
      Json::Value* member = &request;
      std::string rest = colon == std::string::npos ? path : path.substr(colon + 1);
      for (size_t bar; (bar = rest.find('|')) != std::string::npos; rest = rest.substr(bar + 1)) {
        member = &(*member)[rest.substr(0, bar)];
        // A level that was just created by the lookup is null and becomes an object here. One that
        // already is an object, such as processParam with its scenario, keeps its members.
        if (!member->isObject()) *member = Json::Value(Json::objectValue);
      }
      (*member)[rest] = jsonFromStdString(std::string("[") + value + "]")[0];
      // The turn is read as an integer, and a value that is none refuses the
      // request as bad input, as the frame's corners do.
      const bool refused = path == "imageInputParam|rotation" && value[0] != 'n' && value[0] != 't' &&
                           !std::isdigit(static_cast<unsigned char>(value[value[0] == '-' ? 1 : 0]));
      // The fake's count runs on through the whole table, so each row compares with the count just
      // before it.
      const int before = fake_->CallCount(12204);
      // In the rotation row the text, both arrays and both objects are refused with 2. Null, true,
      // 7, -3 and 2.5 are taken: the check looks at the first character, or at the second after a
      // minus sign.
      EXPECT_EQ(Process(12104, rclhelp::jsonToCompactString(request)), refused ? 2 : 0) << answerText;
      // A refused request must stop before the scenario manager, not merely report an error after
      // it.
      EXPECT_EQ(fake_->CallCount(12204), before + (refused ? 0 : 1));
      EXPECT_TRUE(answer.isObject()) << answerText;
    }
  }
}

TEST_F(ProcMgrTest, PageCountersFollowPagesFramesAndDriverEngagement) {
  ASSERT_EQ(Process(12105, "{}"), 0);
  Process(12101, "{}");
  Process(12101, "{}");
  EXPECT_EQ(manager_->frameCounter(), 2);
  // Turns the page: the page counter goes from 0 to 1, the two frames counted so far are
  // forgotten, and 12209 and 12218 are each sent once.
  ASSERT_EQ(Process(12128, "{}"), 0);
  EXPECT_EQ(manager_->pageCounter(), 1);
  EXPECT_EQ(manager_->frameCounter(), 0);
  EXPECT_EQ(fake_->CallCount(12209), 1);
  EXPECT_EQ(fake_->CallCount(12218), 1);
}

TEST_F(ProcMgrTest, DriverLicenceRetrievalAnswersTheScenarioText) {
  ASSERT_EQ(Process(12129, R"({"mDLR":{"dataRetrieval":{"docRequests":[],"serverRetrieval":{"type":0}}}})"), 0);
  EXPECT_EQ(fake_->CallCount(12219), 1);
  // The module's members are laid into the command's own answer at the top level, not below a key
  // of their own.
  EXPECT_EQ(answer["documents"], jsonFromStdString(retrievalAnswer)["documents"]) << answerText;
  EXPECT_EQ(answer["version"].asString(), "1.0");
  // The retrieval's answer has no "ProcessingFinished": the command's own
  // value stays, never a null.
  EXPECT_EQ(answer["ProcessingFinished"], Json::Value(0)) << answerText;
}

TEST_F(ProcMgrTest, AChangedImageSizeRestartsThePageOnce) {
  auto image = [](int w, int h) {
    return R"({"processParam":{"scenario":"Mrz"},"images":[{"data":")" + Base64Bmp(w, h) + R"("}]})";
  };
  // The first picture has no earlier size to differ from, so it restarts nothing. The second has
  // the same size, and the third goes from 40 to 60 in width and brings the one 12212.
  ASSERT_EQ(Process(12101, image(40, 30)), 0);
  EXPECT_EQ(fake_->CallCount(12212), 0);
  ASSERT_EQ(Process(12101, image(40, 30)), 0);
  EXPECT_EQ(fake_->CallCount(12212), 0);
  ASSERT_EQ(Process(12101, image(60, 30)), 0);
  EXPECT_EQ(fake_->CallCount(12212), 1);
  // The size is stored as width, then height. The parentheses around the array are needed because
  // the macro would otherwise split its arguments at the comma in the template list.
  EXPECT_EQ((manager_->lastImageSize()), (std::array<int32_t, 2>{60, 30}));
}

TEST_F(ProcMgrTest, ImageInputParamIsDroppedWhenNotRespected) {
  const std::string request = R"({"processParam":{"scenario":"Mrz","respectImageInputParam":false},)"
                              R"("imageInputParam":{"rotation":90}})";
  // The parameter sits beside processParam, so the check looks at the top level of the text the
  // scenario manager received.
  Process(12101, request);
  EXPECT_FALSE(jsonFromStdString(jsons[12201]).isMember("imageInputParam"));
}

// The session folder lies below the private debug root of the user's local
// data folder, which the test points into a scratch folder.
class SessionLogFolder : public ProcMgrTest {
 protected:
  void SetUp() override {
    ProcMgrTest::SetUp();
    // The process id in the name keeps test runs in parallel from using one another's folder.
    base = std::filesystem::path(testing::TempDir()) / (std::to_string(::getpid()) + "-procmgr-session");
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / "data");
    const char* kept = std::getenv("XDG_DATA_HOME");
    hadHome = kept != nullptr;
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    // hadHome tells a variable that was not set from one that was set to an empty text.
    keptHome = kept != nullptr ? kept : "";
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    // The root is named here but not created, so the tests can check how the manager creates it,
    // or prepare it themselves.
    root = base / "data" / "Tavrin" / "Logs";
  }
  void TearDown() override {
    // Ends a session that is still running before its folder is deleted. It needs the manager to
    // be registered, so the base class is torn down last.
    Process(12105, R"({"processParam":{"log":false}})");
    if (hadHome)
      ::setenv("XDG_DATA_HOME", keptHome.c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(base);
    ProcMgrTest::TearDown();
  }
  static std::string Request(const std::string& folder) {
    Json::Value request;
    request["processParam"]["debugSaveLogs"] = true;
    request["processParam"]["log"] = true;
    // An empty argument leaves the member out altogether, which asks for a fresh folder instead of
    // a named one.
    if (!folder.empty()) request["processParam"]["sessionLogFolder"] = folder;
    return rclhelp::jsonToCompactString(request);
  }
  std::filesystem::path base, root;
  bool hadHome = false;
  std::string keptHome;
};

TEST_F(SessionLogFolder, FilesAreWrittenPrivatelyAndTheLogInflates) {
  ASSERT_EQ(Process(12105, Request("runs/nested")), 0);
  // The answer gives the resolved path, and the temporary folder may itself lie behind a link, so
  // the expected path is resolved as well.
  const std::string folder = std::filesystem::canonical(root / "runs" / "nested").generic_string();
  struct stat st{};
  for (const std::filesystem::path& made : {root, root / "runs", root / "runs" / "nested"}) {
    ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
    // One name with two parts makes three folders including the root, and each level has to be
    // open to the owner alone. The mask cuts off the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  for (const char* name : {"log.txt", "results.json"}) {
    ASSERT_EQ(stat((folder + "/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  ASSERT_TRUE(answer["log"].isString()) << answerText;
  // The log comes as base64 over a zlib stream. Base64 has no quotes or backslashes, so the text
  // can stand inside the quoted Python command as it is.
  const std::string inflated =
      Shell("python3 -c \"import base64,zlib,sys; sys.stdout.write(zlib.decompress(base64.b64decode('" +
          answer["log"].asString() + "')).decode('utf-8','replace'))\"");
  EXPECT_NE(inflated.find("run command: 12105"), std::string::npos) << inflated;
  EXPECT_EQ(answer["sessionLogFolder"].asString(), folder);
  // The transaction identifier is a version-4 UUID of RFC 9562.
  const std::string id = answer["TransactionInfo"]["TransactionID"].asString();
  // Python prints an identifier in lower case with hyphens. Comparing that with the original text
  // therefore checks its spelling as well as its version and variant.
  EXPECT_EQ(Shell("python3 -c \"import uuid; u=uuid.UUID('" + id + "'); print(u.version, u.variant == uuid.RFC_4122, str(u))\""),
            "4 True " + id + "\n");
  // Without a name the session gets a fresh folder of its own below the root.
  ASSERT_EQ(Process(12105, Request("")), 0);
  const std::filesystem::path fresh = answer["sessionLogFolder"].asString();
  // The fresh folder has to be a direct child of the root, and a different one from the named
  // folder of the session before.
  EXPECT_EQ(fresh.parent_path(), std::filesystem::canonical(root));
  EXPECT_NE(fresh, std::filesystem::path(folder));
  EXPECT_TRUE(std::filesystem::exists(fresh / "results.json"));
}

// A name that leaves the root, goes through a link or reaches a folder that
// is not the user's alone writes nothing: no folder, no file, no mode
// changed, and no module sees a session folder; from the host and within a
// host's custom request alike.
TEST_F(SessionLogFolder, RefusedNamesWriteNothing) {
  namespace fs = std::filesystem;
  const fs::path outside = base / "outside";
  fs::create_directories(outside);
  fs::permissions(outside, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);  // a folder of 0755
  { std::ofstream(outside / "results.json") << "theirs"; }
  fs::create_directories(root);
  // create_directories makes the root with whatever the umask leaves. It is closed to others here
  // so that the names below are refused for their own sake and not because of the root.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(outside, root / "folderlink");
  fs::create_symlink(outside / "results.json", root / "filelink");
  fs::create_directories(root / "foreign");
  // Only root may give a folder to another user. Otherwise the folder stays the user's own but is
  // opened for writing by the group, which also makes it a folder that is not the user's alone.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((root / "foreign").c_str(), 65534, 65534), 0);
  } else {
    fs::permissions(root / "foreign", fs::perms::group_write, fs::perm_options::add);
  }
  struct stat before{};
  // The state after this setup is kept, so that the check at the end notices a change of mode or
  // owner made by the manager.
  ASSERT_EQ(stat((root / "foreign").c_str(), &before), 0);
  // "../../outside" climbs from the root to the data folder and names a folder that does not exist
  // there. Creating it would add a second "outside" to the list of names compared below.
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"an absolute folder", outside.string()},
      {"a climbing name", "../../outside"},
      {"a link to a folder", "folderlink"},
      {"a link to a file", "filelink"},
      {"an existing foreign folder", "foreign"},
  };
  // Each name is tried once from the host and once within a custom request. The scope is optional
  // so that it opens for the second kind alone, and it ends with its block, before the checks run.
  for (const auto& c : cases) for (const bool request : {false, true}) {
    SCOPED_TRACE(std::string(c.what) + (request ? ", within a custom request" : ", from the host"));
    jsons.clear();
    {
      std::optional<common::threads::RequestScope> scope;
      if (request) scope.emplace();
      // A refused folder is not an error of the command: it still answers 0 and merely goes
      // without a session folder.
      ASSERT_EQ(Process(12105, Request(c.name)), 0);
    }
    EXPECT_FALSE(answer.isMember("sessionLogFolder")) << answerText;
    // Searches the forwarded texts as plain text, so the name is found at whatever depth it might
    // stand.
    for (const auto& [command, json] : jsons) EXPECT_EQ(json.find("sessionLogFolder"), std::string::npos) << command;
    std::vector<std::string> names;
    // The iterator does not follow links to folders, so what lies behind folderlink is listed
    // once, under "outside". The exact list shows a new folder or file anywhere below the base.
    for (const auto& entry : fs::recursive_directory_iterator(base)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Logs", "Tavrin", "data", "filelink", "folderlink", "foreign",
                                               "outside", "results.json"}));
  }
  std::ifstream in(outside / "results.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
  struct stat st{};
  ASSERT_EQ(stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((root / "foreign").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, before.st_mode);
  EXPECT_EQ(st.st_uid, before.st_uid);
}

// Without debug output the manager has no session folder; a processing
// parameter naming an existing folder below the root still reaches the
// modules (as its canonical path), any other folder does not.
TEST_F(SessionLogFolder, WithoutDebugOutputOnlyAFolderBelowTheRootIsPassedOn) {
  namespace fs = std::filesystem;
  fs::create_directories(root / "kept");
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(base / "outside");
  const std::string kept = fs::canonical(root / "kept").generic_string();
  // "../../../outside" climbs from the root up to the base, so it names the existing folder there,
  // the same one as the absolute path above it.
  const struct {
    std::string name;
    std::string passed;  // empty: none
  } cases[] = {
      {"kept", kept},
      {"missing", ""},
      {(base / "outside").string(), ""},
      {"../../../outside", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jsons.clear();
    Json::Value request;
    request["processParam"]["scenario"] = "Mrz";
    request["processParam"]["sessionLogFolder"] = c.name;
    // The name is sent at the top level as well. There it must not be passed on, not even for the
    // folder that is accepted in processParam.
    request["sessionLogFolder"] = c.name;
    Process(12101, rclhelp::jsonToCompactString(request));
    ASSERT_EQ(jsons.count(12201), 1u);
    const Json::Value forwarded = jsonFromStdString(jsons[12201]);
    EXPECT_FALSE(forwarded.isMember("sessionLogFolder")) << jsons[12201];
    // A missing member reads as an empty text here and so matches an empty expectation. The line
    // after it tells a missing member from one that is present but empty.
    EXPECT_EQ(forwarded["processParam"]["sessionLogFolder"].asString(), c.passed) << jsons[12201];
    EXPECT_EQ(forwarded["processParam"].isMember("sessionLogFolder"), !c.passed.empty());
  }
  // Passing a name on does not create it, unlike starting a session with that name. The missing
  // folder must still be missing.
  EXPECT_FALSE(fs::exists(root / "missing"));
  EXPECT_TRUE(fs::is_empty(base / "outside"));
}

// Within a host's custom request the session folder is the one its text
// names below the root, as for the host's own requests: a new name, a folder
// made already, one below an earlier session's folder.
TEST_F(SessionLogFolder, ACustomRequestNamesItsSessionFolderBelowTheRoot) {
  namespace fs = std::filesystem;
  ASSERT_EQ(Process(12105, Request("")), 0);
  // This session supplies the folder for the third case, whose name is made from its last path
  // part and "/again".
  const fs::path earlier = answer["sessionLogFolder"].asString();
  ASSERT_EQ(earlier.parent_path(), fs::canonical(root));
  const struct {
    const char* what;
    std::string name;
    bool remove;  // made afresh each time
  } cases[] = {
      {"a new name", "runs/nested", true},
      {"a folder made already", "runs/nested", false},
      {"below an earlier session's folder", earlier.filename().string() + "/again", true},
  };
  for (const auto& c : cases) {
    for (const bool request : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (request ? ", within a custom request" : ", from the host"));
      // The second case relies on the order of the table: its folder is the one the first case
      // left behind, so it is not removed.
      if (c.remove) fs::remove_all(root / c.name);
      // Ends the session of the previous round, so that the next command has to start one and
      // choose its folder again.
      Process(12105, R"({"processParam":{"log":false}})");
      {
        std::optional<common::threads::RequestScope> scope;
        if (request) scope.emplace();
        ASSERT_EQ(Process(12105, Request(c.name)), 0);
      }
      const fs::path folder = answer["sessionLogFolder"].asString();
      // Asserted before the next line because canonical throws for a path that does not exist.
      ASSERT_TRUE(fs::exists(root / c.name)) << answerText;
      EXPECT_EQ(folder, fs::canonical(root / c.name)) << answerText;
      EXPECT_TRUE(fs::exists(folder / "results.json")) << "the session is written";
    }
  }
}

// Without a session folder of the manager's, a processing parameter naming
// an existing folder below the root is passed on to the modules, for the
// host's requests and a custom request alike: a folder of the root's, one
// below an earlier session's folder, one below another fresh folder of the
// library's.
TEST_F(SessionLogFolder, ACustomRequestPassesAFolderBelowTheRootOnToTheModules) {
  namespace fs = std::filesystem;
  ASSERT_EQ(Process(12105, Request("")), 0);
  const fs::path earlier = answer["sessionLogFolder"].asString();
  // With the session ended the manager has no folder of its own, so a folder the modules hear of
  // must come from the request.
  ASSERT_EQ(Process(12105, R"({"processParam":{"log":false}})"), 0);
  std::string error;
  const fs::path other = common::files::makeFreshPrivateFolder(root, "other-", error);
  ASSERT_FALSE(other.empty()) << error;
  for (const fs::path& folder : {root / "kept", earlier / "kept", other / "kept"}) {
    fs::create_directories(folder);
    // The folders are closed to other users, so that where they lie is the one thing that differs
    // between the cases.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  for (const std::string& name : {std::string("kept"), earlier.filename().string() + "/kept",
                                  other.filename().string() + "/kept"}) {
    for (const bool request : {true, false}) {
      SCOPED_TRACE(name + (request ? ", within a custom request" : ", from the host"));
      jsons.clear();
      Json::Value text;
      text["processParam"]["scenario"] = "Mrz";
      text["processParam"]["sessionLogFolder"] = name;
      {
        std::optional<common::threads::RequestScope> scope;
        if (request) scope.emplace();
        Process(12101, rclhelp::jsonToCompactString(text));
      }
      ASSERT_EQ(jsons.count(12201), 1u);
      const Json::Value forwarded = jsonFromStdString(jsons[12201]);
      // The request gives a name relative to the root, and the modules receive the full resolved
      // path.
      EXPECT_EQ(forwarded["processParam"]["sessionLogFolder"].asString(), fs::canonical(root / name).generic_string())
          << jsons[12201];
    }
  }
}

// The folders of a session that is over and of the running one take the
// session files of a custom request as of the host's: both lie below the
// root.
TEST_F(SessionLogFolder, SessionFoldersTakeTheWritesOfACustomRequest) {
  namespace fs = std::filesystem;
  ASSERT_EQ(Process(12105, Request("")), 0);
  const fs::path ended = answer["sessionLogFolder"].asString();
  ASSERT_EQ(Process(12105, Request("")), 0);
  const fs::path running = answer["sessionLogFolder"].asString();
  // Two sessions without a name must not share a folder, otherwise the ended one and the running
  // one would be the same case.
  ASSERT_NE(running, ended);
  // "late" and "chip" are not created by the test, so writing the file has to make the folder as
  // well.
  for (const fs::path& folder : {ended, ended / "late", running, running / "chip"}) {
    for (const bool request : {true, false}) {
      SCOPED_TRACE(folder.string() + (request ? ", within a custom request" : ", from the host"));
      // The two passes write different file names into one folder, so the check that a file exists
      // cannot be met by the file of the other pass.
      const std::string name = request ? "request.txt" : "host.txt";
      {
        std::optional<common::threads::RequestScope> scope;
        if (request) scope.emplace();
        EXPECT_TRUE(procmgr::writeSessionLogFile(folder.generic_string(), name, "x", false));
      }
      EXPECT_TRUE(fs::exists(folder / name));
    }
  }
}

TEST_F(ProcMgrTest, ImageInputTurnsFlipsAndCropsAsTheHostSays) {
  struct Case {
    const char* name;
    std::string container;  // an image-input-parameter container, when given
    std::string request;
    // The rotate codes of OpenCV are 0 to 2, so 10 cannot be mistaken for one of them.
    int expected;           // -1 unchanged, else the cv::rotate code; 10 flipped
    bool fromOutput;        // the Capture road answers with the images
  };
  const std::vector<Case> cases = {
      {"container 90: turned there and back", R"({"rotation":90})", R"({"processParam":{"scenario":"Mrz"}})", -1, false},
      {"container 180: half a turn", R"({"rotation":180})", R"({"processParam":{"scenario":"Mrz"}})", cv::ROTATE_180, false},
      {"request 90: a quarter turn", "", R"({"processParam":{"scenario":"Mrz"},"imageInputParam":{"rotation":90}})",
       cv::ROTATE_90_COUNTERCLOCKWISE, false},
      {"frame as filter: no turn", "",
       R"({"processParam":{"scenario":"Mrz","useFrameAsFilter":true},"imageInputParam":{"rotation":90}})", -1, false},
      {"Front camera is not front", "", R"({"processParam":{"scenario":"Mrz"},"cameraType":"Front"})", -1, false},
      {"front camera flips", "", R"({"processParam":{"scenario":"Mrz"},"cameraType":"front"})", 10, false},
      {"Capture turns but does not crop", "",
       R"({"processParam":{"scenario":"Capture"},"imageInputParam":{"rotation":180,"frameLeft":1,"frameRight":20,"frameTop":1,"frameBottom":10}})",
       cv::ROTATE_180, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RclHolder input;
    TRawImageContainer* image = rclhelp::createRawImage(40, 20, 3);
    // A view over the raw image's own memory, so the random values written through it are the
    // pixels the manager gets.
    cv::Mat view = common::images::WrapDib(image->bmi, image->bits);
    cv::randu(view, 0, 255);
    // A copy of its own, because the manager may turn or flip the image in place. It also stays
    // valid after the struct is deleted below.
    const cv::Mat original = view.clone();
    common::images::AddOwnedRawImage(input, *image, 1, 6, 0);
    delete image;
    // The container refers to this text through a pointer that is not const. A local copy is used,
    // and it has to live until the command has returned.
    std::string param = c.container;
    if (!param.empty()) {
      TResultContainer p{};
      p.result_type = 111;
      p.buffer = reinterpret_cast<uint8_t*>(param.data());
      p.buf_length = static_cast<uint32_t>(param.size());
      input.add(p);
    }
    seenImage = cv::Mat();
    ASSERT_EQ(Process(12104, c.request, &input.list()), 0) << answerText;
    cv::Mat seen = seenImage;
    // For the Capture case the picture is taken from the command's answer list instead of the
    // forwarded request. Its full 40 by 20 pixels show that the frame given there was not cut out.
    if (c.fromOutput) {
      ASSERT_NE(outputList, nullptr);
      for (uint32_t i = 0; i < outputList->Count; ++i)
        if (outputList->List[i].result_type == 1) {
          auto* out = reinterpret_cast<TRawImageContainer*>(outputList->List[i].buffer);
          seen = common::images::WrapDib(out->bmi, out->bits).clone();
        }
    }
    cv::Mat expected = original;
    // Flip code 0 mirrors about the horizontal axis, so the picture is upside down but not
    // mirrored from left to right.
    if (c.expected == 10) cv::flip(original, expected, 0);
    else if (c.expected >= 0) cv::rotate(original, expected, c.expected);
    // After a quarter turn the picture is 20 wide and 40 high, so the size alone already tells it
    // from the half turn and from no turn.
    ASSERT_EQ(seen.size(), expected.size());
    EXPECT_EQ(cv::norm(seen, expected, cv::NORM_INF), 0.0);
  }
}

// The uncropped copy of a page keeps the whole image whatever is done in
// place to the raw image it was taken from.
TEST_F(ProcMgrTest, UncroppedCopiesKeepTheWholeImage) {
  // The frame measures 80 by 60 pixels, and the raw image handed on is expected to be 88 by 68, so
  // the crop leaves eight pixels more in each direction.
  const std::string frame = R"("imageInputParam":{"frameLeft":20,"frameRight":100,"frameTop":20,"frameBottom":80})";
  struct Case {
    const char* name;
    std::string request;
    cv::Size raw;  // the raw image handed on
    bool flipped;  // the front camera's flip, once
  };
  const std::vector<Case> cases = {
      {"a frame without a turn: the raw image cropped, the copy whole",
       R"({"processParam":{"scenario":"Mrz","returnUncroppedImage":true},)" + frame + "}", {88, 68}, false},
      {"a frame taken as a filter and a front camera: both flipped once",
       R"({"processParam":{"scenario":"Mrz","returnUncroppedImage":true,"useFrameAsFilter":true},"cameraType":"front",)" +
           frame + "}",
       {128, 96}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RclHolder input;
    TRawImageContainer* image = rclhelp::createRawImage(128, 96, 3);
    cv::Mat view = common::images::WrapDib(image->bmi, image->bits);
    cv::randu(view, 0, 255);
    // Taken before the command runs, so nothing done in place to the raw image can reach the
    // expected picture.
    cv::Mat expected = view.clone();
    if (c.flipped) cv::flip(view, expected, 0);
    common::images::AddOwnedRawImage(input, *image, 1, 6, 0);
    delete image;
    ASSERT_EQ(Process(12104, c.request, &input.list()), 0) << answerText;
    EXPECT_EQ(seenImage.size(), c.raw);
    // Compared in the second case only, where the raw image keeps its 128 by 96 pixels. In the
    // first it is cropped, and cv::norm cannot compare pictures of different sizes.
    if (seenImage.size() == expected.size()) EXPECT_EQ(cv::norm(seenImage, expected, cv::NORM_INF), 0.0);
    EXPECT_EQ(seenUncropped.size(), expected.size());
    // EXPECT lets the test go on after a wrong size, so the pixels are compared only if the sizes
    // agree.
    if (seenUncropped.size() == expected.size()) EXPECT_EQ(cv::norm(seenUncropped, expected, cv::NORM_INF), 0.0);
  }
}

TEST_F(ProcMgrTest, DeviceTypeFromTheRequestIsAWholeRecordWithItsCompensationFlag) {
  RclHolder input;
  TRawImageContainer* image = rclhelp::createRawImage(40, 20, 3);
  common::images::AddOwnedRawImage(input, *image, 1, 6, 0);
  delete image;
  ASSERT_EQ(Process(12104, R"({"processParam":{"scenario":"Mrz","deviceType":5,"uvBackgroundCompensated":true}})",
                    &input.list()),
            0)
      << answerText;
  ASSERT_EQ(seenDeviceRecords.size(), 1u);
  const std::vector<uint8_t>& bytes = seenDeviceRecords[0];
  // The entry has to be as long as the whole record and not just the type number, because the
  // compensation flag is read from it below.
  ASSERT_EQ(bytes.size(), sizeof(TDeviceTypeInfo));
  TDeviceTypeInfo record{};
  // Copied into a real record because a byte vector gives no promise of the alignment the record's
  // members may need.
  std::memcpy(&record, bytes.data(), sizeof(record));
  EXPECT_EQ(record.devType, 5u);
  EXPECT_EQ(record.uvBackgroundCompensated, 1);
  EXPECT_EQ(record.execGammaCorrection, 0u);
  EXPECT_EQ(record.devId, 0u);
}

TEST_F(ProcMgrTest, DeviceTypesAreAskedOfTheImagesOnlyWhenNoneIsKnown) {
  // The record is read whatever its container's length: 8 where the main
  // library stores it, 0 from a host's JSON list. A record of 0 with a
  // device ID keeps the request's device type out.
  constexpr uint32_t kWhole = sizeof(TDeviceTypeInfo);
  // Each row puts one device record and possibly a device type into the request, and states how
  // many times the images are asked through 13801.
  struct Case {
    const char* name;
    int32_t recorded;
    uint32_t devId;
    uint32_t length;
    const char* param;
    int calls;
  } cases[] = {
      {"host record of -1", -1, 0, kWhole, "", 1},
      {"host record of 0", 0, 0, kWhole, "", 1},
      {"record of 0, device type in the request", 0, 0, kWhole, R"(,"deviceType":5)", 0},
      {"a reader's device type", 0x10000001, 0, kWhole, "", 0},
      {"a reader's device type held by pointer", 0x10000001, 0, 8, "", 0},
      {"a reader's device type from a host's JSON list", 0x10000001, 0, 0, "", 0},
      {"record of 0 with a device ID, device type in the request", 0, 0x1234, kWhole, R"(,"deviceType":5)", 1},
      {"held by pointer, with a device ID", 0, 0x1234, 8, R"(,"deviceType":5)", 1},
      {"from a host's JSON list, with a device ID", 0, 0x1234, 0, R"(,"deviceType":5)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RclHolder input;
    TRawImageContainer* image = rclhelp::createRawImage(40, 20, 3);
    common::images::AddOwnedRawImage(input, *image, 1, 6, 0);
    delete image;
    TDeviceTypeInfo record{};
    record.devType = static_cast<uint32_t>(c.recorded);
    record.devId = c.devId;
    TResultContainer device{};
    device.result_type = 82;
    device.buffer = reinterpret_cast<uint8_t*>(&record);
    // Only the stated length varies. The buffer points at a whole record in each row, so a manager
    // that relied on the length would answer the rows of 8 and 0 differently.
    device.buf_length = c.length;
    input.add(device);
    // The fake's count runs on through the table, so the row is judged by the difference.
    const int before = fake_->CallCount(13801);
    // A quick reprocessing keeps the caller's device record in the request.
    ASSERT_EQ(Process(12104,
                      std::string(R"({"processParam":{"scenario":"Mrz","backendProcessing":{"quickReprocess":true})") +
                          c.param + "}}",
                      &input.list()),
              0)
        << answerText;
    EXPECT_EQ(fake_->CallCount(13801) - before, c.calls);
  }
}

TEST_F(ProcMgrTest, RequestImageInputParamReplacesTheCallersContainerAndCarriesTheTorch) {
  RclHolder input;
  TRawImageContainer* image = rclhelp::createRawImage(40, 20, 3);
  common::images::AddOwnedRawImage(input, *image, 1, 6, 0);
  delete image;
  // Both sources give a turn, 180 in the container and 0 in the request, so the value that arrives
  // tells which one was used.
  std::string stale = R"({"rotation":180})";
  TResultContainer p{};
  p.result_type = 111;
  p.buffer = reinterpret_cast<uint8_t*>(stale.data());
  p.buf_length = static_cast<uint32_t>(stale.size());
  input.add(p);
  const std::string request =
      R"({"processParam":{"scenario":"Mrz","uvTorchPresent":true},"imageInputParam":{"rotation":0}})";
  ASSERT_EQ(Process(12104, request, &input.list()), 0) << answerText;
  // One entry means that the caller's container was taken out. With two of them a reader that
  // takes the first might still turn the image by 180.
  ASSERT_EQ(seenImageInputParams.size(), 1u);
  const Json::Value forwarded = jsonFromStdString(seenImageInputParams[0]);
  EXPECT_EQ(forwarded["rotation"].asInt(), 0);
  // The torch was given in processParam, and the manager copies it into the image parameters that
  // go along with the image.
  EXPECT_TRUE(forwarded["uvTorchPresent"].asBool());
}

// Key pairs made by the openssl command line, as key texts of the
// encryption library.
struct PeerKeys {
  std::string publicText, privateText;
};
PeerKeys OpensslKeys(const std::string& curve, const std::string& folder) {
  // The file is named after the curve alone, so two key pairs of one curve need two folders.
  const std::string pem = folder + "/" + curve + ".pem";
  const std::string genkey = curve == "X25519" ? "openssl genpkey -algorithm X25519 -out " + pem
                                               : "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:" + curve +
                                                     " -out " + pem;
  Shell(genkey + " 2>/dev/null");
  // The raw private and public bytes from the key's text form.
  const std::string text = Shell("openssl pkey -in " + pem + " -noout -text 2>/dev/null");
  // Reads the block below a label in the text openssl prints. The digits stand on indented lines
  // such as "04:1a:2b", the colons are skipped, and the first line without an indent ends the
  // block. A label that is not found gives no bytes.
  auto hexBlock = [&text](const std::string& label) {
    std::string hex;
    size_t at = text.find(label);
    if (at == std::string::npos) return std::vector<uint8_t>();
    at = text.find('\n', at) + 1;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
      const size_t end = text.find('\n', at);
      for (size_t k = at; k < end; ++k)
        if (std::isxdigit(static_cast<unsigned char>(text[k]))) hex.push_back(text[k]);
      at = end + 1;
    }
    std::vector<uint8_t> bytes;
    // Two digits make one byte: "041a" becomes 4 and 26. A single digit left at the end is
    // dropped.
    for (size_t k = 0; k + 1 < hex.size(); k += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    return bytes;
  };
  std::vector<uint8_t> priv = hexBlock(curve == "X25519" ? "priv:" : "priv:");
  std::vector<uint8_t> pub = hexBlock("pub:");
  // A P-256 scalar printed with a leading zero byte.
  if (curve != "X25519" && priv.size() == 33 && priv[0] == 0) priv.erase(priv.begin());
  // The encryption library's key text names the curve in its curveType member. Whatever is not
  // X25519 is taken for prime256v1 here.
  const std::string name = curve == "X25519" ? "X25519" : "prime256v1";
  auto keyText = [&name](const std::vector<uint8_t>& bytes, const char* kind) {
    Base64Encoder encoder(bytes.data(), bytes.size());
    return std::string(R"({"buffer":")") + encoder.Result() + R"(","curveType":")" + name + R"(","keyType":")" + kind +
           R"("})";
  };
  return {keyText(pub, "publicKey"), keyText(priv, "privateKey")};
}

// The peer's side of the exchange.
std::string Decrypt(const std::string& packed, const std::string& peerPrivate, const std::string& ourPublic) {
  // Reads the private text with the template argument 1 and the public text with 0, so the two
  // cannot be swapped without a change of type.
  const auto priv = EncryptionLib::EncryptionKey<1>::FromString(peerPrivate);
  const auto pub = EncryptionLib::EncryptionKey<0>::FromString(ourPublic);
  // Both sides of a Diffie-Hellman exchange reach the same secret. The peer's private key with our
  // public key gives what the manager derived from our private key and the peer's public key.
  const auto material = EncryptionLib::ECDH::EncryptionKeys::CreateSharedSecret(priv, pub);
  return EncryptionLib::CreateAesCbcEncryption(material).UnpackAndDecryptMessage(packed);
}

// Lets a key text, which is JSON itself, stand as a string within the request: {"a"} becomes
// {\"a\"}. Quotes and backslashes are the characters that need it in these texts.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

TEST_F(ProcMgrTest, KeyAnswersAreEncryptedForThePeer) {
  const std::string folder = testing::TempDir() + std::to_string(::getpid()) + "-procmgr-keys";
  std::filesystem::create_directories(folder);
  // The fake returns this as the text of 12524, and the manager is expected to turn it into the
  // CA_Keys object of its plain response.
  caKeysXml = "<SDK_Scenario_Step><CA_PublicKey>PUB</CA_PublicKey><CA_PrivateKey>PRIV</CA_PrivateKey></SDK_Scenario_Step>";
  for (const std::string curve : {"X25519", "prime256v1"}) {
    SCOPED_TRACE(curve);
    std::filesystem::create_directories(folder + "/own");
    const PeerKeys peer = OpensslKeys(curve, folder);
    // The second pair goes to a folder of its own, because the file of the first one has the same
    // name.
    const PeerKeys mine = OpensslKeys(curve, folder + "/own");
    // An empty buffer in the key text means that openssl was not found or printed no key, which is
    // reported here rather than as a failed decryption later.
    ASSERT_EQ(peer.publicText.find(R"({"buffer":"")"), std::string::npos) << "openssl gave no key";
    // The manager is given the peer's public key and our own private key. The other two halves
    // stay with the test for opening the answer.
    const std::string keys = R"("publicKey":")" + Escaped(peer.publicText) + R"(","privateKey":")" +
                             Escaped(mine.privateText) + R"(")";
    // 12104 with the key scenario takes the 12118 road once, after one new
    // document.
    const int before = fake_->CallCount(12205);
    ASSERT_EQ(Process(12104, R"({"processParam":{"scenario":"GenerateCAKeys","CAKeysRequest":"cmVxdWVzdA==",)" + keys +
                                 "}}"),
              0)
        << answerText;
    EXPECT_EQ(fake_->CallCount(12205), before + 1);
    // The request is base64 in the JSON and reaches the chip module decoded.
    EXPECT_EQ(jsons[12524], "request");
    EXPECT_EQ(answer["plainResponse"]["CA_Keys"]["CA_PublicKey"].asString(), "PUB");
    EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
    // The peer opens the answer with its private key and our public key.
    const std::string opened = Decrypt(answer["encryptedResponse"].asString(), peer.privateText,
                                                     mine.publicText);
    // Opening the encrypted part has to give the same JSON as the plain one, which proves the key
    // agreement and the packing at once.
    EXPECT_EQ(jsonFromStdString(opened), answer["plainResponse"]);
    ASSERT_EQ(Process(12119, R"({"processParam":{)" + keys + "}}"), 0);
    const std::string challenge = answer["plainResponse"]["AA_Challenge"].asString();
    // Twelve characters is the length of eight bytes in base64 with its padding.
    EXPECT_EQ(challenge.size(), 12u);
  }
  // A failed chip request ends in result 2.
  caKeysResult = 3;
  const PeerKeys peer = OpensslKeys("X25519", folder);
  const std::string keys = R"("publicKey":")" + Escaped(peer.publicText) + R"(","privateKey":")" +
                           Escaped(peer.privateText) + R"(")";
  // The keys are usable here, so the 2 comes from the 3 that the fake now answers to 12524.
  EXPECT_EQ(Process(12118, R"({"processParam":{"CAKeysRequest":"cmVxdWVzdA==",)" + keys + "}}"), 2);
  // A public key text where the private one belongs.
  const std::string swapped = R"("publicKey":")" + Escaped(peer.publicText) + R"(","privateKey":")" +
                              Escaped(peer.publicText) + R"(")";
  // The text parses and holds bytes of a fitting length for this curve, but it calls itself a
  // publicKey. The kind of key must match its place, or the command answers 2.
  EXPECT_EQ(Process(12119, R"({"processParam":{)" + swapped + "}}"), 2);
  std::filesystem::remove_all(folder);
}

}  // namespace
