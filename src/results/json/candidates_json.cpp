// Candidates, ICAO data and document lists in JSON.
#include "results/json/candidates_json.h"

#include "dochelpers/image_json.h"
#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/raw_image.h"
#include "results/record_memory.h"

using namespace results::json;

Value ZelmIdListToJson(const TZelmIDList& list, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "dType", list.dType, allocator);
  AddU32(object, "dFormat", list.dFormat, allocator);
  AddBool(object, "dMRZ", list.dMRZ != 0, allocator);
  AddBool(object, "isDeprecated", list.isDeprecated != 0, allocator);
  AddTextIfSet(object, "dDescription", list.dDescription, allocator);
  AddTextIfSet(object, "dYear", list.dYear, allocator);
  AddTextIfSet(object, "dCountryName", list.dCountryName, allocator);
  AddTextIfSet(object, "dStateCode", list.dStateCode, allocator);
  AddTextIfSet(object, "dStateName", list.dStateName, allocator);
  std::string_view code = std::string_view(list.ICAOCode, strnlen(list.ICAOCode, 3));
  if (!code.empty()) AddText(object, "ICAOCode", code, allocator);
  if (list.List != nullptr) {
    AddU32(object, "Count", list.Count, allocator);
    Value ids(rapidjson::kArrayType);
    for (uint32_t i = 0; i < list.Count; ++i) ids.PushBack(Value(list.List[i]), allocator);
    object.AddMember(Key("List"), ids, allocator);
  }
  return object;
}

bool ReadZelmIdList(const Value& value, TZelmIDList& list) {
  if (!IsFilledObject(value)) return false;
  list = TZelmIDList{};
  ReadFixedText(value, "ICAOCode", list.ICAOCode);
  ReadU32(value, "Count", list.Count);
  const Value& ids = Member(value, "List");
  if (ids.IsArray()) {
    list.List = results::NewArray<uint32_t>(ids.Size());
    for (rapidjson::SizeType i = 0; i < ids.Size(); ++i) list.List[i] = ids[i].IsUint() ? ids[i].GetUint() : 0;
  }
  // Consumers read Count identifiers from List.
  if (list.Count > results::ArrayCount(list.List)) list.Count = static_cast<uint32_t>(results::ArrayCount(list.List));
  ReadU32(value, "dType", list.dType);
  ReadU32(value, "dFormat", list.dFormat);
  ReadBool8(value, "dMRZ", list.dMRZ);
  ReadBool8(value, "isDeprecated", list.isDeprecated);
  list.dDescription = ReadText(value, "dDescription");
  list.dYear = ReadText(value, "dYear");
  list.dCountryName = ReadText(value, "dCountryName");
  list.dStateCode = ReadText(value, "dStateCode");
  list.dStateName = ReadText(value, "dStateName");
  return true;
}

Value OneCandidateToJson(const TOneCandidate& candidate, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddTextIfSet(object, "DocumentName", candidate.DocumentName, allocator);
  AddI32(object, "ID", candidate.ID, allocator);
  AddDouble(object, "P", candidate.P, allocator);
  AddU32(object, "Rotated180", candidate.Rotated180, allocator);
  AddU32(object, "RotationAngle", candidate.RotationAngle, allocator);
  AddU32(object, "NecessaryLights", candidate.NecessaryLights, allocator);
  if (candidate.preview != nullptr)
    object.AddMember(Key("preview"), EncodeImageToJson(*candidate.preview, allocator), allocator);
  AddU32(object, "RFID_Presence", candidate.RFID_Presence, allocator);
  AddU32(object, "CheckAuthenticity", candidate.CheckAuthenticity, allocator);
  AddU32(object, "UVExp", candidate.UVExp, allocator);
  AddU32(object, "OVIExp", candidate.OVIExp, allocator);
  AddU32(object, "AuthenticityNecessaryLights", candidate.AuthenticityNecessaryLights, allocator);
  if (candidate.ZelmIDList != nullptr)
    object.AddMember(Key("ZelmIDList"), ZelmIdListToJson(*candidate.ZelmIDList, allocator), allocator);
  return object;
}

