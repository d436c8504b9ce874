// The cross-check of the four sources through the main library, on the
// generated passport pages of scripts/gen_lexical_document.py: each page is
// handed in as the host's image (command 36) on the virtual reader, and the
// page pipeline reads its MRZ with the MRZ detector module and its PDF417
// with the barcode front module and the real readers (converted to text
// fields by the payload conversion module); the printed visual-zone lines
// are read from the page by the text recognition engine and handed in as
// external containers; the chip's DG1 is parsed by the chip library and its
// containers set as the document's chip data; then the lexical-analysis
// command compares what is stored, with the real lexical module behind the
// visual OCR wrapper. A live frame with an MRZ gets its lexical and text
// results to the host, unless a check digit failed; so does a generated page
// streamed as a frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "MrzDetectorSetup.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_interface.h"
#include "api/ApiCodes.h"
#include "api/LibraryState.h"
#include "api/ProcessingOptions.h"
#include "api/ResultListOps.h"
#include "barcodes/CBarcodes.h"
#include "calibration/colour/ColorCompensation.h"
#include "barcodes/JabcodeReader.h"
#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/pdf417reader/BarcodeManager.h"
#include "barcodes/reader1D/CReader1D.h"
#include "codeconvertor/CodeConvertorModule.h"
#include "common/config/TavrinConfig.h"
#include "imseg/CtcStage.h"
#include "imseg/FacadeDNNOCR.h"
#include "imseg/LineContainers.h"
#include "imseg/NetLoader.h"
#include "lex/CLex.h"
#include "mainproc/wrappers/VisualOCR.h"
#include "mainproc/wrappers/WrapperTestSupport.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/barcode_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/text_result_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"
#include "results/sub_fields.h"
#include "RFIDSDKLib/session/rfid_requests.h"

namespace {

namespace fs = std::filesystem;
using common::modularity::ModuleOrchestrator;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Json::Value ReadJson(const fs::path& path) {
  Json::Value value;
  std::istringstream(ReadText(path)) >> value;
  return value;
}

std::mutex g_deliveredMutex;
std::vector<uint32_t> g_delivered;
void RecordResult(const TResultContainer* c, int32_t*, int32_t*) {
  std::lock_guard<std::mutex> lock(g_deliveredMutex);
  g_delivered.push_back(c ? c->result_type : 0);
}
std::vector<uint32_t> Delivered() {
  std::lock_guard<std::mutex> lock(g_deliveredMutex);
  return g_delivered;
}
void ClearDelivered() {
  std::lock_guard<std::mutex> lock(g_deliveredMutex);
  g_delivered.clear();
}
bool WasDelivered(uint32_t type) {
  const std::vector<uint32_t> d = Delivered();
  return std::find(d.begin(), d.end(), type) != d.end();
}

std::string FieldText(const TDocVisualExtendedInfo* info, uint32_t type) {
  for (uint32_t i = 0; info && info->pArrayFields && i < info->nFields; ++i)
    if (info->pArrayFields[i].wFieldType == type && info->pArrayFields[i].Buf_Text)
      return info->pArrayFields[i].Buf_Text;
  return {};
}

const TVerifiedFieldMap* MapOf(const TListVerifiedFields* list, uint32_t type) {
  for (uint32_t i = 0; list && list->pFieldMaps && i < list->Count; ++i)
    if (list->pFieldMaps[i].FieldType == type) return &list->pFieldMaps[i];
  return nullptr;
}

// The visual-zone lines of a page read by the text recognition engine's
// field-text network, one line box at a time.
class LineReader {
 public:
  ::testing::AssertionResult Open() {
    loader_.packageFolder = TAVRIN_DATA_DIR;
    Json::Value s;
    s["lcidPriority"] = "1033,1049";
    s["dnnLoading"].append("DNNOCR.dat|TextRecognizer|textLine");
    s["lcidLoadWhileInit"] = "1033";
    if (loader_.loadMinVariant(s, {1033}) != 0 || facade_.recognizers.count(1033) == 0)
      return ::testing::AssertionFailure() << "DNNOCR.dat did not load";
    auto network = std::dynamic_pointer_cast<imseg::CTCDNN>(facade_.recognizers[1033]->m_recognizers.front());
    if (!network) return ::testing::AssertionFailure() << "no text-line network";
    // A Latin field: Latin letters, digits and punctuation.
    for (int32_t c : network->alphabet)
      if (c < 0x80) setup_.allowedSymbols.insert(c);
    setup_.lcidSet = {1033};
    return ::testing::AssertionSuccess();
  }
  std::string Read(const cv::Mat& page, const cv::Rect& box) {
    imseg::TextLinesData data;
    data.image = page;
    data.lineRects = {box};
    imseg::Field field;
    std::string debug;
    facade_.recognize(data, {1033}, setup_, debug, imseg::DumpContext(), field);
    const std::u16string text = imseg::fieldText(data);
    return std::string(text.begin(), text.end());
  }

