// Barcodes handed in as JSON (command 2283), with the raw texts of the EU
// Digital COVID Certificate test data (tests/data/barcodes/eu-dcc).
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "BarcodeFrontFixture.h"
#include "results/codecs/base64.h"
#include "results/json/container_list_json.h"

using namespace barcode_test;

namespace {

// Takes the bytes of the first module by its stored length, so zeros inside a payload survive and
// no terminator is relied on. A field without modules yields an empty string instead of a null
// dereference.
std::string Payload(const TDocBarCodeField& field) {
  if (field.bcDataModule == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(field.bcDataModule[0].mData),
                     static_cast<size_t>(field.bcDataModule[0].mLength));
}

// Going through the JSON writer escapes whatever characters the payload holds, which pasting it
// into a literal would not.
std::string Request(const Json::Value& barcode) {
  Json::Value request;
  request["barcodeData"] = barcode;
  return Json::writeString(Json::StreamWriterBuilder(), request);
}

// Clears the caller's pointer first, so a null list after a refused request shows that the module
// handed out nothing, not that an older answer was overlooked.
int Send(CBarcodes& module, const std::string& json, TResultContainerList** out) {
  *out = nullptr;
  return module.process(2283, nullptr, json.c_str(), out, nullptr);
}

// One request and its expected answer. When result is not 0 the test returns before it reads type
// and payload, so refused rows just carry 0 and an empty text.
struct JsonCase {
  const char* name;
  const char* json;
  int result;
  int type;
  const char* payload;
};

class BarcodeJson : public FrontTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(BarcodeJson, Converts) {
  const JsonCase c = GetParam();
  TResultContainerList* list = nullptr;
  ASSERT_EQ(Send(*module, c.json, &list), c.result);
  if (c.result != 0) {
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(module->data().barcodeList.nFields, 0u);  // nothing stored
    EXPECT_EQ(module->data().output.list().Count, 0u);
    return;
  }
  ASSERT_NE(list, nullptr);
  // Count is checked before List[0] is touched, and nFields before pArrayFields[0]; ASSERT leaves
  // the test where EXPECT would read on past the end.
  ASSERT_EQ(list->Count, 1u);
  const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(list->List[0].buffer);
  ASSERT_EQ(info->nFields, 1u);
  const TDocBarCodeField& field = info->pArrayFields[0];
  EXPECT_EQ(field.bcType_DECODE, c.type);
  // This and the next three expectations are constants: they hold for each accepted row, whatever
  // its symbology or payload.
  EXPECT_EQ(field.bcType_DETECT, 2);
  EXPECT_EQ(field.bcCodeResult, 0);
  EXPECT_EQ(field.bcTextFieldType, 50);
  EXPECT_EQ(field.bcCountModule, 1);
  EXPECT_EQ(Payload(field), c.payload);
  // The module's own field holds the payload with a terminating zero.
  const TBarCodeModule& own = module->data().barcodeList.pArrayFields[0].bcDataModule[0];
  ASSERT_NE(own.mData, nullptr);
  // The index mLength lies one past the payload, so the buffer needs mLength + 1 bytes. For "abc"
  // the length is 3 and own.mData[3] must be 0; for the empty payload own.mData[0] must be.
  EXPECT_EQ(own.mData[own.mLength], 0);
}

const std::string kLong(10001, 'x');
// Built from kLong, so it has to stay below it: objects in one file are initialised in the order
// of their definition. The TooLong row keeps a pointer into this string, which therefore has to
// live as long as the tests.
const std::string kLongRequest = "{\"barcodeData\":{\"data\":\"" + kLong + "\"}}";

// A missing type gives 14, while an unknown one gives 0 and is still accepted. The text "SGVsbG8="
// turns into "Hello" only when base64 is true; without the flag it stays as it is. The row names
// become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Requests, BarcodeJson,
    ::testing::Values(JsonCase{"NoTypeIsQr", "{\"barcodeData\":{\"data\":\"abc\"}}", 0, 14, "abc"},
                      JsonCase{"Itf14", "{\"barcodeData\":{\"type\":\"itf14\",\"data\":\"0123\"}}", 0, 4, "0123"},
                      JsonCase{"UnknownType", "{\"barcodeData\":{\"type\":\"maxicode\",\"data\":\"m\"}}", 0, 0, "m"},
                      JsonCase{"Base64Decoded",
                               "{\"barcodeData\":{\"type\":\"Code128\",\"data\":\"SGVsbG8=\",\"base64\":true}}", 0, 1,
                               "Hello"},
                      JsonCase{"Base64AbsentKeepsText", "{\"barcodeData\":{\"type\":\"ean13\",\"data\":\"SGVsbG8=\"}}",
                               0, 13, "SGVsbG8="},
                      JsonCase{"EmptyData", "{\"barcodeData\":{}}", 0, 14, ""},
                      JsonCase{"InvalidBase64", "{\"barcodeData\":{\"data\":\"S*V=\",\"base64\":true}}", 2, 0, ""},
                      JsonCase{"TooLong", kLongRequest.c_str(), 2, 0, ""},
                      JsonCase{"NoBarcodeData", "{\"barcode\":{}}", 2, 0, ""},
                      JsonCase{"NotJson", "barcodeData", 2, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each request answers with its own barcode alone, without a reset between
// them: nothing of the first reaches the second's answer, the module's text
// or its list.
TEST_F(FrontTest, TwoJsonBarcodesWithoutResetAnswerEachItsOwn) {
  TResultContainerList* list = nullptr;
  ASSERT_EQ(Send(*module, "{\"barcodeData\":{\"data\":\"first\"}}", &list), 0);
  // Reuses the same pointer, so the checks below look at the second answer alone.
  ASSERT_EQ(Send(*module, "{\"barcodeData\":{\"type\":\"upce\",\"data\":\"second\"}}", &list), 0);
  EXPECT_EQ(module->data().barcodeList.nFields, 1u);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count, 1u);
  const auto* second = reinterpret_cast<const TDocBarCodeInfo*>(list->List[0].buffer);
  ASSERT_EQ(second->nFields, 1u);
  EXPECT_EQ(Payload(second->pArrayFields[0]), "second");
  EXPECT_EQ(second->pArrayFields[0].bcType_DECODE, 12);
  common::container::RclHolder text;
  // The JSON text is parsed back into containers, which shows that it too was rewritten and not
  // appended to.
  ASSERT_TRUE(JsonToContainerList(module->data().outputText, text));
  ASSERT_EQ(text.list().Count, 1u);
  const auto* written = reinterpret_cast<const TDocBarCodeInfo*>(text.list().List[0].buffer);
  ASSERT_EQ(written->nFields, 1u);
  EXPECT_EQ(Payload(written->pArrayFields[0]), "second");
  // A null request text is refused with 2, like malformed JSON.
  EXPECT_EQ(module->process(2283, nullptr, nullptr, &list, nullptr), 2);
}

class EuDccTexts : public FrontTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EuDccTexts, TravelByteForByteThroughTheJsonOutput) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/barcodes/eu-dcc/" + GetParam());
  ASSERT_TRUE(in.good());
  Json::Value sample;
  in >> sample;
  const std::string text = sample["PREFIX"].asString();
  // A match at position 0 is the only one accepted. A sample without PREFIX gives an empty text
  // and stops here too, before it could pass as a trivial round trip.
  ASSERT_EQ(text.rfind("HC1:", 0), 0u);

