// The page pipeline's authenticity stage over the library's own modules: the
// authenticity dispatcher and the security-pattern module registered as
// their rows of the built-in module table, the taught Utopia references
// loaded by the pattern module's data commands, and a rendered Utopia card
// (white, infrared, UV) with a contact plate on the reader. The stored
// Authenticity result holds the pattern check (4); without the contact-chip
// network the chip is left unchecked and nothing else changes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "api/ProcessingOptions.h"
#include "authenticity/dispatcher/CAuthenticityLib.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternsTh.h"
#include "authenticity/patterns/elements/Identification.h"
#include "authenticity/patterns/elements/PatternTeaching.h"
#include "common/LogCapture.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/ModuleRegistration.h"
#include "platform/registry.h"
#include "results/records/authenticity_records.h"
#include "wrappers/WrapperTestSupport.h"

namespace {

const std::string kPatternData = std::string(TAVRIN_TEST_DATA_DIR) + "/patterns/";
const std::string kPlates = std::string(TAVRIN_TEST_DATA_DIR) + "/contactchip/";
const std::string kCard = std::string(TAVRIN_SECURITYSET_DIR) + "/genuine-13";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
  return v;
}

// The contact area C1..C8 of ISO/IEC 7816-2 on the ID-1 card, millimetres
// from the top left corner, and the card's height.
constexpr double kChipLeft = 10.25, kChipTop = 19.23, kChipRight = 19.87, kChipBottom = 28.85;
constexpr double kCardHeight = 53.98;
constexpr int32_t kPpm = 7874;

// The card's description (tests/data/patterns/utopia-card.document.json)
// asking for the pattern check, with its chip field over the contact area
// allowing `allowed`: metres from the lower left corner in units of 1e-9.
std::string Description(int32_t allowed) {
  auto n = [](double mm) { return std::to_string(static_cast<long long>(std::llround(mm * 1e6))); };
  Json::Value document = ParseJson(ReadBytes(kPatternData + "utopia-card.document.json"));
  document["document"]["dAuthenticity"] = 4;
  Json::Value chip(Json::objectValue);
  chip["fieldType"] = 213;
  chip["status"] = 0;
  chip["number"] = 1;
  chip["contactChipTypeList"] = std::to_string(allowed);
  chip["relRect"] =
      n(kChipLeft) + "," + n(kCardHeight - kChipTop) + "," + n(kChipRight) + "," + n(kCardHeight - kChipBottom);
  Json::Value graphics(Json::arrayValue);
  graphics.append(chip);
  document["document"]["graphicRects"] = graphics;
  return document.toStyledString();
}

// The white page with the plate pasted over the contact area (a square 1.2
// times the area's side). The rendered rows become the stored rows, which
// are read from the lower edge up: the plate goes where the card so read has
// its contact area.
cv::Mat WithChip(const cv::Mat& white, const cv::Mat& plate) {
  cv::Mat read;
  cv::flip(white, read, 0);
  const double px = kPpm / 1000.0;
  const double side = 1.2 * (kChipBottom - kChipTop) * px;
  const double cx = (kChipLeft + kChipRight) / 2 * px, cy = (kChipTop + kChipBottom) / 2 * px;
  const cv::Rect r(static_cast<int>(cx - side / 2), static_cast<int>(cy - side / 2), static_cast<int>(side),
                   static_cast<int>(side));
  cv::Mat scaled;
  cv::resize(plate, scaled, r.size(), 0, 0, cv::INTER_LINEAR);
  scaled.copyTo(read(r));
  cv::Mat stored;
  cv::flip(read, stored, 0);
  return stored;
}

// One element of the pattern check as stored for the page.
using Element = std::tuple<int32_t, int32_t, int32_t, int32_t>;  // id, type, result, diagnose