bool ReadOneCandidate(const Value& value, TOneCandidate& candidate) {
  if (!IsFilledObject(value)) return false;
  candidate = TOneCandidate{};
  candidate.DocumentName = ReadText(value, "DocumentName");
  ReadI32(value, "ID", candidate.ID);
  candidate.P = ReadF64(value, "P", candidate.P);
  ReadU16(value, "Rotated180", candidate.Rotated180);
  ReadU16(value, "RotationAngle", candidate.RotationAngle);
  ReadU32(value, "NecessaryLights", candidate.NecessaryLights);
  const Value& preview = Member(value, "preview");
  if (IsFilledObject(preview)) {
    candidate.preview = new TRawImageContainer{nullptr, nullptr};
    if (!readRawImageJson(preview, *candidate.preview))
      decodeImageMember(Member(preview, "image"), *candidate.preview, nullptr);
  }
  ReadU32(value, "RFID_Presence", candidate.RFID_Presence);
  ReadU32(value, "CheckAuthenticity", candidate.CheckAuthenticity);
  ReadU16(value, "UVExp", candidate.UVExp);
  ReadU16(value, "OVIExp", candidate.OVIExp);
  ReadU32(value, "AuthenticityNecessaryLights", candidate.AuthenticityNecessaryLights);
  const Value& icao = Member(value, "ZelmIDList");
  if (!icao.IsNull()) {
    candidate.ZelmIDList = new TZelmIDList{};
    ReadZelmIdList(icao, *candidate.ZelmIDList);
  }
  return true;
}

Value CandidatesListToJson(const TCandidatesList& list, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "RecResult", list.RecResult, allocator);
  AddU32(object, "Count", list.Count, allocator);
  Value candidates(rapidjson::kArrayType);
  for (uint32_t i = 0; list.Candidates != nullptr && i < list.Count; ++i)
    candidates.PushBack(OneCandidateToJson(list.Candidates[i], allocator), allocator);
  object.AddMember(Key("Candidates"), candidates, allocator);
  return object;
}

bool ReadCandidatesList(const Value& value, TCandidatesList& list) {
  if (!IsFilledObject(value)) return false;
  ReadU32(value, "RecResult", list.RecResult);
  ReadU32(value, "Count", list.Count);
  const Value& candidates = Member(value, "Candidates");
  list.Candidates = nullptr;
  if (!candidates.IsArray()) {
    // No candidates to hold: a count kept beside a null array would send
    // consumers past it.
    list.Count = 0;
    return true;
  }
  uint32_t count = ListAllocationCount(list.Count, candidates.Size());
  list.Candidates = results::NewArray<TOneCandidate>(count);
  for (rapidjson::SizeType i = 0; i < candidates.Size() && i < count; ++i)
    ReadOneCandidate(candidates[i], list.Candidates[i]);
  list.Count = count;
  return true;
}

Value DocInfoEntryToJson(const TDocInfoEntry& entry, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddText(object, "DocName", FixedText(entry.DocName), allocator);
  AddU32(object, "DocID", entry.DocID, allocator);
  AddText(object, "DocTxtID", FixedText(entry.DocTxtID), allocator);
  AddU32(object, "DocFormat", entry.DocFormat, allocator);
  AddU32(object, "NecessaryLights", entry.NecessaryLights, allocator);
  AddU32(object, "nFields", entry.nFields, allocator);
  AddU32(object, "RFID_Presence", entry.RFID_Presence, allocator);
  AddU32(object, "reserved1", entry.reserved1, allocator);
  AddU32(object, "reserved2", entry.reserved2, allocator);
  AddU32(object, "reserved3", entry.reserved3, allocator);
  return object;
}