 private:
  imseg::FacadeDNNOCR facade_;
  imseg::NetLoader loader_{facade_};
  imseg::FieldRecognitionSetup setup_;
};

// The masks the printed fields are read with.
const char* MaskOf(uint32_t type) {
  switch (type) {
    case 2: return "{TEXT}";
    case 5:
    case 3: return "{DAY}.{MONTH_DD}.{YEAR}";
    default: return "";
  }
}

class LexicalCrossCheck : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    ClearDelivered();
    ASSERT_TRUE(detector_.Start());
    LoadSubFields();
    // The data files of the barcode and conversion modules where the library
    // looks for them.
    const fs::path appData(common::TavrinConfig::GetAppDataPath());
    for (const char* name : {"CodeConvertor.json", "ADLParameter.ini", "CountriesUtils.json", "PDF417CC.dat",
                             "PDF417SP.dat", "TextFieldName.json"})
      fs::copy_file(fs::path(TAVRIN_DATA_DIR) / name, appData / name, fs::copy_options::overwrite_existing);
    // The modules the visual OCR wrapper reaches: the lexical module, the
    // barcode front module with its readers, the payload conversion module;
    // stand-ins answer the other members' commands.
    lex_ = std::make_shared<CLex>();
    lex_->process(653, nullptr,
                  R"({"SupportedContainerType": [3, 17, 18, 102], "AllSupportedContainerTypes": [3, 17, 18, 102],
                      "FieldClass": {"1": "3|4|5"}, "VirtualFieldsInfo": {"25": "8|9"}})",
                  nullptr, nullptr);
    Add(lex_, "CLex");
    Add(std::make_shared<CCodes2D>(), "CCodes2D");
    Add(std::make_shared<pdf417reader::CBarcodeManager>(), "CBarcodeManager");
    Add(std::make_shared<JabcodeReader>(), "JabcodeReader");
    Add(std::make_shared<reader1D::CReader1D>(), "CReader1D");
    auto front = std::make_shared<CBarcodes>(ModuleOrchestrator::Instance());
    front->setMultithreaded(false);
    Add(front, "CBarcodes");
    Add(std::make_shared<::CCodeConvertor>(), "CCodeConvertor");
    AddStandIn({2701, 2702, 2501, 2509, 1300, 300, 13200, 13500, 2504, 2700, 2703, 1301, 13401, 1500, 302, 309,
                12519, 13501, 2408});
    lumtar40::State().resultCallback = &RecordResult;
    ocr().SetName("Plendar");
    ASSERT_TRUE(ocr().Init());
    ASSERT_TRUE(ocr().lex.IsActive());
    ASSERT_TRUE(ocr().barcodes.IsActive());
    lumtar40::State().capabilities = lumtar40::State().capabilities | 0x200;
    ASSERT_EQ(rfid::Initialize(0), 1u);
  }
  void TearDown() override {
    ocr().Free(true);
    if (object) object->RemoveResultsOfType(102);
    rfid::Free();
    lumtar40::State().resultCallback = nullptr;
    lumtar40::State().processingFlags = 0;
    for (uint64_t id : modules_) ModuleOrchestrator::Instance().Unregister(id);
    modules_.clear();
    detector_.Stop();
    if (subFieldsLoaded_) {
      std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
      SubFieldsTable::Reset();
    }
    WrapperTest::TearDown();
  }
  static TVisualOCR& ocr() { return lumtar::Wrappers().visualOcr; }

  void Add(std::shared_ptr<moduleprocessgl::IProcessFunction> module, const char* name) {
    const uint64_t id = 0x1e7c0000 + modules_.size();
    ASSERT_TRUE(ModuleOrchestrator::Instance().Register(std::move(module), id, name, {}));
    modules_.push_back(id);
  }
  // The date parts of the MRZ reader's masks and of the printed dates.
  void LoadSubFields() {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    if (SubFieldsTable::Count() != 0) return;
    subFieldsLoaded_ = LoadSubFieldsFromJsonText(R"({"subfields": [
      {"caption": "DAY", "fieldType": 105, "mask": "DD", "alphabet": {"68": true}},
      {"caption": "MONTH_DD", "fieldType": 106, "mask": "DD", "alphabet": {"68": true}},
      {"caption": "YEAR", "fieldType": 107, "mask": "DDDD", "alphabet": {"68": true}},
      {"caption": "YEAR_DD", "fieldType": 107, "mask": "DD", "alphabet": {"68": true}}]})") == 0;
    SubFieldsTable::Complete();
  }
  // The host's road for a chip file: parsed by the chip library, then its
  // result containers set as the document's chip data.
  ::testing::AssertionResult SetChipFile(const std::string& bytes) {
    const TRFIDRawFile raw{reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
    const TRFIDRawFileList list{1, &raw};
    intptr_t cell = 0;
    const uint32_t parsed =
        rfid::ExecuteCommand(RFID_Command_ParseRawData, reinterpret_cast<intptr_t>(&list), reinterpret_cast<intptr_t>(&cell));
    if (parsed != 1 || cell == 0) return ::testing::AssertionFailure() << "the parse answered " << std::hex << parsed;
    const int32_t set = Run(lumtar40::cmd::Set_RFID_Data, 0, cell);
    if (set != 0) return ::testing::AssertionFailure() << "setting the chip data answered " << set;
    return ::testing::AssertionSuccess();
  }
  // Generates the documents into a folder of this process.
  fs::path Generate() {
    const fs::path folder = fs::path(testing::TempDir()) / ("lexcross_" + std::to_string(::getpid()));
    const std::string command = std::string("/usr/bin/python3 ") + TAVRIN_SOURCE_DIR +
                                "/scripts/gen_lexical_document.py " + folder.string() + " --seed 85";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return folder;
  }

  mainproc_test::MrzDetectorSetup detector_;
  std::shared_ptr<CLex> lex_;
  std::vector<uint64_t> modules_;
  bool subFieldsLoaded_ = false;
};

