// A page rendered from the ICAO 9303 passport specimen in the virtual
// reader's working list, run through the page pipeline with the MRZ
// detector module compiled into the library.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <json/reader.h>
#include <fstream>
#include <sstream>

#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "codeconvertor/CodeConvertor.h"
#include "lex/CLex.h"
#include "results/sub_fields.h"
#include "MrzDetectorSetup.h"
#include "calibration/colour/ColorCompensation.h"
#include "api/ApiTestSupport.h"
#include "common/config/TavrinConfig.h"
#include "common/files/FilePathCallback.h"
#include "common/text/UtfConvert.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/wrappers/MRZReader.h"
#include "mainproc/wrappers/WrapperTestSupport.h"
#include "mainproc/PageStages.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/registry.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzTestPages.h"
#include "results/records/visual_field_records.h"

namespace {

using apitest::ApiTest;
using apitest::FakeReader;

std::vector<uint32_t> g_mrzDelivered;
void RecordMrzResult(const TResultContainer* c, int32_t*, int32_t*) {
  if (c) g_mrzDelivered.push_back(c->result_type);
}

// The rendered page's MRZ lines as the MRZ result's text gives them.
std::string JoinedLines(const mrz_test::Page& page) {
  std::string joined;
  for (size_t i = 0; i < page.lines.size(); ++i) joined += (i ? "^" : "") + page.lines[i];
  return joined;
}

std::string MrzLines(const TResultContainer* c) {
  if (!c || !c->buffer) return {};
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
  for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i)
    if (info->pArrayFields[i].wFieldType == 51 && info->pArrayFields[i].Buf_Text) return info->pArrayFields[i].Buf_Text;
  return {};
}

class PagePipelineMrzTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    g_mrzDelivered.clear();
    lumtar40::State().resultCallback = &RecordMrzResult;
    ASSERT_TRUE(detector_.Start());
  }
  void TearDown() override {
    detector_.Stop();
    lumtar40::State().resultCallback = nullptr;
    lumtar40::State().processingFlags = 0;
    ApiTest::TearDown();
  }

  // The page as a reader image: rows bottom-up, 8 bits, grey palette. As a
  // frame just shot (`raw`), the page is the raw frame in the record's 8-bit
  // bitmap and the picture is blank.
  void AddPage(FakeReader* reader, const cv::Mat& topDown, uint32_t light, bool raw = false) {
    auto image = std::make_unique<TScannedImage>();
    ASSERT_TRUE(image->Init(topDown.cols, topDown.rows, 8));
    TDib& target = raw ? image->image8 : image->image;
    for (TDib* dib : {&image->image, &image->image8}) {
      BITMAPINFO* h = dib->header;
      for (int i = 0; i < 256; ++i) h->bmiColors[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
      h->bmiHeader.biXPelsPerMeter = h->bmiHeader.biYPelsPerMeter = 11811;
    }
    const size_t stride = ((static_cast<size_t>(topDown.cols) * 8 + 31) / 32) * 4;
    for (int r = 0; r < topDown.rows; ++r)
      std::memcpy(target.bits + stride * (topDown.rows - 1 - r), topDown.ptr(r), topDown.cols);
    image->flags = raw ? 0x1 : 0x2 | 0x40;
    image->light = light;
    image->page = -1;
    reader->currentImages.items.push_back(std::move(image));
  }

  mainproc_test::MrzDetectorSetup detector_;
};

TEST_F(PagePipelineMrzTest, SpecimenPassportPageStoresAndDeliversItsMrz) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  FakeReader* reader = AddReader(reader_kind::kVirtual);
  reader->rotateResultImages = false;
  AddPage(reader, page.image, 6);
  object->SetCurrentPage(-1);
  object->SetupProcessingFlags(0x40 | 0x400);
  EXPECT_EQ(object->ActualProcessing(false, true, false), 0);
  EXPECT_EQ(object->CurrentPage(), 0);
  const std::string expected = JoinedLines(page);
  EXPECT_EQ(MrzLines(object->FindResultByType(3)), expected);
  for (uint32_t type : {3u, 7u, 61u, 87u}) EXPECT_TRUE(object->HasResultType(type)) << type;
  EXPECT_NE(std::find(g_mrzDelivered.begin(), g_mrzDelivered.end(), 3u), g_mrzDelivered.end());
  EXPECT_NE(std::find(g_mrzDelivered.begin(), g_mrzDelivered.end(), 7u), g_mrzDelivered.end());
}

