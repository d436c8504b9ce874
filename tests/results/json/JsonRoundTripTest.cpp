// Round trip of every result type through its JSON form: a generated record
// written to JSON and read back writes the same JSON again, and so does its
// deep copy.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <utility>

#include "JsonTestSupport.h"
#include "RoundTripCases.h"
#include "results/json/chip_json_writer.h"
#include "results/json/json_bytes.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"
#include "results/records/image_result_records.h"
#include "results/records/text_result_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"

using namespace json_test;
using results::NewArray;

namespace {

// The chip library's writer stands in with the form the reader accepts.
class ChipWriterForTests : public IChipResultsJsonWriter {
 public:
  // Writes a TDocBinaryInfo as an object with the one member "pArrayFields", an array that gives
  // the type, the name and the Base64 bytes of each field. ChipRawData builds the record that
  // arrives here, and the fixture below registers this writer around each test. The unnamed flag
  // has no effect on the form.
  void WriteSession(rapidjson::Value& output, const TResultContainer& container, JsonAllocator& allocator,
                    bool) override {
    // The cast relies on the container holding a TDocBinaryInfo; result_type is not looked at
    // here.
    const auto& info = *reinterpret_cast<const TDocBinaryInfo*>(container.buffer);
    output.SetObject();
    rapidjson::Value fields(rapidjson::kArrayType);
    for (uint32_t i = 0; i < info.nFields; ++i) {
      const TDocBinaryField& field = info.pArrayFields[i];
      rapidjson::Value object(rapidjson::kObjectType);
      // ChipRawData draws the type from 0 to 0x7FFFFFFF, so turning it into a signed number keeps
      // its value.
      object.AddMember("FieldType", static_cast<int32_t>(field.FieldType), allocator);
      object.AddMember("FieldName", rapidjson::Value(field.FieldName, allocator), allocator);
      object.AddMember("Buffer", BytesToJsonBase64(field.Buffer, field.Buf_Length, allocator), allocator);
      // PushBack moves the object into the array and leaves it null, which is why each field
      // starts with a new one inside the loop.
      fields.PushBack(object, allocator);
    }
    output.AddMember("pArrayFields", fields, allocator);
  }
};

// Besides the payload, MakeContainer draws the light, list and page numbers from g. The payload is
// complete by then, as the callers build it before this call or in its arguments.
TResultContainer Container(uint32_t type, void* buffer, uint32_t length, RecordGenerator& g) {
  return MakeContainer(type, buffer, length, g);
}

TResultContainer RawImage(uint32_t type, RecordGenerator& g) {
  TResultContainer container =
      Container(type, new TRawImageContainer(g.SmallImage()), sizeof(TRawImageContainer), g);
  // Gives 100 to 199, so never zero. For the other image types the member stays at the zero that
  // MakeContainer sets.
  if (type == 1) container.XML_length = 100 + g.Below(100);  // the exposure
  return container;
}

// A payload of 1 to 40 random bytes, never empty. The length is drawn first because the allocation
// and buf_length must agree on it.
TResultContainer Bytes(uint32_t type, RecordGenerator& g) {
  uint32_t length = 1 + g.Below(40);
  return Container(type, g.Bytes(length), length, g);
}

// The number itself is kept in the buffer pointer, with a length of 0: a drawn 7 gives the pointer
// value 7. It points to no memory and must not be dereferenced.
TResultContainer Value(uint32_t type, RecordGenerator& g) {
  return Container(type, reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(g.U32())), 0, g);
}

// Fills 1 to 4 candidates, so the list inside the symbol needs room for at least four. The second
// value of a candidate runs from 1 to 100; entries behind the count are left as they were.
void FillSymbol(TSymbolResult& symbol, RecordGenerator& g) {
  symbol.SymbolRect = g.Rect();
  symbol.CandidatesCount = 1 + g.Below(4);
  for (uint32_t i = 0; i < symbol.CandidatesCount; ++i)
    symbol.ListOfCandidates[i] = TSymbolCandidate{g.U32(), 1 + g.Below(100), 0, 0, 0};
}

