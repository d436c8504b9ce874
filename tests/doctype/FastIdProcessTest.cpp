// The fast national-ID module against stand-ins of the modules it sends
// commands to (descriptions 2700, MRZ 2410/2411, binding 1301, text
// recognition 306, lexical analysis 651), on generated number pages.
#include <gtest/gtest.h>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "doctype/NumberPages.h"
#include "doctype/binding/BindProcess.h"
#include "doctype/fastid/FastIdProcess.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/codecs/base64.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/record_memory.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "HostPage.h"

using rusdocfastprocess::Process;

namespace {

// Answers the commands the module sends and records what it was sent.
class StandIns : public moduleprocessgl::IProcessFunction {
 public:
  StandIns() : IProcessFunction({2700, 2410, 2411, 1301, 306, 651}) {
    // Allocated the way the binding module's results are, so that the page
    // can keep a copy of the result.
    positions_ = results::NewArray<TBindPosition>(1);
    positions_[0] = {0, 0, 0.7f, {}};
    layers_ = results::NewArray<TBindLayer>(1);
    layers_[0] = {0, 0, 0, 0, 1, positions_};
    result_ = {1, layers_};
  }
  ~StandIns() override {
    holder_.clear();
    results::DeleteArray(layers_);
    results::DeleteArray(positions_);
  }
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** text) override {
    commands.push_back(command);
    holder_.clear();
    if (output != nullptr) *output = &holder_.list();
    switch (command) {
      case 2700: {
        TResultContainer c{};
        c.result_type = 64;
        c.buf_length = static_cast<uint32_t>(description.size());
        c.buffer = reinterpret_cast<uint8_t*>(description.data());
        holder_.addCopy(c);
        return description.empty() ? 2 : 0;
      }
      case 2410:
      case 2411: {
        const uint8_t mark[] = {1};
        TResultContainer c{};
        c.result_type = 64;
        c.buf_length = 1;
        c.buffer = const_cast<uint8_t*>(mark);
        holder_.addCopy(c);
        return mrzAnswer;
      }
      case 1301: {
        layerCounts.clear();
        for (uint32_t i = 0; input != nullptr && i < input->Count; ++i) {
          if (input->List[i].result_type != 67 || input->List[i].buffer == nullptr) continue;
          const auto* list = reinterpret_cast<const bind_lib::TBindLayersList*>(input->List[i].buffer);
          for (uint32_t j = 0; j < list->count; ++j) layerCounts.push_back(list->layers[j].count);
        }
        positions_[0].probability = bindProbability;
        layers_[0].shiftX = layers_[0].shiftY = 0;
        TResultContainer c{};
        c.result_type = 70;
        c.buf_length = sizeof result_;
        c.buffer = reinterpret_cast<uint8_t*>(&result_);
        holder_.add(c);
        return 0;
      }
      case 306:
        recognitionText = json != nullptr ? json : "";
        recognitionInput = input != nullptr ? input->Count : 0;
        if (text != nullptr) *text = answer.data();
        return 0;
      default:
        return 0;
    }
  }
  std::string description = R"({"document": {"number": 1369317533}})";
  int mrzAnswer = 0;
  float bindProbability = 0.7f;
  std::string answer = R"({"Result": true})";
  std::vector<int> commands;
  std::vector<int32_t> layerCounts;  // elements per layer of the last bind request
  std::string recognitionText;
  uint32_t recognitionInput = 0;

 private:
  TBindPosition* positions_ = nullptr;
  TBindLayer* layers_ = nullptr;
  TBindResult result_{};
  common::container::RclHolder holder_;
};

using Page = tavrin_test::HostPage;

class FastIdProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    rusdocfastprocess::clearCachedDescription();
    standIns = std::make_shared<StandIns>();
    ASSERT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(standIns, 0x7a770033, "StandIns", {}));
  }
  void TearDown() override {
    common::modularity::ModuleOrchestrator::Instance().Unregister(0x7a770033);
    rusdocfastprocess::clearCachedDescription();
  }
  int run(Process& module, const TResultContainerList* in, const char* json) {
    out = nullptr;
    char* text = nullptr;
    const int code = module.process(12700, in, json, &out, &text);
    status = Json::Value();
    if (text != nullptr) Json::Reader().parse(text, status);
    return code;
  }
  std::vector<uint32_t> types() const {
    std::vector<uint32_t> t;
    for (uint32_t i = 0; out && i < out->Count; ++i) t.push_back(out->List[i].result_type);
    return t;
  }
  bool has(uint32_t type) const {
    const auto t = types();
    return std::find(t.begin(), t.end(), type) != t.end();
  }
  std::shared_ptr<StandIns> standIns;
  TResultContainerList* out = nullptr;
  Json::Value status;
};

}  // namespace

TEST_F(FastIdProcess, RequestsAndSettings) {
  Process module;
  Page page(tavrin_test::renderNumberPage());
  common::container::RclHolder none;
  EXPECT_EQ(run(module, &none.list(), "{}"), 1);  // no image
  EXPECT_EQ(run(module, &page.holder.list(), "not json"), 1);
  EXPECT_EQ(run(module, &page.holder.list(), nullptr), 1);
  EXPECT_EQ(module.process(12205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.process(999, nullptr, nullptr, nullptr, nullptr), 1);
  // Texts A and B differ only in the first passes' threshold.
  Json::Value a, b;
  Json::Reader().parse(module.descriptionText(false), a);
  Json::Reader().parse(module.descriptionText(true), b);
  EXPECT_EQ(a["imSegParam"]["seriesProcess"]["MinProbForFieldRecogn"].asInt(), 92);
  EXPECT_EQ(b["imSegParam"]["seriesProcess"]["MinProbForFieldRecogn"].asInt(), 90);
  EXPECT_EQ(a["imSegParam"]["Font"]["SymbolType"].asString(), "BIG");
  EXPECT_TRUE(a["document"]["bindRects"].isNull());

  // Without the description the settings fail.
  rusdocfastprocess::clearCachedDescription();
  standIns->description.clear();
  Process missing;
  EXPECT_EQ(missing.process(205, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(run(missing, &page.holder.list(), "{}"), 2);
}

TEST_F(FastIdProcess, BindRequestKeepsLayerNumbers) {
  // A description whose only template lies in layer 2: the bind request lists
  // layers 0 and 1 empty, so that the template is bound as layer 2 (fields of
  // layer 2 take its shift, not those of layer 0).
  std::vector<uchar> png;
  cv::imencode(".png", cv::Mat(20, 30, CV_8UC1, cv::Scalar(128)), png);
  Json::Value root;
  root["document"]["number"] = 1369317533;
  Json::Value e;
  e["layer"] = 2;
  e["lightType"] = 6;
  e["image"]["dpi"] = 10000;
  e["image"]["data"] = Base64Encoder(std::string(png.begin(), png.end())).Result();
  e["relRect"] = "10000000,20000000,13000000,18000000";
  root["document"]["bindRects"].append(e);
  standIns->description = Json::writeString(Json::StreamWriterBuilder(), root);
  Process module;
  Page page(tavrin_test::renderNumberPageTurned(0));
  ASSERT_EQ(run(module, &page.holder.list(), "{}"), 0);
  ASSERT_EQ(std::count(standIns->commands.begin(), standIns->commands.end(), 1301), 1);
  EXPECT_EQ(standIns->layerCounts, (std::vector<int32_t>{0, 0, 1}));
}

TEST_F(FastIdProcess, MrzNotYetRead) {
  Process module;
  Page page(tavrin_test::renderNumberPage());
  standIns->mrzAnswer = 12;
  ASSERT_EQ(run(module, &page.holder.list(), "{}"), 0);
  EXPECT_EQ(types(), (std::vector<uint32_t>{64}));  // the MRZ detector's containers only
  EXPECT_EQ(status["ProcessingFinished"].asInt(), 0);
  EXPECT_FALSE(status.isMember("ContainerList"));
  EXPECT_EQ(std::count(standIns->commands.begin(), standIns->commands.end(), 2411), 1);  // series by default
  EXPECT_EQ(std::count(standIns->commands.begin(), standIns->commands.end(), 651), 0);
}

TEST_F(FastIdProcess, NumberPagesInEveryOrientation) {
  struct Case {
    const char* what;
    float probability;
    const char* request;
    bool found;
    int finished;
    int mrzCommand;
    int threshold;  // of the description text sent to 306
  };
  const Case cases[] = {
      {"bound at 0.70, a series frame", 0.70f, "{}", true, 1, 2411, 92},
      {"bound at 0.69: not bound", 0.69f, "{}", false, 0, 2411, 0},
      {"one image", 0.70f, R"({"processParam": {"singleImageProcess": true}})", true, 1, 2410, 90},
      {"one image not bound still finishes", 0.69f, R"({"processParam": {"singleImageProcess": true}})", false, 1,
       2410, 0},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) {
      standIns->commands.clear();
      standIns->recognitionText.clear();
      standIns->bindProbability = c.probability;
      Process module;
      const cv::Mat picture = tavrin_test::renderNumberPageTurned(i);
      Page page(picture);
      const cv::Mat before = matFromRawImage(page.raw).clone();
      ASSERT_EQ(run(module, &page.holder.list(), c.request), 0) << c.what << ", orientation " << i;
      EXPECT_EQ(has(9), c.found) << c.what << ", orientation " << i;
      EXPECT_EQ(has(85), c.found) << c.what << ", orientation " << i;
      EXPECT_EQ(has(68), c.found) << c.what << ", orientation " << i;
      EXPECT_EQ(status["ProcessingFinished"].asInt(), c.finished) << c.what << ", orientation " << i;
      EXPECT_EQ(std::count(standIns->commands.begin(), standIns->commands.end(), c.mrzCommand), 1) << c.what;
      EXPECT_EQ(std::count(standIns->commands.begin(), standIns->commands.end(), 651), 1) << c.what;
      if (c.found) {
        Json::Value sent;
        ASSERT_TRUE(Json::Reader().parse(standIns->recognitionText, sent)) << c.what;
        EXPECT_EQ(sent["imSegParam"]["seriesProcess"]["MinProbForFieldRecogn"].asInt(), c.threshold) << c.what;
        EXPECT_EQ(standIns->recognitionInput, 2u) << c.what;  // the page and the bind result
        // The page crop: the ID-3 page at about 10000 px/m, upright.
        for (uint32_t k = 0; k < out->Count; ++k) {
          if (out->List[k].result_type != 85) continue;
          const auto* p = reinterpret_cast<const TBoundsResult*>(out->List[k].buffer);
          EXPECT_EQ(p->docFormat, 2) << c.what;
          EXPECT_NEAR(p->Width, 1250, 40) << c.what << ", orientation " << i;
          EXPECT_NEAR(p->Height, 880, 30) << c.what << ", orientation " << i;
        }
      } else {
        EXPECT_TRUE(standIns->recognitionText.empty()) << c.what;
      }
      EXPECT_EQ(cv::norm(matFromRawImage(page.raw), before, cv::NORM_INF), 0) << "the input stays unchanged";
    }
  }
  // A page without the number: no bind at all.
  standIns->commands.clear();
  Process module;
  Page blank(cv::Mat(1100, 1450, CV_8UC3, cv::Scalar(215, 220, 225)));
  ASSERT_EQ(run(module, &blank.holder.list(), "{}"), 0);
  EXPECT_EQ(std::count(standIns->commands.begin(), standIns->commands.end(), 1301), 0);
  EXPECT_FALSE(has(9));
}
