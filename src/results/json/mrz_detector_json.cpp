// The MRZ detector result in JSON.
#include "results/json/mrz_detector_json.h"

#include <algorithm>
#include <cmath>

#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"

using namespace results::json;

namespace {

// The first min(N, length) numbers of an array member, of any numeric kind;
// other elements leave their coordinate.
template <size_t N>
void ReadCoordinates(const Value& array, float (&coordinates)[N]) {
  if (!array.IsArray()) return;
  for (rapidjson::SizeType i = 0; i < array.Size() && i < N; ++i)
    if (array[i].IsNumber()) coordinates[i] = static_cast<float>(array[i].GetDouble());
}

// A coordinate as an integer, truncated toward zero; beyond the 32-bit range
// (or not a number) it is clamped, never undefined.
int32_t TruncatedCoordinate(float value) {
  if (std::isnan(value)) return 0;
  double truncated = std::trunc(static_cast<double>(value));
  return static_cast<int32_t>(std::clamp(truncated, -2147483648.0, 2147483647.0));
}

}  // namespace

Value MRZDetectorRowToJson(const TMRZDetectorRow& row, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "maxLength", TMRZDetectorRow::kMaxSymbols, allocator);
  AddI32(object, "length", row.length, allocator);
  Value symbols(rapidjson::kArrayType);
  for (int32_t s = 0; s < row.length && s < TMRZDetectorRow::kMaxSymbols; ++s) {
    Value corners(rapidjson::kArrayType);
    for (float coordinate : row.symbols[s]) corners.PushBack(Value(TruncatedCoordinate(coordinate)), allocator);
    Value symbol(rapidjson::kObjectType);
    symbol.AddMember(Key("boundingRect"), corners, allocator);
    symbols.PushBack(symbol, allocator);
  }
  object.AddMember(Key("symbols"), symbols, allocator);
  return object;
}

bool JsonToMRZDetectorRow(const Value& value, TMRZDetectorRow& row) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "length", row.length);
  const Value& symbols = Member(value, "symbols");
  if (!symbols.IsArray()) return true;
  for (rapidjson::SizeType s = 0; s < symbols.Size() && s < TMRZDetectorRow::kMaxSymbols; ++s)
    if (IsFilledObject(symbols[s])) ReadCoordinates(Member(symbols[s], "boundingRect"), row.symbols[s]);
  return true;
}

Value ResultMRZDetectorToJson(const TResultMRZDetector& result, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "MRZFormat", static_cast<uint32_t>(result.MRZFormat), allocator);
  Value quadrangle(rapidjson::kArrayType);
  for (float coordinate : result.boundingQuadrangle)
    quadrangle.PushBack(std::isfinite(coordinate) ? Value(static_cast<double>(coordinate)) : Value(), allocator);
  object.AddMember(Key("boundingQuadrangle"), quadrangle, allocator);
  AddI32(object, "MRZRowsNum", result.MRZRowsNum, allocator);
  Value rows(rapidjson::kArrayType);
  for (int32_t r = 0; r < result.MRZRowsNum && r < TResultMRZDetector::kMaxRows; ++r)
    rows.PushBack(MRZDetectorRowToJson(result.MRZRows[r], allocator), allocator);
  object.AddMember(Key("MRZRows"), rows, allocator);
  return object;
}

bool JsonToResultMRZDetector(const Value& value, TResultMRZDetector& result) {
  if (!IsFilledObject(value)) return false;
  const Value& format = Member(value, "MRZFormat");
  result.MRZFormat = format.IsUint() ? static_cast<int32_t>(format.GetUint()) : 0;
  ReadCoordinates(Member(value, "boundingQuadrangle"), result.boundingQuadrangle);
  ReadI32(value, "MRZRowsNum", result.MRZRowsNum);
  const Value& rows = Member(value, "MRZRows");
  if (!rows.IsArray()) return false;
  for (rapidjson::SizeType r = 0; r < rows.Size() && r < TResultMRZDetector::kMaxRows; ++r)
    JsonToMRZDetectorRow(rows[r], result.MRZRows[r]);
  return true;
}

void RegisterMrzDetectorJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TResultMRZDetector, ResultMRZDetectorToJson, JsonToResultMRZDetector>(
      87, "ResultMRZDetector"));
}