// Two fields of two lines, each line with 1 to 3 symbols. Reset, ResizeStrings and ResizeSymbols
// have to come before the loops, which take their bounds from the counts in the records and write
// straight into the arrays.
TResultContainer TextFields(uint32_t type, RecordGenerator& g) {
  auto* info = new TDocVisualExtendedInfo{};
  info->Reset(2);
  for (uint32_t f = 0; f < info->nFields; ++f) {
    TDocVisualExtendedField& field = info->pArrayFields[f];
    field.FieldType = g.U32();
    // Type 102 gets a chip origin of four non-negative numbers in place of the rectangle that the
    // other text types get.
    if (type == 102) {
      field.Origin = TFieldChipOrigin{g.NonNegative(), g.NonNegative(), g.NonNegative(), g.NonNegative()};
    } else {
      field.FieldRect = g.Rect();
    }
    g.Fixed(field.FieldName);
    field.ResizeStrings(2);
    for (int32_t l = 0; l < field.StringsCount; ++l) {
      TStringResultSDK& line = field.StringsResult[l];
      line.ResizeSymbols(1 + g.Below(3));
      line.Reserved = g.U32();
      for (uint32_t s = 0; s < line.SymbolsCount; ++s) FillSymbol(line.StringResult[s], g);
    }
    std::string value = g.Word();
    // The length is handed over with the characters. A value looks like "w4711-12", where the
    // number behind the dash counts the words of this generator, so no two words of one record are
    // equal and a mixed-up member shows in the JSON.
    field.SetValueBuffer(value.data(), static_cast<int32_t>(value.size()));
    field.FieldMask = g.Text();
    field.Validity = g.I32();
    field.InComparison = g.I32();
    field.Reserved2 = g.U32();
    field.Reserved3 = g.U32();
  }
  return Container(type, info, sizeof(TDocVisualExtendedInfo), g);
}

// Two barcodes with two data modules each. The counts written in the braces must match the sizes
// given to NewArray beside them, because the loops and later readers of the record go by the
// counts.
TResultContainer Barcodes(RecordGenerator& g) {
  auto* info = new TDocBarCodeInfo{2, NewArray<TDocBarCodeField>(2)};
  for (uint32_t f = 0; f < info->nFields; ++f) {
    TDocBarCodeField& field = info->pArrayFields[f];
    // The values are positional, so a change in the order of the record's members must be repeated
    // here. Braces evaluate from left to right, which keeps the draws in a fixed order for a given
    // seed.
    field = TDocBarCodeField{g.I32(), g.I32(), g.Rect(), g.F32(), g.I32(), 2, NewArray<TBarCodeModule>(2),
                             TPDF417Info{g.I32(), g.I32(), g.I32(), g.F32(), g.F32(), g.F32()}, g.I32(), g.I32(),
                             g.Text()};
    for (int32_t m = 0; m < field.bcCountModule; ++m) {
      // Drawn ahead of the module because it is used twice, as the stored length and as the number
      // of bytes allocated: 1 to 30, never empty.
      int32_t length = 1 + static_cast<int32_t>(g.Below(30));
      field.bcDataModule[m] =
          TBarCodeModule{g.I32(), length, g.Bytes(static_cast<uint32_t>(length)), g.I32(), g.I32()};
    }
  }
  return Container(5, info, sizeof(TDocBarCodeInfo), g);
}

