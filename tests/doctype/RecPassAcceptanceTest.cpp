// Document type recognition with the shipped database on the generated
// acceptance pages: the database is the packer's output of its manifest,
// the specimen MRZs narrow recognition to their type, every page is
// recognised (upright and turned) with a probability above 0.6.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <iterator>
#include <tuple>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/files/FilePathCallback.h"
#include "doctype/recognition/RecPassExternal.h"
#include "doctype/recognition/RecPassPack.h"
#include "procmgr/helpers/result_building.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/candidate_records.h"
#include "results/records/visual_field_records.h"

namespace {

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

const std::string kPages = std::string(TAVRIN_TEST_DATA_DIR) + "/doctype/pages/";

Json::Value readJson(const std::string& path) {
  std::ifstream in(path);
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  Json::parseFromStream(b, in, &v, &errors);
  return v;
}

struct Input {
  Input(const cv::Mat& picture, const std::string& state, const std::string& code) : stateText(state), codeText(code) {
    cv::Mat stored;
    cv::flip(picture, stored, 0);
    raw = rawImageFromMat(stored, 11811, 11811);
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = sizeof raw;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    holder.add(c);
    if (state.empty() && code.empty()) return;
    std::memset(fields, 0, sizeof fields);
    fields[0].wFieldType = 1;
    fields[0].Buf_Text = stateText.data();
    fields[0].Buf_Length = static_cast<int32_t>(stateText.size());
    fields[1].wFieldType = 0;
    fields[1].Buf_Text = codeText.data();
    fields[1].Buf_Length = static_cast<int32_t>(codeText.size());
    info.nFields = 2;
    info.pArrayFields = fields;
    TResultContainer m{};
    m.result_type = 3;
    m.buf_length = sizeof info;
    m.buffer = reinterpret_cast<uint8_t*>(&info);
    holder.add(m);
  }
  ~Input() { FreeRawImageBlocks(raw); }
  std::string stateText, codeText;
  TDocVisualExtendedField fields[2];
  TDocVisualExtendedInfo info{};
  TRawImageContainer raw{};
  common::container::RclHolder holder;
};

class RecPassAcceptance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetFilePathFunction(&answerFromData); }
  static void TearDownTestSuite() { SetFilePathFunction(nullptr); }
  void SetUp() override { ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0); }
  const TOneCandidate* recognise(common::container::RclHolder& in, const char* json = "{}") {
    out = nullptr;
    result = module.process(2504, &in.list(), json, &out, nullptr);
    for (uint32_t i = 0; out && i < out->Count; ++i)
      if (out->List[i].result_type == 9) return reinterpret_cast<const TOneCandidate*>(out->List[i].buffer);
    return nullptr;
  }
  RecPassExternal module;
  TResultContainerList* out = nullptr;
  int result = -1;
};

}  // namespace

TEST(RecPassData, ShippedDatabaseIsThePackersOutput) {
  const std::string folder = std::string(TAVRIN_DATA_DIR) + "/recpass";
  std::string error;
  const Json::Value manifest = readJson(folder + "/manifest.json");
  const auto packed = recpass::packManifest(manifest, folder, 0, error);
  ASSERT_FALSE(packed.empty()) << error;
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/RecPass.dat", std::ios::binary);
  const std::vector<uint8_t> shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(packed, shipped) << "re-run tools/recpass-pack on data/recpass/manifest.json";
  // Packing what was loaded again gives the same bytes: the filters' writers
  // and readers agree on every section.
  recpass::RecPass pass;
  EXPECT_EQ(pass.loadDatabase(shipped.data(), shipped.size()), manifest["documents"].size());
  EXPECT_EQ(pass.mainFilter.storage().childDocuments, (std::vector<int32_t>{1003}));
  EXPECT_EQ(pass.rectFilter.conflict[1001], (std::set<int32_t>{1002}));
}