// A stored container of the type (the first), or null.
const TResultContainer* Stored(Lumtar40* object, uint32_t type) { return object->FindResultByType(type); }

TEST_F(LexicalCrossCheck, GeneratedDocumentsThroughTheStoredResults) {
  const fs::path folder = Generate();
  LineReader lines;
  ASSERT_TRUE(lines.Open());
  apitest::FakeReader* reader = AddReader(reader_kind::kVirtual);
  reader->rotateResultImages = false;

  struct Variant {
    const char* name;
    uint32_t changedType;           // 0: none
    std::vector<int32_t> oddPairs;  // the pairs with the changed source
    // The fields the change carries into in its own source: the MRZ lines,
    // their check digits and what is derived from the changed date.
    std::vector<uint32_t> carried;
  };
  const Variant variants[] = {{"equal", 0, {}, {}},
                              {"chip_number", 2, {4, 7, 9}, {51, 80, 84}},
                              {"visual_number", 2, {5, 7, 8}, {}},
                              {"mrz_number", 2, {4, 5, 6}, {51, 80, 84}},
                              {"chip_birth", 5, {4, 7, 9}, {51, 81, 185}}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const Json::Value truth = ReadJson(folder / (std::string(v.name) + ".json"));
    ASSERT_TRUE(truth.isObject());
    auto odd = [&v](uint32_t type, int32_t pair) {
      const bool affected = type == v.changedType ||
                            std::find(v.carried.begin(), v.carried.end(), type) != v.carried.end();
      return affected && std::find(v.oddPairs.begin(), v.oddPairs.end(), pair) != v.oddPairs.end();
    };
    const cv::Mat page = cv::imread((folder / (std::string(v.name) + ".bmp")).string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty());

    // The page handed in as the host's image: its MRZ and its barcode read
    // by the page pipeline.
    for (uint32_t type : {15u, 17u, 36u}) object->RemoveResultsOfType(type);
    ClearDelivered();
    cv::Mat bottomUp;
    cv::flip(page, bottomUp, 0);
    TRawImageContainer raw = rawImageFromMat(bottomUp, 11811, 11811);
    TResultContainer image{};
    image.result_type = 1;
    image.light = 6;
    image.buf_length = sizeof raw;
    image.buffer = reinterpret_cast<uint8_t*>(&raw);
    TResultContainerList images{1, &image};
    EXPECT_EQ(Run(36, reinterpret_cast<intptr_t>(&images), 0x40 | 0x100), 0);
    FreeRawImageBlocks(raw);
    const std::string printedMrz = truth["mrz"][0].asString() + "^" + truth["mrz"][1].asString();
    const TResultContainer* mrz = Stored(object, 3);
    ASSERT_NE(mrz, nullptr);
    ASSERT_EQ(FieldText(reinterpret_cast<const TDocVisualExtendedInfo*>(mrz->buffer), 51), printedMrz);
    const TResultContainer* barcodes = Stored(object, 5);
    ASSERT_NE(barcodes, nullptr) << "the barcode was not read";
    const auto* codes = reinterpret_cast<const TDocBarCodeInfo*>(barcodes->buffer);
    ASSERT_TRUE(codes && codes->nFields >= 1 && codes->pArrayFields[0].bcCountModule >= 1);
    const TBarCodeModule& payload = codes->pArrayFields[0].bcDataModule[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.mData), size_t(payload.mLength)),
              truth["barcodePayload"].asString());
    const TResultContainer* barcodeText = Stored(object, 18);
    ASSERT_NE(barcodeText, nullptr) << "the payload was not converted";
    EXPECT_EQ(FieldText(reinterpret_cast<const TDocVisualExtendedInfo*>(barcodeText->buffer), 2),
              truth["barcode"][1].asString().substr(0, 9));

    // The printed lines read from the page, handed in as the host's
    // visual-zone container.
    TDocVisualExtendedInfo visual{};
    const Json::Value& printed = truth["visualFields"];
    visual.Reset(printed.size());
    for (Json::ArrayIndex i = 0; i < printed.size(); ++i) {
      const Json::Value& f = printed[i];
      const uint32_t type = f["type"].asUInt();
      const cv::Rect box(f["rect"][0].asInt(), f["rect"][1].asInt(), f["rect"][2].asInt(), f["rect"][3].asInt());
      const std::string text = lines.Read(page, box);
      EXPECT_EQ(text, f["text"].asString()) << "field " << type << " misread";
      TDocVisualExtendedField& field = visual.pArrayFields[i];
      field.SetValue(text, 0, type);
      if (*MaskOf(type)) field.SetFieldMask(MaskOf(type));
      field.InComparison = 1;
    }
    TResultContainer visualRecord{17, 0, 12, reinterpret_cast<uint8_t*>(&visual), 0, nullptr, 0, 0};
    TResultContainerList visualList{1, &visualRecord};
    ASSERT_EQ(Run(lumtar40::cmd::Add_External_Containers, reinterpret_cast<intptr_t>(&visualList)), 0);

    // The chip's DG1 (tag 61 holding 5F1F) on the host's road: the chip
    // text data is stored with the document's results.
    const std::string dg1 = ReadText(folder / (std::string(v.name) + "_dg1.bin"));
    ASSERT_EQ(dg1.size(), 93u);
    ASSERT_EQ(static_cast<uint8_t>(dg1[0]), 0x61);
    ASSERT_TRUE(SetChipFile(dg1));
    const TResultContainer* chipText = Stored(object, 102);
    ASSERT_NE(chipText, nullptr) << "the chip text data was not stored";
    ASSERT_NE(+chipText->buffer, nullptr);
    EXPECT_EQ(FieldText(reinterpret_cast<const TDocVisualExtendedInfo*>(chipText->buffer), 2), dg1.substr(5 + 44, 9));

    // The lexical analysis over what is stored, handed to the host.
    ClearDelivered();
    ASSERT_EQ(Run(lumtar40::cmd::OCRLexicalAnalyze), 0);
    EXPECT_TRUE(WasDelivered(15));
    EXPECT_TRUE(WasDelivered(36));
    const TResultContainer* lexical = Stored(object, 15);
    const TResultContainer* textResult = Stored(object, 36);
    ASSERT_NE(lexical, nullptr);
    ASSERT_NE(textResult, nullptr);
    const auto* verified = reinterpret_cast<const TListVerifiedFields*>(lexical->buffer);
    // The fields every source gives: all six pairs compared.
    for (const uint32_t type : {2u, 5u, 8u, 9u}) {
      const TVerifiedFieldMap* map = MapOf(verified, type);
      ASSERT_NE(map, nullptr) << "type " << type;
      for (int32_t pair = 4; pair < 10; ++pair)
        EXPECT_EQ(map->Matrix[pair], odd(type, pair) ? 4 : 3) << "type " << type << " pair " << pair;
    }
    // Every other compared pair agrees unless the change reached it.
    for (uint32_t i = 0; i < verified->Count; ++i) {
      const TVerifiedFieldMap& map = verified->pFieldMaps[i];
      const uint32_t type = map.wFieldType;
      for (int32_t pair = 4; pair < 10; ++pair) {
        if (map.Matrix[pair] == 0) continue;
        EXPECT_EQ(map.Matrix[pair], odd(type, pair) ? 4 : 3) << "type " << type << " pair " << pair;
      }
    }
    const auto* text = reinterpret_cast<const TTextResult*>(textResult->buffer);
    for (uint32_t i = 0; i < text->fieldCount; ++i) {
      const TTextField& field = text->fieldList[i];
      if (field.lcid != 0) continue;
      if (v.changedType != 0 && field.fieldType == v.changedType) {
        EXPECT_EQ(field.comparisonStatus, 0u) << "type " << field.fieldType;
      } else if (field.fieldType == 2 || field.fieldType == 5 || field.fieldType == 8 || field.fieldType == 9) {
        EXPECT_EQ(field.comparisonStatus, 1u) << "type " << field.fieldType;
      }
    }
    EXPECT_EQ(text->status, v.changedType != 0 ? 0u : 1u);

    // Chip files that hold no readable DG1 replace the chip data: the
    // analysis compares the other sources alone and loses none of them.
    if (v.changedType == 0) {
      struct Junk {
        const char* name;
        std::string bytes;
      };
      const Junk junk[] = {{"bytes of no structure", std::string("\x01\x02\xff\x00\x13\x37\x42\x99", 8)},
                           {"a cut DG1", dg1.substr(0, 40)},
                           {"a DG1 without its MRZ", std::string("\x61\x03\x5f\x1f\x00", 5)}};
      for (const Junk& j : junk) {
        SCOPED_TRACE(j.name);
        ASSERT_TRUE(SetChipFile(j.bytes));
        ClearDelivered();
        ASSERT_EQ(Run(lumtar40::cmd::OCRLexicalAnalyze), 0);
        EXPECT_TRUE(WasDelivered(15));
        const TResultContainer* again = Stored(object, 15);
        ASSERT_NE(again, nullptr);
        ASSERT_NE(Stored(object, 36), nullptr);
        const auto* fields = reinterpret_cast<const TListVerifiedFields*>(again->buffer);
        for (const uint32_t type : {2u, 5u, 8u, 9u}) {
          const TVerifiedFieldMap* map = MapOf(fields, type);
          ASSERT_NE(map, nullptr) << "type " << type;
          // The record is packed: its text pointers are copied out first.
          const char* chipValue = nullptr;
          const char* mrzValue = nullptr;
          std::memcpy(&chipValue, reinterpret_cast<const uint8_t*>(map) + offsetof(TVerifiedFieldMap, Field_RFID),
                      sizeof chipValue);
          std::memcpy(&mrzValue, reinterpret_cast<const uint8_t*>(map) + offsetof(TVerifiedFieldMap, Field_MRZ),
                      sizeof mrzValue);
          EXPECT_EQ(chipValue, nullptr) << "type " << type;
          EXPECT_NE(mrzValue, nullptr) << "type " << type;
          // MRZ-chip, visual-chip and chip-barcode are not compared; the
          // other three pairs agree.
          for (int32_t pair = 4; pair < 10; ++pair) {
            const bool chipPair = pair == 4 || pair == 7 || pair == 9;
            EXPECT_EQ(map->Matrix[pair], chipPair ? 0 : 3) << "type " << type << " pair " << pair;
          }
        }
      }
    }
    visual.Clear();
  }
  fs::remove_all(folder);
}