  Base64Encoder encoder(text);
  Json::Value plain, encoded;
  plain["data"] = text;
  encoded["data"] = encoder.Result();
  encoded["base64"] = true;
  // The same text goes in twice, once as it is and once in Base64, and both must give identical
  // bytes.
  for (const Json::Value& barcode : {plain, encoded}) {
    module->process(206, nullptr, nullptr, nullptr, nullptr);
    TResultContainerList* list = nullptr;
    ASSERT_EQ(Send(*module, Request(barcode), &list), 0);
    ASSERT_NE(list, nullptr);
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(list->List[0].buffer);
    EXPECT_EQ(Payload(info->pArrayFields[0]), text);

    // The JSON text read back by the container reader gives the same field.
    common::container::RclHolder back;
    ASSERT_TRUE(JsonToContainerList(module->data().outputText, back));
    ASSERT_EQ(back.list().Count, 1u);
    ASSERT_EQ(back.list().List[0].result_type, 5u);
    const auto* read = reinterpret_cast<const TDocBarCodeInfo*>(back.list().List[0].buffer);
    ASSERT_EQ(read->nFields, 1u);
    EXPECT_EQ(Payload(read->pArrayFields[0]), text);
    // Neither request names a type, so the default of 14 applies.
    EXPECT_EQ(read->pArrayFields[0].bcType_DECODE, 14);
    EXPECT_EQ(read->pArrayFields[0].bcTextFieldType, 50);
  }
}

// Each value is a file name in the eu-dcc folder.
INSTANTIATE_TEST_SUITE_P(Samples, EuDccTexts, ::testing::Values("DE-1.json", "AT-1.json", "SE-1.json"));

}  // namespace
