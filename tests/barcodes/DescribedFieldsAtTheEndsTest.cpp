// The barcode readers and the front module on described fields whose places
// lie at the ends of what a description and a binding can give: fractions of
// any size, numbers at the ends of the 32-bit range, a binding offset near
// them, and a barcode of the input with corners at the ends. Each reader
// cuts no field from such a place and reads nothing there; the front module
// still makes its placeholders. (Run under the sanitizers, no conversion or
// sum may leave its range on the way.)
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/core.hpp>

#include "barcodes/CBarcodes.h"
#include "barcodes/JabcodeReader.h"
#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/pdf417reader/BarcodeManager.h"
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/reader1D/CReader1D.h"
#include "dochelpers/records/record_helpers.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/barcode_records.h"
#include "results/records/bind_records.h"
#include "barcodes/Pdf417Models.h"

namespace {

using common::container::RclHolder;

constexpr int32_t kPpm = 11811;

// A place of a described field, as a description may write it.
struct Place {
  const char* name;
  Json::Value relRect;
};

std::vector<Place> Places() {
  auto object = [](double left, double top, double right, double bottom) {
    Json::Value v;
    v["left"] = left;
    v["top"] = top;
    v["right"] = right;
    v["bottom"] = bottom;
    return v;
  };
  return {{"fractions far beyond the page", object(1e30, -1e30, 1e30, 1e30)},
          {"fractions far before the page", object(-1e30, 1e30, -1e30, -1e30)},
          {"numbers at the ends of the range", Json::Value("2147483647,2147483647,-2147483648,-2147483648")},
          {"numbers beyond the range", Json::Value("99999999999999999999,0,99999999999999999999,1")},
          {"an ordinary place moved by the binding", Json::Value("0,0,60000000,40000000")}};
}

class DescribedFieldsAtTheEnds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { barcode_test::LoadPdf417Models(); }
  void SetUp() override {
    // A page of light noise with no code on it.
    cv::Mat page(560, 800, CV_8UC1);
    cv::randu(page, cv::Scalar(200), cv::Scalar(255));
    raw_ = rawImageFromMat(page, kPpm, kPpm);
    // A binding whose offsets are near the ends of the range.
    position_.shiftX = INT_MAX;
    position_.shiftY = INT_MIN;
    position_.probability = 0.99f;
    layer_.shiftX = INT_MAX;
    layer_.shiftY = INT_MIN;
    layer_.countPosition = 1;
    layer_.position = &position_;
    bind_ = TBindResult{1, &layer_};
  }
  void TearDown() override { FreeRawImageBlocks(raw_); }

  // The page, the binding and the description of one field of each code
  // type at the place.
  TResultContainerList* Input(const Place& place) {
    Json::Value document;
    document["document"]["number"] = 5;
    int32_t number = 1;
    for (int32_t codeType : {16, 0x2000, 0x4000, 0x8000, 1, 0x200}) {
      Json::Value entry;
      entry["codeType"] = codeType;
      entry["lightType"] = 6;
      entry["layer"] = 0;
      entry["number"] = number++;
      entry["relRect"] = place.relRect;
      document["document"]["barcodeRects"].append(entry);
    }
    description_ = Json::FastWriter().write(document);
    input_.clear();
    TResultContainer image{};
    image.result_type = 1;
    image.light = 6;
    image.buf_length = sizeof(TRawImageContainer);
    image.buffer = reinterpret_cast<uint8_t*>(&raw_);
    input_.add(image);
    TResultContainer bound{};
    bound.result_type = 70;
    bound.buf_length = sizeof(TBindResult);
    bound.buffer = reinterpret_cast<uint8_t*>(&bind_);
    input_.add(bound);
    TResultContainer text{};
    text.result_type = 68;
    text.buf_length = static_cast<uint32_t>(description_.size());
    text.buffer = reinterpret_cast<uint8_t*>(description_.data());
    input_.add(text);
    return &input_.list();
  }