// A live frame with an MRZ: the frame's lexical analysis runs with the real
// lexical module and its lexical (15) and text (36) results reach the host
// after the MRZ; a failed check digit of the MRZ stops the delivery.
TEST_F(LexicalCrossCheck, AVideoFrameWithAnMrzGetsItsLexicalAndTextResultsToTheHost) {
  const fs::path folder = Generate();
  const Json::Value truth = ReadJson(folder / "equal.json");
  fs::remove_all(folder);
  ASSERT_TRUE(truth.isObject());
  const std::string line1 = truth["mrz"][0].asString();
  const std::string line2 = truth["mrz"][1].asString();
  AddReader(reader_kind::kVirtual);
  // The document number's check digit replaced by another digit.
  std::string wrongDigit = line2;
  wrongDigit[9] = wrongDigit[9] == '0' ? '1' : '0';

  struct Case {
    const char* name;
    std::string lines;
    bool lexicalDelivered;
  };
  const Case cases[] = {{"valid MRZ", line1 + "^" + line2, true},
                        {"failed check digit", line1 + "^" + wrongDigit, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
      lumtar40::FreeAll(object->VideoResults());
    }
    ClearDelivered();
    auto mrz = mrz_error_corrector::createMrzTextResult(c.lines);
    ASSERT_TRUE(mrz);
    TResultContainer record{3, 0, 12, reinterpret_cast<uint8_t*>(mrz.get()), 0, nullptr, 0, 0};
    // The MRZ reader's verdict on the frame: every test it made passed.
    TDocMRZTestQuality quality{};
    quality.DOC_FORMAT = 3;
    quality.MRZ_FORMAT = 5;
    quality.CHECK_SUMS = quality.TEXTUAL_FILLING = quality.CONTRAST_PRINT = 1;
    quality.STAIN_MRZ = quality.PRINT_POSITION = quality.SYMBOLS_PARAM = 2;
    TResultContainer qualityRecord{7, 0, sizeof quality, reinterpret_cast<uint8_t*>(&quality), 0, nullptr, 0, 0};
    {
      std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
      lumtar40::AppendOwned(object->FrameInput(), lumtar40::CloneWithOwnImages(&record, 0));
      lumtar40::AppendOwned(object->FrameInput(), lumtar40::CloneWithOwnImages(&qualityRecord, 0));
    }
    object->DeliverVideoResults();
    {
      std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
      lumtar40::FreeAll(object->FrameInput());
    }
    const std::vector<uint32_t> delivered = Delivered();
    if (c.lexicalDelivered) {
      EXPECT_EQ(delivered, (std::vector<uint32_t>{3, 7, 15, 36}));
      std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
      const TResultContainer* lexical = lumtar40::FindOfType(object->VideoResults(), 15);
      ASSERT_NE(lexical, nullptr);
      EXPECT_EQ(static_cast<int32_t>(lexical->page_idx), -1);
      EXPECT_GT(lexical->XML_length, 0u) << "the lexical result's text form";
      const auto* verified = reinterpret_cast<const TListVerifiedFields*>(lexical->buffer);
      const TVerifiedFieldMap* number = MapOf(verified, 2);
      ASSERT_NE(number, nullptr);
      // The record is packed: its text pointer is copied out first.
      const char* mrzNumber = nullptr;
      std::memcpy(&mrzNumber, reinterpret_cast<const uint8_t*>(number) + offsetof(TVerifiedFieldMap, Field_MRZ),
                  sizeof mrzNumber);
      ASSERT_NE(mrzNumber, nullptr);
      EXPECT_EQ(std::string(mrzNumber), line2.substr(0, 9));
      EXPECT_NE(lumtar40::FindOfType(object->VideoResults(), 36), nullptr);
    } else {
      EXPECT_TRUE(delivered.empty()) << delivered.size() << " results delivered";
      std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
      // The MRZ passed the reader's verdict and was kept: the lexical step
      // stopped the delivery.
      EXPECT_NE(lumtar40::FindOfType(object->VideoResults(), 3), nullptr);
      EXPECT_EQ(lumtar40::FindOfType(object->VideoResults(), 15), nullptr);
      EXPECT_EQ(lumtar40::FindOfType(object->VideoResults(), 36), nullptr);
    }
  }
}