// Builds the document description that FillCandidate hangs on each candidate. Count and List go
// together: three entries allocated, three filled.
TZelmIDList* Icao(RecordGenerator& g) {
  auto* icao = new TZelmIDList{};
  // Four bytes are the three letters and the closing zero.
  std::memcpy(icao->ICAOCode, "UTO", 4);
  icao->Count = 3;
  icao->List = NewArray<uint32_t>(3);
  for (uint32_t i = 0; i < 3; ++i) icao->List[i] = g.U32();
  icao->dType = g.U32();
  icao->dFormat = g.U32();
  icao->dMRZ = 1;
  icao->dDescription = g.Text();
  icao->dYear = g.Text();
  icao->dCountryName = g.Text();
  icao->dStateCode = g.Text();
  icao->dStateName = g.Text();
  return icao;
}

// Overwrites the whole candidate, so it must not own anything yet. The image record and the id
// list are allocated anew for each candidate; two candidates never share one, and each can be
// released on its own.
void FillCandidate(TOneCandidate& candidate, RecordGenerator& g) {
  candidate = TOneCandidate{g.Text(), g.I32(), g.F64(), g.U16(), g.U16(), g.U32(),
                            new TRawImageContainer(g.SmallImage()), g.U32(), g.U32(), g.U16(), g.U16(), g.U32(),
                            Icao(g)};
}

// Type 8 wraps its candidates in a list record with a count, unlike type 89 below.
TResultContainer Candidates(RecordGenerator& g) {
  auto* list = new TCandidatesList{g.U32(), 2, NewArray<TOneCandidate>(2)};
  for (uint32_t i = 0; i < list->Count; ++i) FillCandidate(list->Candidates[i], g);
  return Container(8, list, sizeof(TCandidatesList), g);
}

TResultContainer OneCandidate(RecordGenerator& g) {
  auto* candidate = new TOneCandidate{};
  FillCandidate(*candidate, g);
  return Container(9, candidate, sizeof(TOneCandidate), g);
}

// The buffer is the bare array, without a record that holds a count.
TResultContainer CandidateArray(RecordGenerator& g) {
  TOneCandidate* candidates = NewArray<TOneCandidate>(3);
  for (int i = 0; i < 3; ++i) FillCandidate(candidates[i], g);
  // The length covers all three candidates and is the one place where their number can be found:
  // buf_length divided by sizeof(TOneCandidate) gives 3.
  return Container(89, candidates, 3 * sizeof(TOneCandidate), g);
}

TResultContainer DocsInfo(RecordGenerator& g) {
  auto* list = new TListDocsInfo{2, NewArray<TDocInfoEntry>(2)};
  for (uint32_t i = 0; i < list->Count; ++i) {
    TDocInfoEntry& entry = list->ArrayOfDocs[i];
    // Fixed clears the whole array first and cuts the word to leave a closing zero, so no stray
    // bytes follow the text.
    g.Fixed(entry.DocName);
    g.Fixed(entry.DocTxtID);
    entry.DocID = g.U32();
    entry.DocFormat = g.U32();
    entry.NecessaryLights = g.U32();
    entry.nFields = g.U32();
    entry.RFID_Presence = g.U32();
    entry.reserved1 = g.U32();
    entry.reserved2 = g.U32();
    entry.reserved3 = g.U32();
  }
  return Container(10, list, sizeof(TListDocsInfo), g);
}

TResultContainer VerifiedFields(uint32_t type, RecordGenerator& g) {
  auto* list = new TListVerifiedFields{};
  // The room for the maps has to exist before the loop writes through pFieldMaps.
  VerifiedFieldsReserve(*list, 2);
  list->Count = 2;
  list->pDateFormat = g.Text();
  for (uint32_t i = 0; i < list->Count; ++i) {
    TVerifiedFieldMap& entry = list->pFieldMaps[i];
    entry.FieldType = g.U32();
    entry.Field_MRZ = g.Text();
    entry.Field_Visual = g.Text();
    // The second map goes without a barcode text, so a null text takes part in the round trip too.
    entry.Field_Barcode = i == 0 ? g.Text() : nullptr;
    for (uint8_t& cell : entry.Matrix) cell = g.U8();
  }
  // A copy lists the maps by ascending field type, then descending language:
  // the generated list is in that order already, so copies write the same.
  const auto order = [](const TVerifiedFieldMap& m) { return std::make_pair(m.FieldType & 0xFFFF, ~(m.FieldType >> 16)); };
  // With equal low halves the complement turns the order of the high halves round: 0x00090005
  // gives (5, 0xFFFFFFF6) and 0x00070005 gives (5, 0xFFFFFFF8), so the map with 9 comes first. The
  // swap exchanges the text pointers with the rest, and each text keeps one owner.
  if (order(list->pFieldMaps[1]) < order(list->pFieldMaps[0])) std::swap(list->pFieldMaps[0], list->pFieldMaps[1]);
  return Container(type, list, sizeof(TListVerifiedFields), g);
}