// The same page with the MRZ reader module library built beside the main
// library: the MRZ comes from the module, in its own field order.
TEST_F(PagePipelineMrzTest, SpecimenPassportPageIsReadAgainByTheMrzReaderModule) {
  const std::filesystem::path bin(TAVRIN_BIN_DIR);
  if (!std::filesystem::exists(bin / "libQuorzel.so")) GTEST_SKIP() << "MRZ reader module library not built";
  // The module and its companion libraries and data files in an
  // installation folder of the test's own, where the library looks for
  // library files (never in the application data).
  const std::filesystem::path installation = Path("installation");
  std::filesystem::create_directories(installation);
  ASSERT_EQ(platform::registry::SetString(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)",
                                          u"Path", Utf8ToWStr(installation.string())),
            platform::registry::ERROR_SUCCESS);
  for (const auto& entry : std::filesystem::directory_iterator(bin)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".so" || ext == ".ini" || ext == ".dat" || ext == ".bin"))
      std::filesystem::copy_file(entry.path(), installation / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  TMRZReader& reader = lumtar::Wrappers().mrzReader;
  reader.SetName("Quorzel");
  ASSERT_TRUE(reader.Init()) << reader.FilePath();
  FakeReader* virtualReader = AddReader(reader_kind::kVirtual);
  virtualReader->rotateResultImages = false;
  for (const char* layout : {"td3", "td1", "td2"}) {
    SCOPED_TRACE(layout);
    const mrz_test::Page& page = mrz_test::renderPage(std::string("--specimen ") + layout + " --dpi 300");
    ASSERT_FALSE(page.image.empty());
    virtualReader->currentImages.Clear();
    object->RemoveResultsOfPage(0);
    AddPage(virtualReader, page.image, 6);
    object->SetCurrentPage(-1);
    object->SetLastAssignedPage(-1);
    object->SetupProcessingFlags(0x40 | 0x400);
    EXPECT_EQ(object->ActualProcessing(false, true, false), 0);
    const std::string expected = JoinedLines(page);
    EXPECT_EQ(MrzLines(object->FindResultByType(3)), expected);
    const std::vector<uint32_t> types = lumtar::pipeline::FieldTypes(object->FindResultByType(3));
    ASSERT_GT(types.size(), 2u);
    EXPECT_EQ(types[0], 51u);
    EXPECT_EQ(types[1], 35u);
    EXPECT_FALSE(object->NeedRedoMrz());
    for (uint32_t type : {3u, 7u, 87u}) EXPECT_TRUE(object->HasResultType(type)) << type;
  }
  reader.Free(true);
  reader.state = 2;
}

// The quick MRZ shortcuts of the Process scenario read the same page from
// the ready infrared frames, and from the raw first frame of the shot with
// the OFF frame after it; the MRZ is stored for the page and handed to the
// host at once.
TEST_F(PagePipelineMrzTest, QuickShortcutsReadTheMrzOfTheFirstFrames) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  const std::string expected = JoinedLines(page);
  FakeReader* reader = AddReader(reader_kind::kVirtual);
  reader->rotateResultImages = false;
  object->SetupProcessingFlags(0x40);

  // Nothing ready on the page: nothing is read or stored.
  object->SetCurrentPage(-1);
  EXPECT_FALSE(object->FirstIrFrameMrz());
  EXPECT_EQ(object->FindResultByType(3), nullptr);

  AddPage(reader, page.image, 24);
  EXPECT_TRUE(object->FirstIrFrameMrz());
  EXPECT_EQ(MrzLines(object->FindResultByTypeAndPage(3, -1)), expected);
  EXPECT_TRUE(object->HasResultType(87));
  EXPECT_NE(std::find(g_mrzDelivered.begin(), g_mrzDelivered.end(), 3u), g_mrzDelivered.end());
  // A second reading replaces the page's MRZ instead of adding one.
  EXPECT_TRUE(object->FirstIrFrameMrz());
  EXPECT_EQ(object->CountResultsOfType(3), 1u);

  // The first frame of the shot as the reader delivers it: the raw frame in
  // the record's 8-bit bitmap, the picture not made yet, and an OFF frame
  // after it. The colour compensation module prepares the frame and its MRZ
  // is read.
  object->RemoveResultsOfPage(-1);
  g_mrzDelivered.clear();
  reader->currentImages.Clear();
  AddPage(reader, page.image, 24, true);
  AddPage(reader, cv::Mat::zeros(page.image.size(), CV_8UC1), 0, true);
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  constexpr uint64_t kColourModule = 0x7e57c0c0;
  ASSERT_TRUE(orchestrator.Register(std::make_shared<colorcompensation::CColorCompensation>(), kColourModule,
                                    "ColorCompensation", {}));
  ASSERT_TRUE(lumtar::Wrappers().color.Init());
  const std::optional<bool> found = object->FirstImageMrz();
  lumtar::Wrappers().color.Free(true);
  orchestrator.Unregister(kColourModule);
  EXPECT_EQ(found, std::optional<bool>(true));
  EXPECT_EQ(MrzLines(object->FindResultByTypeAndPage(3, -1)), expected);
  EXPECT_NE(std::find(g_mrzDelivered.begin(), g_mrzDelivered.end(), 3u), g_mrzDelivered.end());
  // The reader's records are left as they were.
  EXPECT_EQ(reader->currentImages.Count(), 2);
}

