// The document description in JSON.
#include "results/json/doc_info_json.h"

#include <cstring>

#include "results/json/geometry_json.h"
#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/json/json_text.h"
#include "results/record_copies.h"
#include "results/record_memory.h"

using namespace results::json;

// Converts a document description and its nested records to rapidjson values and back. Writing
// starts in DocInfoToJson, which calls DocFieldDescToJson for each field, and that in turn calls
// the writers for fonts, preprocessing and photo parameters; reading follows the same tree from
// JsonToDocInfo. The writers allocate from the caller's allocator, so a returned value lives no
// longer than that allocator. The readers build arrays and photo records on the heap and leave
// them to the record, which is why JsonToDocInfo frees the old fields before it clears anything.
// RegisterDocInfoJson ties both directions to the payload table.
Value FieldFontToJson(const TFieldFont& font, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "m_Type", font.m_Type, allocator);
  AddDouble(object, "m_HeightRel", font.m_HeightRel, allocator);
  AddI32(object, "m_HeightAbs", font.m_HeightAbs, allocator);
  AddI32(object, "m_layer", font.m_layer, allocator);
  AddI32(object, "m_Incline", font.m_Incline, allocator);
  AddU32(object, "m_LCID", font.m_LCID, allocator);
  AddU32(object, "m_LongSpace", font.m_LongSpace, allocator);
  AddU32(object, "m_VarHeight", font.m_VarHeight, allocator);
  AddU32(object, "m_emptyFieldToResult", font.m_emptyFieldToResult, allocator);
  AddU32(object, "m_Reserv1", font.m_Reserv1, allocator);
  AddU32(object, "m_Reserv2", font.m_Reserv2, allocator);
  return object;
}

// The early return keeps the old contents of the font. Within JsonToDocFieldDesc that means zeros,
// because the whole description has been cleared before this call.
void JsonToFieldFont(const Value& value, TFieldFont& font) {
  if (!IsFilledObject(value)) return;
  font = TFieldFont{};
  ReadI32(value, "m_Type", font.m_Type);
  ReadI32(value, "m_HeightAbs", font.m_HeightAbs);
  ReadI32(value, "m_layer", font.m_layer);
  ReadI32(value, "m_Incline", font.m_Incline);
  ReadF32(value, "m_HeightRel", font.m_HeightRel);
  // Fields narrower than 32 bits are written widened through AddU32, but each is read back through
  // the helper of its own width, here 16 bits and below 8 bits. A change of a field's type in the
  // record therefore needs a change of helper here.
  ReadU16(value, "m_LCID", font.m_LCID);
  ReadU16(value, "m_LongSpace", font.m_LongSpace);
  ReadU8(value, "m_VarHeight", font.m_VarHeight);
  ReadU8(value, "m_emptyFieldToResult", font.m_emptyFieldToResult);
  ReadU8(value, "m_Reserv1", font.m_Reserv1);
  ReadU8(value, "m_Reserv2", font.m_Reserv2);
}

Value FieldPreprocParamsToJson(const TFieldPreprocParams& params, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "TypeResultColor", params.TypeResultColor, allocator);
  AddU32(object, "Median_Execute", params.Median_Execute, allocator);
  AddU32(object, "Blur_Level", params.Blur_Level, allocator);
  AddU32(object, "Sharpness_Level", params.Sharpness_Level, allocator);
  AddU32(object, "brightness", params.brightness, allocator);
  AddU32(object, "contrast", params.contrast, allocator);
  AddDouble(object, "Orientation", params.Orientation, allocator);
  AddU32(object, "Positive", params.Positive, allocator);
  AddU32(object, "Mirror_flip", params.Mirror_flip, allocator);
  AddU32(object, "Layer", params.Layer, allocator);
  AddU32(object, "FontHeight", params.FontHeight, allocator);
  AddU32(object, "RemoveLines", params.RemoveLines, allocator);
  AddU32(object, "AutoSwitchIRtoWHITE", params.AutoSwitchIRtoWHITE, allocator);
  AddU32(object, "IRtoWHITEThreshold", params.IRtoWHITEThreshold, allocator);
  return object;
}