struct Stored {
  int32_t checks = 0;  // pattern checks (type 4)
  std::vector<int32_t> otherTypes;
  std::vector<Element> elements;
  std::string seen() const {
    std::string s = "stored:";
    for (const Element& e : elements)
      s += " " + std::to_string(std::get<0>(e)) + "/" + std::to_string(std::get<1>(e)) + ":" +
           std::to_string(std::get<2>(e)) + "/" + std::to_string(std::get<3>(e));
    return s;
  }
  const Element* ofType(int32_t type) const {
    for (const Element& e : elements)
      if (std::get<1>(e) == type) return &e;
    return nullptr;
  }
};

class PagePatternsStage : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    patterns::RegisterPatternIdentification();
    patterns::RegisterPatternTeaching();
    patterns::GetMaskLumData()->clear();
    lumtar::Wrappers().visualOcr.SetName("Plendar");
    ASSERT_TRUE(lumtar::Wrappers().visualOcr.Init());
  }
  void TearDown() override {
    lumtar::Wrappers().visualOcr.Free(true);
    lumtar40::State().processingFlags = 0;
    lumtar40::Options().authenticityCheckMode = 0;
    registrar_.reset();
    patterns::GetMaskLumData()->clear();
    WrapperTest::TearDown();
  }

  // An installation of its own holding the card's taught references as the
  // pattern module asks for them ("auth/<document number>.au" and ".uv"),
  // and the contact-chip network when `network`.
  void Install(bool network) {
    namespace fs = std::filesystem;
    const fs::path installation = Path("installation");
    fs::create_directories(installation / "auth");
    fs::copy_file(kPatternData + "taught/9001.au", installation / "auth" / "9001.au");
    fs::copy_file(kPatternData + "taught/9001.uv", installation / "auth" / "9001.uv");
    if (network) fs::copy_file(std::string(TAVRIN_DATA_DIR) + "/auth/DNNCCH.dat", installation / "auth" / "DNNCCH.dat");
    namespace reg = platform::registry;
    const std::string folder = installation.string();
    const std::u16string path(folder.begin(), folder.end());
    ASSERT_EQ(reg::SetString(reg::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"Path", path),
              reg::ERROR_SUCCESS);
  }

  // Rows 16 and 36 of the module table.
  void RegisterModules() {
    registrar_ = std::make_unique<common::modularity::ModuleRegistrar>();
    registrar_->Add<CAuthenticityLib>(16);
    registrar_->Add<patterns::PatternsTh>(36);
    ASSERT_NE(common::modularity::ModuleRegistration<patterns::PatternsTh>::instance.lock(), nullptr);
  }

  void AddPage(apitest::FakeReader* reader, const cv::Mat& mat, uint32_t light) {
    auto image = std::make_unique<TScannedImage>();
    ASSERT_EQ(image->image.Create(mat.cols, mat.rows, 24), S_OK);
    image->image.SetResolution(kPpm, kPpm);
    for (int y = 0; y < mat.rows; ++y)
      std::memcpy(image->image.bits + image->image.stride * y, mat.ptr(y), static_cast<size_t>(mat.cols) * 3);
    image->flags = 0x2 | 0x40;
    image->light = light;
    reader->currentImages.items.push_back(std::move(image));
  }

  // The card with a plate of its allowed class through the page pipeline;
  // what is stored as the page's Authenticity result.
  Stored ProcessCard() {
    Stored stored;
    const Json::Value first = ParseJson(ReadBytes(kPlates + "torch_scores.json"))["plates"][0];
    const cv::Mat plate = cv::imread(kPlates + first["file"].asString(), cv::IMREAD_COLOR);
    const cv::Mat white = cv::imread(kCard + "/white.bmp", cv::IMREAD_COLOR);
    const cv::Mat ir = cv::imread(kCard + "/ir.bmp", cv::IMREAD_COLOR);
    const cv::Mat uv = cv::imread(kCard + "/uv.bmp", cv::IMREAD_COLOR);
    EXPECT_FALSE(plate.empty() || white.empty() || ir.empty() || uv.empty()) << "rendered card or plate missing";
    if (plate.empty() || white.empty() || ir.empty() || uv.empty()) return stored;

    apitest::FakeReader* reader = AddReader(reader_kind::kOwn);
    reader->rotateResultImages = false;
    AddPage(reader, WithChip(white, plate), 6);
    AddPage(reader, ir, 24);
    AddPage(reader, uv, 128);
    object->SetCurrentPage(-1);
    object->extendedProcessing = false;
    lumtar40::Options().authenticityCheckMode = 0x4;
    object->NewDocumentId(0x200);
    std::string description = Description(first["class"].asInt());
    TResultContainer text = wraptest::View(68, description.data(), static_cast<uint32_t>(description.size()));
    object->AddResult(&text, true);
    object->SetupProcessingFlags(0x200);
    object->ActualProcessing(false, true, false);

    const TResultContainer* result = object->FindResultByType(20);
    EXPECT_NE(result, nullptr);
    if (result == nullptr || result->buffer == nullptr) return stored;
    const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(result->buffer);
    for (int32_t c = 0; c < list->Count; ++c) {
      const TAuthenticityCheckResult* check = list->List[c];
      if (check == nullptr) continue;
      if (check->Type != 4) {
        stored.otherTypes.push_back(check->Type);
        continue;
      }
      ++stored.checks;
      for (int32_t k = 0; k < check->Count; ++k) {
        const auto* e = static_cast<const TAuthenticityImageElement*>(check->List[k]);
        stored.elements.emplace_back(e->ElementID, e->ElementType, e->ElementResult, e->ElementDiagnose);
      }
    }
    return stored;
  }

  std::unique_ptr<common::modularity::ModuleRegistrar> registrar_;
};

