// JSON form of document type candidates, their ICAO data and the list of
// document types the database knows.
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/candidate_records.h"

rapidjson::Value OneCandidateToJson(const TOneCandidate& candidate, JsonAllocator& allocator);
bool ReadOneCandidate(const rapidjson::Value& value, TOneCandidate& candidate);
rapidjson::Value CandidatesListToJson(const TCandidatesList& list, JsonAllocator& allocator);
bool ReadCandidatesList(const rapidjson::Value& value, TCandidatesList& list);
rapidjson::Value ZelmIdListToJson(const TZelmIDList& list, JsonAllocator& allocator);
// Count never exceeds the number of identifiers read into List.
bool ReadZelmIdList(const rapidjson::Value& value, TZelmIDList& list);
rapidjson::Value DocInfoEntryToJson(const TDocInfoEntry& entry, JsonAllocator& allocator);
bool ReadDocInfoEntry(const rapidjson::Value& value, TDocInfoEntry& entry);
rapidjson::Value ListDocsInfoToJson(const TListDocsInfo& list, JsonAllocator& allocator);
// The list as the container reader reads it: "Count" and "ArrayOfDocs".
bool JsonToListDocsInfo(const rapidjson::Value& value, TListDocsInfo& list);