void JsonToFieldPreprocParams(const Value& value, TFieldPreprocParams& params) {
  if (!IsFilledObject(value)) return;
  // Assigning a fresh value drops everything from an earlier read, so a member missing from the
  // JSON ends as zero and not as a leftover.
  params = TFieldPreprocParams{};
  ReadU32(value, "TypeResultColor", params.TypeResultColor);
  ReadU32(value, "Median_Execute", params.Median_Execute);
  ReadU32(value, "Blur_Level", params.Blur_Level);
  ReadU32(value, "Sharpness_Level", params.Sharpness_Level);
  ReadU32(value, "brightness", params.brightness);
  ReadU32(value, "contrast", params.contrast);
  ReadF32(value, "Orientation", params.Orientation);
  ReadU32(value, "Positive", params.Positive);
  ReadU32(value, "mirror", params.Mirror_flip);
  ReadU32(value, "Layer", params.Layer);
  ReadU16(value, "FontHeight", params.FontHeight);
  ReadU16(value, "RemoveLines", params.RemoveLines);
  ReadU16(value, "AutoSwitchIRtoWHITE", params.AutoSwitchIRtoWHITE);
  ReadU16(value, "IRtoWHITEThreshold", params.IRtoWHITEThreshold);
}

Value PhotoFieldParamsToJson(const TPhotoFieldParams& params, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "corner_type", params.corner_type, allocator);
  AddI32(object, "searching_range_X", params.searching_range_X, allocator);
  AddI32(object, "searching_range_Y", params.searching_range_Y, allocator);
  AddI32(object, "closeX", params.closeX, allocator);
  AddI32(object, "closeY", params.closeY, allocator);
  AddI32(object, "light_param", params.light_param, allocator);
  return object;
}

// The result tells JsonToDocFieldDesc whether to keep the record it allocated. An empty object
// counts as absent and gives false, while an object with only unknown keys gives true and leaves
// the parameters zero.
bool JsonToPhotoFieldParams(const Value& value, TPhotoFieldParams& params) {
  if (!IsFilledObject(value)) return false;
  params = TPhotoFieldParams{};
  ReadI32(value, "corner_type", params.corner_type);
  ReadI32(value, "searching_range_X", params.searching_range_X);
  ReadI32(value, "searching_range_Y", params.searching_range_Y);
  ReadI32(value, "closeX", params.closeX);
  ReadI32(value, "closeY", params.closeY);
  ReadI32(value, "light_param", params.light_param);
  return true;
}

void JsonToAlphabets(const Value& field, TAlphabets& alphabets) {
  const Value& parts = Member(field, "m_Alphabet");
  if (!parts.IsArray()) return;
  // Counts the parts used, not the elements seen, so skipped elements leave no gap. From [{},
  // {"apName": 5}, 7, {"apName": 6}] the 5 goes to Parts[0] and the 6 to Parts[1].
  size_t filled = 0;
  for (const Value& element : parts.GetArray()) {
    // Parts has four entries; this stop must come before the index is used below.
    if (filled == 4) break;
    if (!IsFilledObject(element)) continue;
    TAlphabet_Part& part = alphabets.Parts[filled++];
    ReadU32(element, "apName", part.apName);
    const Value& values = Member(element, "apValues");
    // The text is touched only for a non-empty string. For a missing, empty or non-text member the
    // part keeps the characters it had, although its slot is still used up.
    if (values.IsString() && values.GetStringLength() != 0) ReadFixedText(element, "apValues", part.apValues);
  }
}