// Two sources and two fields, each field with two values, one validity entry and one comparison
// entry. Every array is allocated with the number that is stored as its count.
TResultContainer TextResult(RecordGenerator& g) {
  auto* result = new TTextResult{g.U32(), g.U32(), g.U32(), g.Text(), 2, NewArray<TTextField>(2), 2,
                                 NewArray<TTextSource>(2)};
  for (uint32_t i = 0; i < 2; ++i) result->availableSourceList[i] = TTextSource{g.Text(), g.U32(), g.U32()};
  for (uint32_t f = 0; f < result->fieldCount; ++f) {
    TTextField& field = result->fieldList[f];
    // The field type and the lcid are drawn with 16 bits, so they stay between 0 and 65535
    // whatever the width of the members.
    field.fieldType = g.U16();
    field.fieldName = g.Text();
    field.lcid = g.U16();
    field.lcidName = g.Text();
    field.status = g.U32();
    field.value = results::NewText(g.Word() + "^" + g.Word());
    field.valueCount = 2;
    field.valueList = NewArray<TTextFieldValue>(2);
    for (uint32_t v = 0; v < field.valueCount; ++v) {
      TTextFieldValue& value = field.valueList[v];
      value = TTextFieldValue{g.Text(), g.Text(), g.U32(), g.Text(), g.U32(), g.U32(), g.Rect(),
                              TRFIDOrigin{g.I32(), g.I32(), g.I32(), g.I32()}, g.U32(), 2, NewArray<TTextSymbol>(2)};
      for (uint32_t s = 0; s < 2; ++s) value.originalSymbols[s] = TTextSymbol{g.U32(), g.Rect(), g.U32()};
    }
    field.validityStatus = g.U32();
    field.validityCount = 1;
    field.validityList = NewArray<TTextValidity>(1);
    field.validityList[0] = TTextValidity{g.Text(), g.U32()};
    field.comparisonStatus = g.U32();
    field.comparisonCount = 1;
    field.comparisonList = NewArray<TTextComparison>(1);
    field.comparisonList[0] = TTextComparison{g.Text(), g.Text(), g.U32()};
  }
  return Container(36, result, sizeof(TTextResult), g);
}

// Two fields with one value of each kind, page image and chip, so both forms pass through the
// reader in a single record.
TResultContainer ImagesResult(RecordGenerator& g) {
  auto* result = new TImagesResult{2, NewArray<TImageField>(2), 1, NewArray<TImageSource>(1)};
  result->availableSourceList[0] = TImageSource{g.Text(), g.U32()};
  for (uint32_t f = 0; f < result->fieldCount; ++f) {
    TImageField& field = result->fieldList[f];
    field.fieldType = g.U32();
    field.fieldName = g.Text();
    field.valueCount = 2;
    field.valueList = NewArray<TImageFieldValue>(2);
    for (uint32_t v = 0; v < field.valueCount; ++v) {
      // A page-image value carries its rectangle; a chip value its origin.
      bool chip = v == 1;
      // NonZeroRect sets the lowest bit of the first coordinate, so the rectangle of the page
      // value can never be all zero like that of the chip value. The origin stays zero in both.
      field.valueList[v] = TImageFieldValue{g.Text(), g.Text(), g.Text(), chip ? 102u : 1u, g.U32(), g.U32(),
                                            chip ? TRect{} : g.NonZeroRect(), TRFIDOrigin{}, g.U32()};
    }
  }
  return Container(37, result, sizeof(TImagesResult), g);
}