  // The fields of the barcode containers of an output that were read.
  static int ReadFields(const TResultContainerList* out) {
    int read = 0;
    for (uint32_t i = 0; out != nullptr && i < out->Count; ++i) {
      if (out->List[i].result_type != 5 || out->List[i].buffer == nullptr) continue;
      const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(out->List[i].buffer);
      for (uint32_t k = 0; info->pArrayFields != nullptr && k < info->nFields; ++k)
        read += info->pArrayFields[k].bcCodeResult == 0 && info->pArrayFields[k].bcDataModule != nullptr;
    }
    return read;
  }

  TRawImageContainer raw_{};
  TBindPosition position_{};
  TBindLayer layer_{};
  TBindResult bind_{};
  std::string description_;
  RclHolder input_;
};

TEST_F(DescribedFieldsAtTheEnds, EachReaderCutsNothingThere) {
  pdf417reader::CBarcodeManager pdf417;
  reader1D::CReader1D linear;
  CCodes2D codes2D;
  struct Reader {
    moduleprocessgl::IProcessFunction* module;
    int command;
  };
  for (const Reader& reader : {Reader{&pdf417, 2201}, Reader{&pdf417, 2202}, Reader{&linear, 2251},
                               Reader{&linear, 2253}, Reader{&codes2D, 2271}, Reader{&codes2D, 2272}}) {
    for (const Place& place : Places()) {
      SCOPED_TRACE(std::to_string(reader.command) + ": " + place.name);
      TResultContainerList* out = nullptr;
      // The description goes in the list and as the text.
      reader.module->process(reader.command, Input(place), description_.c_str(), &out, nullptr);
      EXPECT_EQ(ReadFields(out), 0);
    }
  }
}

TEST_F(DescribedFieldsAtTheEnds, TheFrontStillMakesItsPlaceholders) {
  common::modularity::ModuleOrchestrator orchestrator;
  uint64_t id = 0xDE5C0000;
  orchestrator.Register(std::make_shared<pdf417reader::CBarcodeManager>(), id++, "pdf417", {});
  orchestrator.Register(std::make_shared<reader1D::CReader1D>(), id++, "linear", {});
  orchestrator.Register(std::make_shared<CCodes2D>(), id++, "codes2D", {});
  orchestrator.Register(std::make_shared<JabcodeReader>(), id++, "jabcode", {});
  CBarcodes front(orchestrator);
  front.setMultithreaded(false);
  // A barcode of the input whose corners are the ends of the range: it is
  // handed back, and the placeholders are measured against it.
  TDocBarCodeInfo given{};
  BarcodeInfoList_Reserve(given, 1);
  TDocBarCodeField& field = given.pArrayFields[given.nFields++];
  field.bcType_DECODE = 14;
  field.bcROI_DETECT = TRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  for (const Place& place : Places()) {
    SCOPED_TRACE(place.name);
    TResultContainerList* input = Input(place);
    TResultContainer barcodes{};
    barcodes.result_type = 5;
    barcodes.buf_length = 8;
    barcodes.buffer = reinterpret_cast<uint8_t*>(&given);
    input_.add(barcodes);
    input = &input_.list();
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    ASSERT_EQ(front.process(2281, input, description_.c_str(), &out, &text), 0);
    ASSERT_NE(out, nullptr);
    const TDocBarCodeInfo* info = nullptr;
    for (uint32_t i = 0; i < out->Count && info == nullptr; ++i)
      if (out->List[i].result_type == 5) info = reinterpret_cast<const TDocBarCodeInfo*>(out->List[i].buffer);
    ASSERT_NE(info, nullptr);
    // The given barcode and a placeholder for each described field.
    ASSERT_EQ(info->nFields, 7u);
    EXPECT_EQ(info->pArrayFields[0].bcType_DECODE, 14);
    for (uint32_t k = 1; k < info->nFields; ++k) EXPECT_EQ(info->pArrayFields[k].bcCodeResult, 140);
  }
  BarcodeInfoList_Clear(given);
}

}  // namespace