// The equal document's page streamed as a live frame: the quick MRZ read
// finds its lines and, with them, the frame's lexical and text results reach
// the host.
TEST_F(LexicalCrossCheck, AStreamedPagesMrzBringsTheLexicalResultsToTheHost) {
  const fs::path folder = Generate();
  const Json::Value truth = ReadJson(folder / "equal.json");
  const cv::Mat page = cv::imread((folder / "equal.bmp").string(), cv::IMREAD_GRAYSCALE);
  fs::remove_all(folder);
  ASSERT_FALSE(page.empty());
  AddReader(reader_kind::kVirtual);
  // The colour compensation module prepares the frame.
  Add(std::make_shared<colorcompensation::CColorCompensation>(), "ColorCompensation");
  ASSERT_TRUE(lumtar::Wrappers().color.Init());
  const int width = page.cols, height = page.rows;
  TRawImageContainer* frame = apitest::MakeImage(width, height, 8);
  const size_t stride = DibRowBytes(width, 8);
  // The frame's rows run bottom-up.
  for (int y = 0; y < height; ++y)
    std::memcpy(frame->bits + static_cast<size_t>(height - 1 - y) * stride, page.ptr(y), width);
  ClearDelivered();
  lumtar40::Options().quickMrz = true;
  TVideoFrameEvent event{kVideoEventFrame, 6, frame};
  object->CopyVideoFrame(&event, object->Readers().back().get(), nullptr);
  object->ProcessVideoFrame();
  lumtar40::Options().quickMrz = false;
  apitest::FreeImage(frame);
  lumtar::Wrappers().color.Free(true);
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{3, 7, 15, 36}));
  std::lock_guard<std::recursive_mutex> lock(object->VideoInputMutex());
  const TResultContainer* mrz = lumtar40::FindOfType(object->VideoResults(), 3);
  ASSERT_NE(mrz, nullptr);
  EXPECT_EQ(FieldText(reinterpret_cast<const TDocVisualExtendedInfo*>(mrz->buffer), 51),
            truth["mrz"][0].asString() + "^" + truth["mrz"][1].asString());
  const TResultContainer* lexical = lumtar40::FindOfType(object->VideoResults(), 15);
  ASSERT_NE(lexical, nullptr);
  const TVerifiedFieldMap* surname = MapOf(reinterpret_cast<const TListVerifiedFields*>(lexical->buffer), 8);
  ASSERT_NE(surname, nullptr);
  // The record is packed: its text pointer is copied out first.
  const char* text = nullptr;
  std::memcpy(&text, reinterpret_cast<const uint8_t*>(surname) + offsetof(TVerifiedFieldMap, Field_MRZ), sizeof text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), truth["visual"]["8"].asString());
}

}  // namespace