TResultContainer Graphics(uint32_t type, RecordGenerator& g) {
  auto* info = new TDocGraphicsInfo{2, NewArray<TDocGraphicField>(2)};
  for (uint32_t f = 0; f < info->nFields; ++f) {
    TDocGraphicField& field = info->pArrayFields[f];
    field.FieldType = g.I32();
    field.FieldRect = g.Rect();
    g.Fixed(field.FieldName);
    // The image is held by value, but its header and pixels are separate allocations that pass to
    // the field with it.
    field.image = g.SmallImage();
  }
  return Container(type, info, sizeof(TDocGraphicsInfo), g);
}

TResultContainer ChipRawData(RecordGenerator& g) {
  auto* info = new TDocBinaryInfo{2, NewArray<TDocBinaryField>(2)};
  for (uint32_t f = 0; f < info->nFields; ++f) {
    TDocBinaryField& field = info->pArrayFields[f];
    // Stays below 0x80000000, as WriteSession writes the type as a signed number.
    field.FieldType = static_cast<uint32_t>(g.NonNegative());
    g.Fixed(field.FieldName);
    field.Buf_Length = 1 + g.Below(50);
    field.Buffer = g.Bytes(field.Buf_Length);
  }
  return Container(101, info, sizeof(TDocBinaryInfo), g);
}

// Builds the table of cases: result type, maker of the record, and the key its payload is written
// under. No record is generated here; the test calls the maker later with its own generator. Types
// that share a record layout share a maker, and the lambdas capture the type by value because the
// loop variable is gone by the time they run.
std::vector<RoundTripCase> AllCases() {
  std::vector<RoundTripCase> cases;
  for (uint32_t type : {1u, 16u, 23u, 24u, 66u, 115u})
    cases.push_back({type, [type](RecordGenerator& g) { return RawImage(type, g); }, "RawImageContainer"});
  struct Keyed {
    uint32_t type;
    const char* key;
  };
  // Only the first entry has to name Keyed: it settles the element type of the list, and the bare
  // pairs after it are converted to that type.
  for (Keyed bytes : {Keyed{2, "FileImageData"}, {27, "FileImageData"}, {25, "MagneticStripeData"},
                      {29, "FingerprintTemplateISOData"}, {42, "DocLivenessBinaryData"}, {46, "PDFImagesTextJson"},
                      {47, "ProcessParams"}, {48, "ByteArray"}, {64, "ByteArray"}, {109, "ByteArray"},
                      {120, "ByteArray"}, {49, "EncryptedRCL"}, {52, "FieldsSplitInfo"}, {68, "DocumentJsonDesc"},
                      {71, "SamplePath"}, {90, "DistCalibrationInfo"}, {91, "ColorCalibrationInfo"},
                      {110, "CheckImagesResult"}, {111, "ImageInputParam"}, {114, "metadata"},
                      {121, "MDLParsedResponse"}}) {
    uint32_t type = bytes.type;
    cases.push_back({type, [type](RecordGenerator& g) { return Bytes(type, g); }, bytes.key});
  }
  cases.push_back({76, [](RecordGenerator& g) { return Value(76, g); }, "LexAnalysisDepth"});
  cases.push_back({83, [](RecordGenerator& g) { return Value(83, g); }, "PreOrientation"});
  for (uint32_t type : {3u, 17u, 18u, 26u, 102u})
    cases.push_back({type, [type](RecordGenerator& g) { return TextFields(type, g); }, "DocVisualExtendedInfo"});
  cases.push_back({5, Barcodes, "DocBarCodeInfo"});
  for (uint32_t type : {6u, 19u, 32u, 35u, 38u, 103u})
    cases.push_back({type, [type](RecordGenerator& g) { return Graphics(type, g); }, "DocGraphicsInfo"});
  cases.push_back({8, Candidates, "CandidatesList"});
  cases.push_back({9, OneCandidate, "OneCandidate"});
  cases.push_back({10, DocsInfo, "ListDocsInfo"});
  cases.push_back({89, CandidateArray, "DocsList"});
  for (uint32_t type : {15u, 22u})
    cases.push_back({type, [type](RecordGenerator& g) { return VerifiedFields(type, g); }, "ListVerifiedFields"});
  cases.push_back({36, TextResult, "Text"});
  cases.push_back({37, ImagesResult, "Images"});
  cases.push_back({101, ChipRawData, "TDocBinaryInfo"});
  for (RoundTripCase& family : RecordFamilyCases()) cases.push_back(family);
  return cases;
}