// The first frame's OFF frame is subtracted by the colour compensation
// module, which writes the frame's picture; the MRZ is read on that picture.
// The stand-in module's subtraction writes the page into the picture while
// the raw frame is blank, and its demosaic copies the raw frame: the page's
// MRZ is found only when the subtracted picture reaches the MRZ reading.
// When the module refuses the subtraction, the frame is demosaiced from its
// raw frame as any other.
TEST_F(PagePipelineMrzTest, FirstFrameMrzIsReadOnThePictureTheOffSubtractionWrote) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  const std::string expected = JoinedLines(page);
  FakeReader* reader = AddReader(reader_kind::kVirtual);
  reader->rotateResultImages = false;
  object->SetupProcessingFlags(0x40);
  // The page as the picture of a frame, bottom-up rows.
  std::vector<uint8_t> picture;
  {
    AddPage(reader, page.image, 24, true);
    const TDib& raw = reader->currentImages.items.back()->image8;
    picture.assign(raw.bits, raw.bits + static_cast<size_t>(raw.stride) * raw.Height());
    reader->currentImages.Clear();
  }
  int subtractionAnswer = 0;
  std::vector<moduleprocessgl::eProcessGlCommands> commands;
  for (int c : {1900, 1901, 1902, 1903, 1904, 1910, 1911, 1912, 1913})
    commands.push_back(static_cast<moduleprocessgl::eProcessGlCommands>(c));
  auto colour = std::make_shared<wraptest::StandIn>(
      commands, [&](const wraptest::Call& call, common::container::RclHolder&) {
        const TResultContainerList* in = call.input;
        auto image = [in](uint32_t i) {
          return in && i < in->Count && in->List[i].buffer
                     ? reinterpret_cast<TRawImageContainer*>(in->List[i].buffer)
                     : nullptr;
        };
        // Ambient removal: the output (third) is the image's picture.
        if (call.command == 1904 && image(2) && image(2)->bits) {
          const BITMAPINFOHEADER& h = image(2)->bmi->bmiHeader;
          const size_t size = static_cast<size_t>((h.biWidth * h.biBitCount + 31) / 32 * 4) * std::abs(h.biHeight);
          std::memcpy(image(2)->bits, picture.data(), std::min(size, picture.size()));
          return subtractionAnswer;
        }
        // Demosaic: the raw frame (first) copied into the picture (second).
        if (call.command == 1901 && image(0) && image(1) && image(0)->bits && image(1)->bits) {
          const BITMAPINFOHEADER& h = image(1)->bmi->bmiHeader;
          const size_t size = static_cast<size_t>((h.biWidth * h.biBitCount + 31) / 32 * 4) * std::abs(h.biHeight);
          std::memcpy(image(1)->bits, image(0)->bits, size);
        }
        return 0;
      });
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  constexpr uint64_t kColourStandIn = 0x7e57c0c2;
  ASSERT_TRUE(orchestrator.Register(colour, kColourStandIn, "ColorCompensation", {}));
  ASSERT_TRUE(lumtar::Wrappers().color.Init());
  struct Case {
    int subtractionAnswer;
    std::optional<bool> found;
    std::string mrz;
    size_t demosaics;
  };
  const Case cases[] = {
      // The subtraction wrote the picture: it is read, not demosaiced again.
      {0, true, expected, 0},
      // The module failed: the blank raw frame is demosaiced and read.
      {5, false, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtractionAnswer);
    subtractionAnswer = c.subtractionAnswer;
    object->RemoveResultsOfPage(-1);
    reader->currentImages.Clear();
    AddPage(reader, cv::Mat::zeros(page.image.size(), CV_8UC1), 24, true);
    AddPage(reader, cv::Mat::zeros(page.image.size(), CV_8UC1), 0, true);
    colour->calls.clear();
    EXPECT_EQ(object->FirstImageMrz(), c.found);
    EXPECT_EQ(colour->CallsOf(1904).size(), 1u);
    EXPECT_EQ(colour->CallsOf(1901).size(), c.demosaics);
    EXPECT_EQ(MrzLines(object->FindResultByTypeAndPage(3, -1)), c.mrz);
  }
  lumtar::Wrappers().color.Free(true);
  orchestrator.Unregister(kColourStandIn);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Generated passport pages (scripts/gen_lexical_document.py) in five