Value DocFieldDescToJson(const TDocFieldDesc& field, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "m_type", field.m_type, allocator);
  AddU32(object, "wFieldType", field.wFieldType, allocator);
  AddU32(object, "wLCID", field.wLCID, allocator);
  AddText(object, "m_pName", FixedText(field.m_pName), allocator);
  AddU32(object, "m_lightType", field.m_lightType, allocator);
  object.AddMember(Key("m_RelRegion"), RectFToJson(field.m_RelRegion, allocator), allocator);
  object.AddMember(Key("m_Region"), RectToJson(field.m_Region, allocator), allocator);
  object.AddMember(Key("m_Font"), FieldFontToJson(field.m_Font, allocator), allocator);
  AddText(object, "m_Mask", FixedText(field.m_Mask), allocator);
  Value alphabet(rapidjson::kArrayType);
  // Every part gets an entry, unused ones included, so an entry's position in the JSON array
  // equals its index in Parts.
  for (const TAlphabet_Part& part : field.m_Alphabet.Parts) {
    Value entry(rapidjson::kObjectType);
    AddU32(entry, "apName", part.apName, allocator);
    AddText(entry, "apValues", FixedText(part.apValues), allocator);
    // PushBack moves the entry into the array and leaves it null, so a new object is built on each
    // turn.
    alphabet.PushBack(entry, allocator);
  }
  object.AddMember(Key("m_Alphabet"), alphabet, allocator);
  object.AddMember(Key("m_ProcParams"), FieldPreprocParamsToJson(field.m_ProcParams, allocator), allocator);
  Value vocabularies(rapidjson::kObjectType);
  AddU32(vocabularies, "m_VocCount", field.m_VocCount, allocator);
  // The length passed is the full 16 of the array, whatever m_VocCount says, so unused slots are
  // written too.
  vocabularies.AddMember(Key("m_VocIDList"), WriteUInt32ArrayJson(field.m_VocIDList, 16, allocator), allocator);
  object.AddMember(Key("m_VocList"), vocabularies, allocator);
  AddI32(object, "InComparison", field.InComparison, allocator);
  AddU32(object, "postProcessing", field.postProcessing, allocator);
  AddU32(object, "status", field.status, allocator);
  const TPhotoFieldParams* photo = field.m_ParamsFieldPhoto;
  // The photo parameters are optional: for a null pointer the member is left out altogether, and
  // JsonToDocFieldDesc turns a missing member back into a null pointer.
  if (photo != nullptr) object.AddMember(Key("m_ParamsFieldPhoto"), PhotoFieldParamsToJson(*photo, allocator), allocator);
  AddI32(object, "docID", field.docID, allocator);
  return object;
}

void JsonToDocFieldDesc(const Value& value, TDocFieldDesc& field) {
  if (!IsFilledObject(value)) return;
  // This clears m_ParamsFieldPhoto without freeing it, so the description must not own photo
  // parameters on entry. JsonToDocInfo meets this by reading into a newly allocated array. The
  // clearing also supplies the zeros for members that are missing below.
  std::memset(&field, 0, sizeof field);
  ReadU32(value, "m_type", field.m_type);
  ReadU16(value, "wFieldType", field.wFieldType);
  ReadU16(value, "wLCID", field.wLCID);
  ReadFixedText(value, "m_pName", field.m_pName);
  ReadU32(value, "m_lightType", field.m_lightType);
  const Value& relative = Member(value, "m_RelRegion");
  // The region is read in place because its members are floats, while ReadRect fills integer
  // rectangles. A region with some sides missing keeps zero for those.
  if (IsFilledObject(relative)) {
    ReadF32(relative, "bottom", field.m_RelRegion.bottom);
    ReadF32(relative, "left", field.m_RelRegion.left);
    ReadF32(relative, "right", field.m_RelRegion.right);
    ReadF32(relative, "top", field.m_RelRegion.top);
  }
  ReadRect(Member(value, "m_Region"), field.m_Region);
  JsonToFieldFont(Member(value, "m_Font"), field.m_Font);
  ReadFixedText(value, "m_Mask", field.m_Mask);
  // The whole description is passed, not its member, because JsonToAlphabets looks up "m_Alphabet"
  // itself.
  JsonToAlphabets(value, field.m_Alphabet);
  JsonToFieldPreprocParams(Member(value, "m_ProcParams"), field.m_ProcParams);
  const Value& vocabularies = Member(value, "m_VocList");
  if (IsFilledObject(vocabularies)) {
    field.m_VocCount = 0;
    std::memset(field.m_VocIDList, 0, sizeof field.m_VocIDList);
    ReadU32(vocabularies, "m_VocCount", field.m_VocCount);
    uint32_t* ids = nullptr;
    ReadUInt32ArrayMember(vocabularies, "m_VocIDList", ids);
    // The JSON list may have any length, so both bounds are needed. Of 20 ids the first 16 are
    // kept; with 3 ids the other 13 slots stay zero.
    for (size_t i = 0; i < results::ArrayCount(ids) && i < 16; ++i) field.m_VocIDList[i] = ids[i];
    // The ids have been copied into the fixed array, so the temporary one is released here and the
    // description keeps no pointer to it.
    results::DeleteArray(ids);
  }
  ReadI32(value, "InComparison", field.InComparison);
  ReadU16(value, "postProcessing", field.postProcessing);
  ReadU16(value, "status", field.status);
  // Allocated before it is known whether the JSON has photo parameters. If the reader takes them,
  // ownership passes to the description; otherwise the record is deleted and the pointer stays
  // null from the clearing above.
  auto* photo = new TPhotoFieldParams{};
  if (JsonToPhotoFieldParams(Member(value, "m_ParamsFieldPhoto"), *photo)) {
    field.m_ParamsFieldPhoto = photo;
  } else {
    delete photo;
  }
  ReadI32(value, "docID", field.docID);
}