// Sets up what the cases depend on: PNG output, so that pixels survive, and a registered chip
// writer. The writer is registered by address, so TearDown takes it out again before the member is
// destroyed; GoogleTest runs TearDown after a failed assertion as well.
class JsonRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
 protected:
  LosslessImages png_;
  ChipWriterForTests chipWriter_;
  void SetUp() override { RegisterChipResultsJsonWriter(&chipWriter_); }
  void TearDown() override { RegisterChipResultsJsonWriter(nullptr); }
};

// Compares JSON texts and not records: the text of the original is the reference for the container
// read back and for its deep copy.
TEST_P(JsonRoundTrip, ReadBackWritesTheSameJson) {
  const RoundTripCase& param = GetParam();
  // Several seeds give the makers that leave out a member on a coin toss more chances to take both
  // ways.
  for (uint32_t seed : {1u, 2u, 3u}) {
    // Keeps the sequences of different cases apart: type 5 with seed 2 starts from 15843. As the
    // types are below 7919, no two pairs of type and seed meet.
    RecordGenerator generator(seed * 7919 + param.resultType);
    TResultContainer original = param.make(generator);
    ContainerGuard originalGuard(original);
    const std::string written = ToText(original);
    // Without this check a payload missing from the text could still compare equal below, since it
    // would be missing on both sides. It ends the test on failure, and the guard still releases
    // the record.
    ASSERT_NE(written.find(std::string("\"") + param.payloadKey + "\""), std::string::npos) << written;

    std::string toRead = written;
    // Renames the payload member to the key the reader takes. Quotes and colon are part of the
    // search, so a longer key that merely ends in the same letters does not match, and only the
    // first occurrence is replaced.
    if (param.readKey != nullptr) {
      const std::string key = std::string("\"") + param.payloadKey + "\":";
      toRead.replace(toRead.find(key), key.size(), std::string("\"") + param.readKey + "\":");
    }
    bool read = false;
    TResultContainer back = FromText(toRead, &read);
    ContainerGuard backGuard(back);
    EXPECT_TRUE(read);
    EXPECT_EQ(back.result_type, original.result_type);
    // Compared with the text before the renaming, because the writer uses its own key again.
    EXPECT_EQ(ToText(back), written);

    TResultContainer copy{};
    // The copy is taken from the container read back. Each guard releases its own container, so
    // the copy must share no buffer with it.
    copyResultContainer(&back, back.page_idx, &copy);
    ContainerGuard copyGuard(copy);
    EXPECT_EQ(ToText(copy), written);
  }
}

// GoogleTest requires unique names of letters, digits and underscores. The name comes from the
// result type alone, as in "Type36", so a type may stand in the table only once.
std::string CaseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
  return "Type" + std::to_string(info.param.resultType);
}

INSTANTIATE_TEST_SUITE_P(EveryResultType, JsonRoundTrip, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