// variants: the page pipeline reads each page's MRZ; with the chip's DG1,
// the barcode's MRZ lines and the printed visual values, the lexical module
// compares the four sources, and only the changed field's pairs with the
// odd source disagree.
TEST_F(PagePipelineMrzTest, GeneratedDocumentsCrossCheckedByTheLexicalModule) {
  const std::string folder = testing::TempDir() + "lexdocs_" + std::to_string(::getpid());
  const std::string command = "/usr/bin/python3 " + std::string(TAVRIN_DATA_DIR) +
                              "/../scripts/gen_lexical_document.py " + folder + " --seed 85";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  FakeReader* reader = AddReader(reader_kind::kVirtual);
  reader->rotateResultImages = false;
  // The sub-field table the date masks of the visual zone are read with,
  // for this test only.
  struct SubFields {
    bool loaded = false;
    SubFields() {
      std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
      if (SubFieldsTable::Count() != 0) return;
      // The date parts the MRZ reader's masks and the printed dates use.
      loaded = LoadSubFieldsFromJsonText(R"({"subfields": [
        {"caption": "DAY", "fieldType": 105, "mask": "DD", "alphabet": {"68": true}},
        {"caption": "MONTH_DD", "fieldType": 106, "mask": "DD", "alphabet": {"68": true}},
        {"caption": "YEAR", "fieldType": 107, "mask": "DDDD", "alphabet": {"68": true}},
        {"caption": "YEAR_DD", "fieldType": 107, "mask": "DD", "alphabet": {"68": true}}]})") == 0;
      SubFieldsTable::Complete();
    }
    ~SubFields() {
      std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
      if (loaded) SubFieldsTable::Reset();
    }
  } subFields;
  ASSERT_GT(SubFieldsTable::Count(), 0u);
  CLex lex;
  lex.process(653, nullptr,
              R"({"SupportedContainerType": [3, 17, 18, 102], "AllSupportedContainerTypes": [3, 17, 18, 102],
                  "FieldClass": {"1": "3|4|5"}, "VirtualFieldsInfo": {"25": "8|9"}})",
              nullptr, nullptr);
  ASSERT_EQ(lex.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  // The country tables the payload parsers check codes with.
  struct DataFiles {
    FilePathFunction previous = GetFilePathFunction();
    DataFiles() {
      SetFilePathFunction([](const char* name, char* answer) {
        const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
        const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
        path.copy(answer, n);
        answer[n] = '\0';
      });
    }
    ~DataFiles() { SetFilePathFunction(previous); }
  } dataFiles;
  // The barcode's payload converted to text fields as the conversion module
  // does it.
  codeconvertor::CCodeConvertor converter;
  const std::string converterJson = ReadText(std::string(TAVRIN_DATA_DIR) + "/CodeConvertor.json");
  const std::string adl = ReadText(std::string(TAVRIN_DATA_DIR) + "/ADLParameter.ini");
  ASSERT_EQ(CodeConvertor::Init_CodeConvertor(converter, &converterJson, &adl), 0);

  struct Variant {
    const char* name;
    uint32_t changedType;
    std::vector<int32_t> oddPairs;
  };
  const Variant variants[] = {{"equal", 0, {}},
                              {"chip_number", 2, {4, 7, 9}},
                              {"visual_number", 2, {5, 7, 8}},
                              {"mrz_number", 2, {4, 5, 6}},
                              {"chip_birth", 5, {4, 7, 9}}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    Json::Value truth;
    Json::Reader().parse(ReadText(folder + "/" + v.name + ".json"), truth);
    const cv::Mat page = cv::imread(folder + "/" + v.name + ".bmp", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty());
    reader->currentImages.Clear();
    object->RemoveResultsOfPage(0);
    AddPage(reader, page, 6);
    object->SetCurrentPage(-1);
    object->SetLastAssignedPage(-1);
    object->SetupProcessingFlags(0x40 | 0x400);
    EXPECT_EQ(object->ActualProcessing(false, true, false), 0);
    const std::string printed = truth["mrz"][0].asString() + "^" + truth["mrz"][1].asString();
    const TResultContainer* read = object->FindResultByType(3);
    ASSERT_EQ(MrzLines(read), printed) << "the page's MRZ";

    const std::string dg1 = ReadText(folder + "/" + v.name + "_dg1.bin");
    ASSERT_EQ(dg1.size(), 93u);
    ASSERT_EQ(static_cast<uint8_t>(dg1[0]), 0x61);
    const std::string chipMrz = dg1.substr(5);
    auto chip = mrz_error_corrector::createMrzTextResult(chipMrz.substr(0, 44) + "^" + chipMrz.substr(44));
    TDocVisualExtendedInfo barcodeFields{};
    converter.beginRequest();
    const codeconvertor::BarcodeConversion converted =
        converter.convert(truth["barcodePayload"].asString(), codeconvertor::kCodeAny, barcodeFields, false);
    converter.endRequest();
    ASSERT_EQ(converted.result, 0);
    ASSERT_EQ(converted.parserName, "MRZ");
    ASSERT_TRUE(chip);
    for (uint32_t i = 0; i < chip->nFields; ++i) chip->pArrayFields[i].Origin = TFieldChipOrigin{1, 0, 0, 0};
    TDocVisualExtendedInfo visual{};
    const std::pair<uint32_t, const char*> printedFields[] = {{2, "{TEXT}"}, {8, ""}, {9, ""},
                                                              {5, "{DAY}.{MONTH_DD}.{YEAR}"}};
    visual.Reset(4);
    for (size_t i = 0; i < 4; ++i) {
      TDocVisualExtendedField& f = visual.pArrayFields[i];
      f.SetValue(truth["visual"][std::to_string(printedFields[i].first)].asString(), 0, printedFields[i].first);
      if (*printedFields[i].second) f.SetFieldMask(printedFields[i].second);
      f.InComparison = 1;
    }
    std::vector<TResultContainer> records = {
        *read,
        TResultContainer{17, 0, 12, reinterpret_cast<uint8_t*>(&visual), 0, nullptr, 0, 0},
        TResultContainer{102, 0, 12, reinterpret_cast<uint8_t*>(chip.get()), 0, nullptr, 0, 0},
        TResultContainer{18, 0, 12, reinterpret_cast<uint8_t*>(&barcodeFields), 0, nullptr, 0, 0}};
    TResultContainerList input{static_cast<uint32_t>(records.size()), records.data()};
    TResultContainerList* output = nullptr;
    ASSERT_EQ(lex.process(651, &input, nullptr, &output, nullptr), 0);
    const TListVerifiedFields* verified = nullptr;
    for (uint32_t i = 0; output && i < output->Count; ++i)
      if (output->List[i].result_type == 15) verified = reinterpret_cast<const TListVerifiedFields*>(output->List[i].buffer);
    ASSERT_NE(verified, nullptr);
    for (const uint32_t type : {2u, 5u, 8u}) {
      const TVerifiedFieldMap* map = nullptr;
      for (uint32_t i = 0; i < verified->Count; ++i)
        if (verified->pFieldMaps[i].FieldType == type) map = &verified->pFieldMaps[i];
      ASSERT_NE(map, nullptr) << type;
      for (int32_t pair = 4; pair < 10; ++pair) {
        const bool odd = type == v.changedType &&
                         std::find(v.oddPairs.begin(), v.oddPairs.end(), pair) != v.oddPairs.end();
        EXPECT_EQ(map->Matrix[pair], odd ? 4 : 3) << "type " << type << " pair " << pair;
      }
    }
    visual.Clear();
    barcodeFields.Clear();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