bool ReadDocInfoEntry(const Value& value, TDocInfoEntry& entry) {
  if (!IsFilledObject(value)) return false;
  ReadFixedText(value, "DocName", entry.DocName);
  ReadU32(value, "DocID", entry.DocID);
  ReadFixedText(value, "DocTxtID", entry.DocTxtID);
  ReadU32(value, "DocFormat", entry.DocFormat);
  ReadU32(value, "NecessaryLights", entry.NecessaryLights);
  ReadU32(value, "nFields", entry.nFields);
  ReadU32(value, "RFID_Presence", entry.RFID_Presence);
  ReadU32(value, "reserved1", entry.reserved1);
  ReadU32(value, "reserved2", entry.reserved2);
  ReadU32(value, "reserved3", entry.reserved3);
  return true;
}

Value ListDocsInfoToJson(const TListDocsInfo& list, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "Count", list.Count, allocator);
  Value docs(rapidjson::kArrayType);
  for (uint32_t i = 0; list.ArrayOfDocs != nullptr && i < list.Count; ++i)
    docs.PushBack(DocInfoEntryToJson(list.ArrayOfDocs[i], allocator), allocator);
  object.AddMember(Key("ArrayOfDocs"), docs, allocator);
  return object;
}

bool JsonToListDocsInfo(const Value& value, TListDocsInfo& list) {
  if (!IsFilledObject(value)) return false;
  ReadU32(value, "Count", list.Count);
  const Value& docs = Member(value, "ArrayOfDocs");
  list.ArrayOfDocs = nullptr;
  if (!docs.IsArray()) {
    list.Count = 0;
    return true;
  }
  uint32_t count = ListAllocationCount(list.Count, docs.Size());
  list.ArrayOfDocs = results::NewArray<TDocInfoEntry>(count);
  for (rapidjson::SizeType i = 0; i < docs.Size() && i < count; ++i) ReadDocInfoEntry(docs[i], list.ArrayOfDocs[i]);
  list.Count = count;
  return true;
}

namespace {

// The internal candidate list: buf_length bytes of whole candidate records.
void WriteDocsList(const TResultContainer& container, const JsonPayloadRow& row, Value& object,
                   JsonAllocator& allocator) {
  const uint32_t count = container.buf_length / sizeof(TOneCandidate);
  if (count == 0) return;
  const auto* candidates = reinterpret_cast<const TOneCandidate*>(container.buffer);
  Value list(rapidjson::kArrayType);
  for (uint32_t i = 0; i < count; ++i) list.PushBack(OneCandidateToJson(candidates[i], allocator), allocator);
  object.AddMember(Key(row.writeKey), list, allocator);
}

bool ReadDocsList(const Value& object, const JsonPayloadRow& row, TResultContainer& container,
                  common::container::RclHolder*) {
  container.buffer = nullptr;
  container.buf_length = 0;
  const Value* list = row.FindReadMember(object);
  if (list == nullptr || !list->IsArray() || list->Empty() ||
      list->Size() > UINT32_MAX / sizeof(TOneCandidate))
    return true;
  TOneCandidate* candidates = results::NewArray<TOneCandidate>(list->Size());
  for (rapidjson::SizeType i = 0; i < list->Size(); ++i) ReadOneCandidate((*list)[i], candidates[i]);
  container.buffer = reinterpret_cast<uint8_t*>(candidates);
  container.buf_length = static_cast<uint32_t>(list->Size() * sizeof(TOneCandidate));
  return true;
}

}  // namespace

void RegisterCandidatesJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TCandidatesList, CandidatesListToJson, ReadCandidatesList>(8, "CandidatesList"));
  table.Add(RecordPayloadRow<TOneCandidate, OneCandidateToJson, ReadOneCandidate>(9, "OneCandidate"));
  table.Add(RecordPayloadRow<TListDocsInfo, ListDocsInfoToJson, JsonToListDocsInfo>(10, "ListDocsInfo"));
  JsonPayloadRow docs;
  docs.resultType = 89;
  docs.writeKey = "DocsList";
  docs.write = &WriteDocsList;
  docs.read = &ReadDocsList;
  table.Add(docs);
}