// The pattern module answers where a stand-in used to: one pattern check
// with the card's patterns passed and the chip plate of its allowed class
// passed (element 51).
TEST_F(PagePatternsStage, StoresThePatternCheckOfTheCard) {
  Install(true);
  RegisterModules();
  const Stored stored = ProcessCard();
  SCOPED_TRACE(stored.seen());
  EXPECT_EQ(stored.checks, 1);
  EXPECT_TRUE(stored.otherTypes.empty());
  for (int32_t id : {21, 22, 23}) {
    const auto it = std::find_if(stored.elements.begin(), stored.elements.end(),
                                 [id](const Element& e) { return std::get<0>(e) == id; });
    ASSERT_NE(it, stored.elements.end()) << "pattern " << id;
    EXPECT_EQ(std::get<2>(*it), 1) << "pattern " << id;
  }
  const Element* chip = stored.ofType(51);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(std::get<2>(*chip), 1);
  EXPECT_EQ(std::get<3>(*chip), 1);
}

// Without "auth/DNNCCH.dat" the classifier cannot be made ready: the chip is
// left unchecked (the step answers not done and hands out no verdict) and
// the run says why; every other element stays as it was with the network.
TEST_F(PagePatternsStage, WithoutTheChipNetworkTheRestIsUnchanged) {
  Install(true);
  RegisterModules();
  const Stored with = ProcessCard();
  ASSERT_NE(with.ofType(51), nullptr) << with.seen();
  ASSERT_TRUE(std::filesystem::remove(Path("installation/auth/DNNCCH.dat")));
  tavrin_test::LogCapture log;
  const Stored without = ProcessCard();
  SCOPED_TRACE(with.seen() + " / without the network " + without.seen());
  EXPECT_EQ(log.count("Initialisation error"), 1u);
  EXPECT_EQ(without.checks, 1);
  EXPECT_TRUE(without.otherTypes.empty());
  EXPECT_EQ(without.ofType(51), nullptr);
  std::vector<Element> rest;
  for (const Element& e : with.elements)
    if (std::get<1>(e) != 51) rest.push_back(e);
  EXPECT_EQ(without.elements, rest);
}

}  // namespace
