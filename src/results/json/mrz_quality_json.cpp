// MRZ print quality in JSON.
#include "results/json/mrz_quality_json.h"

#include "results/json/geometry_json.h"
#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"

using namespace results::json;

namespace {

// A 32-bit member written as unsigned, read from an integer in 0..4294967295.
void AddBits(Value& object, const char* key, int32_t value, JsonAllocator& allocator) {
  AddU32(object, key, static_cast<uint32_t>(value), allocator);
}

void ReadBits(const Value& object, const char* key, int32_t& target) {
  const Value& member = Member(object, key);
  if (member.IsUint()) target = static_cast<int32_t>(member.GetUint());
}

}  // namespace

Value MRZQualityRectToJson(const TMRZQualityRect& rect, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddDouble(object, "Left", rect.Left, allocator);
  AddDouble(object, "Top", rect.Top, allocator);
  AddDouble(object, "Right", rect.Right, allocator);
  AddDouble(object, "Bottom", rect.Bottom, allocator);
  return object;
}

Value MRZQualityFieldToJson(const TMRZQualityField& field, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddBits(object, "TEST_RESULT", field.TEST_RESULT, allocator);
  AddBits(object, "FieldType", field.FieldType, allocator);
  AddU32(object, "FieldPos", field.FieldPos, allocator);
  AddU32(object, "FieldLength", field.FieldLength, allocator);
  AddU32(object, "ValidCheckSum", field.ValidCheckSum, allocator);
  AddU32(object, "reserved", field.reserved, allocator);
  return object;
}

bool JsonToMRZQualityField(const Value& value, TMRZQualityField& field) {
  if (!IsFilledObject(value)) return false;
  ReadBits(value, "TEST_RESULT", field.TEST_RESULT);
  ReadBits(value, "FieldType", field.FieldType);
  ReadU16(value, "FieldPos", field.FieldPos);
  ReadU16(value, "FieldLength", field.FieldLength);
  ReadU16(value, "ValidCheckSum", field.ValidCheckSum);
  ReadU16(value, "reserved", field.reserved);
  return true;
}

Value MRZQualitySymbolToJson(const TMRZQualitySymbol& symbol, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  // The character widened as a signed byte, then taken as unsigned 32 bits.
  AddU32(object, "CharSymbol", static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(symbol.CharSymbol))),
         allocator);
  object.AddMember(Key("SymbolBounds"), RectToJson(symbol.SymbolBounds, allocator), allocator);
  AddBits(object, "SYMBOL_PARAM", symbol.SYMBOL_PARAM, allocator);
  AddBits(object, "EMPTINESS", symbol.EMPTINESS, allocator);
  AddBits(object, "EDGE", symbol.EDGE, allocator);
  AddBits(object, "STAIN", symbol.STAIN, allocator);
  AddBits(object, "CONTRAST_PRINT", symbol.CONTRAST_PRINT, allocator);
  AddBits(object, "CONTRAST_SYMBOL", symbol.CONTRAST_SYMBOL, allocator);
  AddBits(object, "ALIGNMENT_NEAREST_SYMBOLS", symbol.ALIGNMENT_NEAREST_SYMBOLS, allocator);
  AddDouble(object, "SizeErrorAlignWithPrev", symbol.SizeErrorAlignWithPrev, allocator);
  AddDouble(object, "SizeErrorAlignWithNext", symbol.SizeErrorAlignWithNext, allocator);
  AddBits(object, "SYMBOLS_INTERVAL", symbol.SYMBOLS_INTERVAL, allocator);
  AddDouble(object, "SizeErrorIntervWithPrev", symbol.SizeErrorIntervWithPrev, allocator);
  AddDouble(object, "SizeErrorIntervWithNext", symbol.SizeErrorIntervWithNext, allocator);
  AddBits(object, "SYMBOL_SIZE", symbol.SYMBOL_SIZE, allocator);
  AddDouble(object, "SizeErrorSymbolHeight", symbol.SizeErrorSymbolHeight, allocator);
  AddDouble(object, "SizeErrorSymbolWidth", symbol.SizeErrorSymbolWidth, allocator);
  return object;
}