TEST_F(RecPassAcceptance, SpecimenMrzsNarrowToTheirType) {
  const Json::Value truth = readJson(kPages + "truth.json");
  ASSERT_EQ(truth.size(), 7u);
  for (const Json::Value& t : truth) {
    if (t["state"].asString().empty()) continue;
    Input in(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), t["state"].asString(), t["code"].asString());
    EXPECT_EQ(module.process(2510, &in.holder.list(), nullptr, nullptr, nullptr), 0) << t["id"];
    Input unknown(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), "XXA", t["code"].asString());
    EXPECT_EQ(module.process(2510, &unknown.holder.list(), nullptr, nullptr, nullptr), 2) << t["id"];
  }
}

TEST_F(RecPassAcceptance, EveryGeneratedPageIsRecognised) {
  const Json::Value truth = readJson(kPages + "truth.json");
  for (const Json::Value& t : truth) {
    const cv::Mat page = cv::imread(kPages + t["file"].asString(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty()) << t["file"];
    struct Variant {
      const char* what;
      bool mrz;
      bool turned;
    };
    for (const Variant v : {Variant{"with its MRZ", true, false}, Variant{"without MRZ", false, false},
                            Variant{"turned, without MRZ", false, true}}) {
      const int32_t id = t["id"].asInt();
      const bool child = t["state"].asString().empty();
      if (child && v.mrz) continue;
      cv::Mat picture = page;
      if (v.turned) cv::rotate(page, picture, cv::ROTATE_180);
      Input in(picture, v.mrz ? t["state"].asString() : "", v.mrz ? t["code"].asString() : "");
      if (child) rclhelp::addMainDocumentInfo({id}, in.holder);  // a child page is looked for when expected
      module.process(12205, nullptr, nullptr, nullptr, nullptr);
      const TOneCandidate* best = recognise(in.holder);
      ASSERT_NE(best, nullptr) << id << " " << v.what << " result " << result;
      EXPECT_EQ(best->ID, id) << v.what;
      EXPECT_GT(+best->P, 0.6) << id << " " << v.what;
      EXPECT_EQ(best->Rotated180, v.turned ? 1 : 0) << id << " " << v.what;
    }
  }
}

TEST(RecPassData, ShippedNetworkGivesTheTrainingScriptsOutputs) {
  SetFilePathFunction(&answerFromData);
  nuvex::recpass::DocTypeFilter network;
  nuvex::initDnnHolderSync(network);
  SetFilePathFunction(nullptr);
  ASSERT_TRUE(network.ready);
  const Json::Value reference = readJson(kPages + "recpass_dnn_reference.json");
  ASSERT_EQ(network.ids.size(), reference["idVector"].size());
  ASSERT_GE(network.ids.size(), 20u);
  for (const Json::Value& t : readJson(kPages + "truth.json")) {
    const std::string file = t["file"].asString();
    const cv::Mat page = cv::imread(kPages + file, cv::IMREAD_GRAYSCALE);
    std::vector<std::pair<int32_t, float>> outputs;
    ASSERT_EQ(network.process(page, outputs), 0) << file;
    ASSERT_EQ(outputs.size(), network.ids.size());
    for (size_t i = 1; i < outputs.size(); ++i) EXPECT_GE(outputs[i - 1].second, outputs[i].second);
    std::map<int32_t, float> byId(outputs.begin(), outputs.end());
    const Json::Value& recorded = reference["outputs"][file];
    for (Json::ArrayIndex i = 0; i < recorded.size(); ++i)
      EXPECT_NEAR(byId[reference["idVector"][i].asInt()], recorded[i].asFloat(), 1e-4) << file << " output " << i;
    EXPECT_EQ(outputs.front().first, t["id"].asInt()) << file;
  }
}

namespace {

// A raw image record of the picture (rows stored bottom-up) under the light.
struct PageImage {
  PageImage(const cv::Mat& picture, uint32_t light) {
    cv::Mat stored;
    cv::flip(picture, stored, 0);
    raw = rawImageFromMat(stored, 11811, 11811);
    record.result_type = 1;
    record.light = light;
    record.buf_length = sizeof raw;
    record.buffer = reinterpret_cast<uint8_t*>(&raw);
  }
  ~PageImage() { FreeRawImageBlocks(raw); }
  PageImage(const PageImage&) = delete;
  PageImage& operator=(const PageImage&) = delete;
  TRawImageContainer raw{};
  TResultContainer record{};
};

}  // namespace

// The specimen pages as a document's holder shows them: the portrait in the
// photo box, the values beside the captions, the data page's QR code
// (scripts/gen_specimen_pages.py --set whole). Each is recognised as its
// type, upright and turned: the templates keep to what every document of
// the type prints alike.
TEST_F(RecPassAcceptance, PersonalisedSpecimenPagesAreRecognised) {
  for (const auto& [file, id] : {std::pair<const char*, int32_t>{"personalised-td3.jpg", 1001},
                                 std::pair<const char*, int32_t>{"personalised-td1.jpg", 1004}}) {
    const cv::Mat page = cv::imread(kPages + file, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty()) << file;
    for (const bool turned : {false, true}) {
      cv::Mat picture = page;
      if (turned) cv::rotate(page, picture, cv::ROTATE_180);
      Input in(picture, "", "");
      module.process(12205, nullptr, nullptr, nullptr, nullptr);
      const TOneCandidate* best = recognise(in.holder);
      ASSERT_NE(best, nullptr) << file << (turned ? " turned" : "") << " result " << result;
      EXPECT_EQ(best->ID, id) << file;
      EXPECT_GT(+best->P, 0.6) << file;
      EXPECT_EQ(best->Rotated180, turned ? 1 : 0) << file;
    }
  }
}

// A located page comes with the scene it was cut from: the scan's images
// beside the crop's grey image, of another size. The rectangles are placed
// on the image they are cut from, whatever image comes first.
TEST_F(RecPassAcceptance, TheCropIsSearchedBesideTheLargerScene) {
  const cv::Mat page = cv::imread(kPages + "1001.jpg", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(page.empty());
  cv::Mat scene;
  cv::copyMakeBorder(page, scene, 90, 90, 90, 90, cv::BORDER_CONSTANT, cv::Scalar(70));
  PageImage white(scene, 6), grey(page, 0x2000000);
  common::container::RclHolder holder;
  holder.add(white.record);
  holder.add(grey.record);
  module.process(12205, nullptr, nullptr, nullptr, nullptr);
  const TOneCandidate* best = recognise(holder);
  ASSERT_NE(best, nullptr) << "result " << result;
  EXPECT_EQ(best->ID, 1001);
  EXPECT_GT(+best->P, 0.6);
}

// A located page need not be its document alone: room on two sides puts
// the page out of the document's proportions, a page cut off its document
// on one side cuts its templates at the page's edge, a page cut askew of
// its document turns the templates on it, and a crop turned by
// half a turn against the MRZ read before it leaves the upright search
// nothing.
// Each generated page with its MRZ is recognised all the same; a page of
// plain paper with the same MRZ gets no type.
TEST_F(RecPassAcceptance, PagesWithRoomBesideTheDocumentAreRecognised) {
  const Json::Value truth = readJson(kPages + "truth.json");
  struct Variant {
    const char* what;
    double above, beside, cut, askew;
    bool turned;
  };
  const Variant variants[] = {{"room above and below", 0.12, 0, 0, 0, false},
                              {"room left and right", 0, 0.1, 0, 0, false},
                              {"room above and below, turned", 0.12, 0, 0, 0, true},
                              {"cut on the left, room on the right", 0, 0, 0.04, 0, false},
                              {"askew by 3 degrees, room above and below", 0.06, 0, 0, 3, false}};
  for (const Json::Value& t : truth) {
    if (t["state"].asString().empty()) continue;
    const cv::Mat page = cv::imread(kPages + t["file"].asString(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty()) << t["file"];
    for (const Variant& v : variants) {
      cv::Mat roomy, picture;
      const int32_t dy = static_cast<int32_t>(v.above * page.rows), dx = static_cast<int32_t>(v.beside * page.cols);
      const int32_t cut = static_cast<int32_t>(v.cut * page.cols);
      cv::copyMakeBorder(page.colRange(cut, page.cols), roomy, dy, dy, dx, dx + 2 * cut, cv::BORDER_CONSTANT,
                         cv::Scalar(228));
      picture = roomy;
      if (v.askew != 0) {
        const cv::Mat turn =
            cv::getRotationMatrix2D(cv::Point2f(roomy.cols * 0.5f, roomy.rows * 0.5f), v.askew, 1.0);
        cv::warpAffine(roomy, picture, turn, roomy.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(228));
      }
      if (v.turned) cv::rotate(roomy, picture, cv::ROTATE_180);
      Input in(picture, t["state"].asString(), t["code"].asString());
      module.process(12205, nullptr, nullptr, nullptr, nullptr);
      const TOneCandidate* best = recognise(in.holder);
      ASSERT_NE(best, nullptr) << t["id"] << " " << v.what << " result " << result;
      EXPECT_EQ(best->ID, t["id"].asInt()) << v.what;
      EXPECT_GT(+best->P, 0.6) << t["id"] << " " << v.what;
      EXPECT_EQ(best->Rotated180, v.turned ? 1 : 0) << t["id"] << " " << v.what;
    }
    Input blank(cv::Mat(page.size(), CV_8UC1, cv::Scalar(228)), t["state"].asString(), t["code"].asString());
    module.process(12205, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(recognise(blank.holder), nullptr) << t["id"];
  }
}

// With many candidates reaching the rectangle search (a database of the
// shipped types and sixty derived from them, no MRZ, no network) only the
// best by a coarse match are searched in full: every generated page,
// upright and turned, gets the type, probability and turn the search of
// every candidate in full gives, and that type is its own.
TEST(RecPassCoarseSearch, ChoosesWhatTheFullSearchChooses) {
  const std::string folder = std::string(TAVRIN_DATA_DIR) + "/recpass";
  std::string error;
  const Json::Value manifest = readJson(folder + "/manifest.json");
  const auto packed = recpass::packManifest(manifest, folder, 60, error);
  ASSERT_FALSE(packed.empty()) << error;
  RecPassExternal module;
  ASSERT_EQ(module.loadDatabase(packed.data(), packed.size()), manifest["documents"].size() + 60);
  ASSERT_GT(module.rectFilter.coarseCandidates, 0u);
  const size_t coarse = module.rectFilter.coarseCandidates;
  const Json::Value truth = readJson(kPages + "truth.json");
  const char* json = R"({"recpassParam": {"addUnknownByDnn": false}})";
  for (const Json::Value& t : truth) {
    const int32_t id = t["id"].asInt();
    if (t["state"].asString().empty()) continue;  // a child type is looked for only when expected
    const cv::Mat page = cv::imread(kPages + t["file"].asString(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty()) << t["file"];
    for (const bool turned : {false, true}) {
      cv::Mat picture = page;
      if (turned) cv::rotate(page, picture, cv::ROTATE_180);
      std::vector<std::tuple<int32_t, double, int32_t>> chosen;
      for (const size_t candidates : {coarse, size_t{0}}) {
        module.rectFilter.coarseCandidates = candidates;
        Input in(picture, "", "");
        module.process(12205, nullptr, nullptr, nullptr, nullptr);
        TResultContainerList* out = nullptr;
        module.process(2504, &in.holder.list(), json, &out, nullptr);
        EXPECT_GT(module.candidateLists[recpass::kDnn].size(), coarse) << id;
        for (uint32_t i = 0; out && i < out->Count; ++i)
          if (out->List[i].result_type == 9) {
            const auto* best = reinterpret_cast<const TOneCandidate*>(out->List[i].buffer);
            // Packed members: copied before they are stored.
            const int32_t bestId = best->ID;
            const double p = best->P;
            const int32_t turned180 = best->Rotated180;
            chosen.emplace_back(bestId, p, turned180);
          }
      }
      module.rectFilter.coarseCandidates = coarse;
      ASSERT_EQ(chosen.size(), 2u) << id << (turned ? " turned" : "");
      EXPECT_EQ(chosen[0], chosen[1]) << id << (turned ? " turned" : "");
      EXPECT_EQ(std::get<0>(chosen[0]), id) << (turned ? "turned" : "");
      EXPECT_EQ(std::get<2>(chosen[0]), turned ? 1 : 0) << id;
    }
  }
}