Value DocInfoToJson(const TDocInfo& info, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddText(object, "m_pDocName", FixedText(info.m_pDocName), allocator);
  AddI32(object, "m_DocID", info.m_DocID, allocator);
  AddText(object, "m_DocTxtID", FixedText(info.m_DocTxtID), allocator);
  AddI32(object, "m_DocFormat", info.m_DocFormat, allocator);
  // Written so that the description read back keeps its type.
  AddI32(object, "m_DocType", info.m_DocType, allocator);
  AddI32(object, "m_NeccessaryLights", info.m_NeccessaryLights, allocator);
  AddI32(object, "m_RFID_Presence", info.m_RFID_Presence, allocator);
  AddI32(object, "m_CheckAuthenticity", info.m_CheckAuthenticity, allocator);
  AddI32(object, "m_UVExp", info.m_UVExp, allocator);
  AddI32(object, "m_AuthLights", info.m_AuthLights, allocator);
  AddU32(object, "m_Reserved2", info.m_Reserved2, allocator);
  AddI32(object, "m_nFields", info.m_nFields, allocator);
  Value fields(rapidjson::kArrayType);
  const TDocFieldDesc* entries = info.m_pFields;
  // The null test stands in the loop condition, so a record without a field array still gets an
  // empty "m_pFields". A zero or negative count ends the loop at once as well.
  for (int32_t i = 0; entries != nullptr && i < info.m_nFields; ++i)
    fields.PushBack(DocFieldDescToJson(entries[i], allocator), allocator);
  object.AddMember(Key("m_pFields"), fields, allocator);
  return object;
}

void JsonToDocInfo(const Value& value, TDocInfo& info) {
  if (!IsFilledObject(value)) return;
  // Must run before the memset, which would wipe the pointer to the old fields and lose them. The
  // record therefore has to be initialised on entry: its field pointer is either null or an array
  // it owns.
  FreeDocInfoFields(info);
  std::memset(&info, 0, sizeof info);
  ReadFixedText(value, "m_pDocName", info.m_pDocName);
  ReadFixedText(value, "m_DocTxtID", info.m_DocTxtID);
  ReadI32(value, "m_DocID", info.m_DocID);
  ReadI32(value, "m_DocFormat", info.m_DocFormat);
  ReadI32(value, "m_DocType", info.m_DocType);
  ReadI32(value, "m_NeccessaryLights", info.m_NeccessaryLights);
  ReadI32(value, "m_RFID_Presence", info.m_RFID_Presence);
  ReadI32(value, "m_CheckAuthenticity", info.m_CheckAuthenticity);
  ReadI32(value, "m_UVExp", info.m_UVExp);
  ReadI32(value, "m_AuthLights", info.m_AuthLights);
  ReadI32(value, "m_nFields", info.m_nFields);
  ReadU32(value, "m_Reserved2", info.m_Reserved2);
  const Value& fields = Member(value, "m_pFields");
  if (fields.IsArray() && !fields.Empty()) {
    TDocFieldDesc* entries = results::NewArray<TDocFieldDesc>(fields.Size());
    // Elements keep their index. One that is not a non-empty object is not skipped: its entry
    // stays as NewArray made it, and the following descriptions do not move up.
    for (rapidjson::SizeType i = 0; i < fields.Size(); ++i) JsonToDocFieldDesc(fields[i], entries[i]);
    info.m_pFields = entries;
  }
  // The writer walks m_nFields descriptions of the array.
  const size_t held = results::ArrayCount(info.m_pFields);
  // The sign is tested first because a negative count cast to size_t would become huge and be
  // replaced by the array length. With 3 descriptions held, a count of 10 becomes 3, while 2 stays
  // 2 and the writer then emits only the first two.
  if (info.m_nFields > 0 && static_cast<size_t>(info.m_nFields) > held) info.m_nFields = static_cast<int32_t>(held);
}

namespace {

// Gives JsonToDocInfo, which returns nothing, the bool result that a payload row's reader has. It
// reports success even when the value was not readable and the record was left as it was.
bool ReadDocInfo(const Value& value, TDocInfo& info) {
  JsonToDocInfo(value, info);
  return true;
}

}  // namespace

void RegisterDocInfoJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TDocInfo, DocInfoToJson, ReadDocInfo>(81, "TDocInfo", {"DocInfo"}));
}