bool JsonToMRZQualitySymbol(const Value& value, TMRZQualitySymbol& symbol) {
  if (!IsFilledObject(value)) return false;
  const Value& character = Member(value, "CharSymbol");
  if (character.IsUint()) symbol.CharSymbol = static_cast<char>(static_cast<uint8_t>(character.GetUint()));
  ReadRect(Member(value, "SymbolBounds"), symbol.SymbolBounds);
  ReadBits(value, "SYMBOL_PARAM", symbol.SYMBOL_PARAM);
  ReadBits(value, "EMPTINESS", symbol.EMPTINESS);
  ReadBits(value, "EDGE", symbol.EDGE);
  ReadBits(value, "STAIN", symbol.STAIN);
  ReadBits(value, "CONTRAST_PRINT", symbol.CONTRAST_PRINT);
  ReadBits(value, "CONTRAST_SYMBOL", symbol.CONTRAST_SYMBOL);
  ReadBits(value, "ALIGNMENT_NEAREST_SYMBOLS", symbol.ALIGNMENT_NEAREST_SYMBOLS);
  ReadF32(value, "SizeErrorAlignWithPrev", symbol.SizeErrorAlignWithPrev);
  ReadF32(value, "SizeErrorAlignWithNext", symbol.SizeErrorAlignWithNext);
  ReadBits(value, "SYMBOLS_INTERVAL", symbol.SYMBOLS_INTERVAL);
  ReadF32(value, "SizeErrorIntervWithPrev", symbol.SizeErrorIntervWithPrev);
  ReadF32(value, "SizeErrorIntervWithNext", symbol.SizeErrorIntervWithNext);
  ReadBits(value, "SYMBOL_SIZE", symbol.SYMBOL_SIZE);
  ReadF32(value, "SizeErrorSymbolHeight", symbol.SizeErrorSymbolHeight);
  ReadF32(value, "SizeErrorSymbolWidth", symbol.SizeErrorSymbolWidth);
  return true;
}

Value MRZQualityStringToJson(const TMRZQualityString& line, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "SymbolsCount", line.SymbolsCount, allocator);
  AddDouble(object, "StringAngle", line.StringAngle, allocator);
  object.AddMember(Key("StringBorders"), RectToJson(line.StringBorders, allocator), allocator);
  AddI32(object, "STRING_POSITION", line.STRING_POSITION, allocator);
  object.AddMember(Key("ErrorPOSITION"), MRZQualityRectToJson(line.ErrorPOSITION, allocator), allocator);
  AddI32(object, "STRINGS_DISTANCE", line.STRINGS_DISTANCE, allocator);
  AddDouble(object, "SizeError_DISTANCE", line.SizeError_DISTANCE, allocator);
  AddI32(object, "STRINGS_INTERVAL", line.STRINGS_INTERVAL, allocator);
  AddDouble(object, "SizeError_INTERVAL", line.SizeError_INTERVAL, allocator);
  AddI32(object, "ALIGNMENT_SYMBOLS_IN_STRING", line.ALIGNMENT_SYMBOLS_IN_STRING, allocator);
  AddDouble(object, "SizeError_ALIGNMENT", line.SizeError_ALIGNMENT, allocator);
  AddI32(object, "SYMBOLS_PARAM", line.SYMBOLS_PARAM, allocator);
  AddI32(object, "STRING_FILLING", line.STRING_FILLING, allocator);
  AddI32(object, "CHECK_SUMS", line.CHECK_SUMS, allocator);
  AddI32(object, "FieldCount", line.FieldCount, allocator);
  Value fields(rapidjson::kArrayType);
  for (int32_t i = 0; i < line.FieldCount && i < TMRZQualityString::kMaxFields; ++i)
    fields.PushBack(MRZQualityFieldToJson(line.Fields[i], allocator), allocator);
  object.AddMember(Key("Fields"), fields, allocator);
  Value symbols(rapidjson::kArrayType);
  for (int32_t i = 0; i < line.SymbolsCount && i < TMRZQualityString::kMaxSymbols; ++i)
    symbols.PushBack(MRZQualitySymbolToJson(line.SymbolsEstimations[i], allocator), allocator);
  object.AddMember(Key("SymbolsEstimations"), symbols, allocator);
  return object;
}

bool JsonToMRZQualityString(const Value& value, TMRZQualityString& line) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "SymbolsCount", line.SymbolsCount);
  ReadF32(value, "StringAngle", line.StringAngle);
  ReadRect(Member(value, "StringBorders"), line.StringBorders);
  ReadI32(value, "STRING_POSITION", line.STRING_POSITION);
  const Value& error = Member(value, "ErrorPOSITION");
  if (IsFilledObject(error)) {
    ReadF32(error, "Left", line.ErrorPOSITION.Left);
    ReadF32(error, "Top", line.ErrorPOSITION.Top);
    ReadF32(error, "Right", line.ErrorPOSITION.Right);
    ReadF32(error, "Bottom", line.ErrorPOSITION.Bottom);
  }
  ReadI32(value, "STRINGS_DISTANCE", line.STRINGS_DISTANCE);
  ReadF32(value, "SizeError_DISTANCE", line.SizeError_DISTANCE);
  ReadI32(value, "STRINGS_INTERVAL", line.STRINGS_INTERVAL);
  ReadF32(value, "SizeError_INTERVAL", line.SizeError_INTERVAL);
  ReadI32(value, "ALIGNMENT_SYMBOLS_IN_STRING", line.ALIGNMENT_SYMBOLS_IN_STRING);
  ReadF32(value, "SizeError_ALIGNMENT", line.SizeError_ALIGNMENT);
  ReadI32(value, "SYMBOLS_PARAM", line.SYMBOLS_PARAM);
  ReadI32(value, "STRING_FILLING", line.STRING_FILLING);
  ReadI32(value, "CHECK_SUMS", line.CHECK_SUMS);
  ReadI32(value, "FieldCount", line.FieldCount);
  const Value& fields = Member(value, "Fields");
  if (fields.IsArray())
    for (rapidjson::SizeType i = 0; i < fields.Size() && i < TMRZQualityString::kMaxFields; ++i)
      JsonToMRZQualityField(fields[i], line.Fields[i]);
  const Value& symbols = Member(value, "SymbolsEstimations");
  if (symbols.IsArray())
    for (rapidjson::SizeType i = 0; i < symbols.Size() && i < TMRZQualityString::kMaxSymbols; ++i)
      JsonToMRZQualitySymbol(symbols[i], line.SymbolsEstimations[i]);
  return true;
}

Value DocMRZTestQualityToJson(const TDocMRZTestQuality& quality, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "CHECK_SUMS", quality.CHECK_SUMS, allocator);
  AddI32(object, "DOC_FORMAT", quality.DOC_FORMAT, allocator);
  AddI32(object, "MRZ_FORMAT", quality.MRZ_FORMAT, allocator);
  AddI32(object, "TEXTUAL_FILLING", quality.TEXTUAL_FILLING, allocator);
  AddI32(object, "CONTRAST_PRINT", quality.CONTRAST_PRINT, allocator);
  AddI32(object, "STAIN_MRZ", quality.STAIN_MRZ, allocator);
  AddI32(object, "PRINT_POSITION", quality.PRINT_POSITION, allocator);
  AddI32(object, "SYMBOLS_PARAM", quality.SYMBOLS_PARAM, allocator);
  AddI32(object, "StrCount", quality.StrCount, allocator);
  Value lines(rapidjson::kArrayType);
  for (int32_t i = 0; i < quality.StrCount && i < TDocMRZTestQuality::kMaxStrings; ++i)
    lines.PushBack(MRZQualityStringToJson(quality.Strings[i], allocator), allocator);
  object.AddMember(Key("Strings"), lines, allocator);
  return object;
}

bool JsonToDocMRZTestQuality(const Value& value, TDocMRZTestQuality& quality) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "DOC_FORMAT", quality.DOC_FORMAT);
  ReadI32(value, "MRZ_FORMAT", quality.MRZ_FORMAT);
  ReadI32(value, "TEXTUAL_FILLING", quality.TEXTUAL_FILLING);
  ReadI32(value, "CHECK_SUMS", quality.CHECK_SUMS);
  ReadI32(value, "CONTRAST_PRINT", quality.CONTRAST_PRINT);
  ReadI32(value, "STAIN_MRZ", quality.STAIN_MRZ);
  ReadI32(value, "PRINT_POSITION", quality.PRINT_POSITION);
  ReadI32(value, "SYMBOLS_PARAM", quality.SYMBOLS_PARAM);
  ReadI32(value, "StrCount", quality.StrCount);
  const Value& lines = Member(value, "Strings");
  if (lines.IsArray())
    for (rapidjson::SizeType i = 0; i < lines.Size() && static_cast<int32_t>(i) < quality.StrCount &&
                                    i < static_cast<rapidjson::SizeType>(TDocMRZTestQuality::kMaxStrings);
         ++i)
      JsonToMRZQualityString(lines[i], quality.Strings[i]);
  return true;
}

void RegisterMrzQualityJson(JsonPayloadTable& table) {
  table.Add(
      RecordPayloadRow<TDocMRZTestQuality, DocMRZTestQualityToJson, JsonToDocMRZTestQuality>(7, "MRZTestQuality"));
}
