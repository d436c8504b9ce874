// JSON form of authenticity check lists (result types 20, 34 and 39,
// "AuthenticityCheckList"): the list, its checks and the five element
// records, chosen by check type (AuthenticityElementKindOf).
//
// The first 32 bits of every element travel three times: as a whole (signed
// for the general element, unsigned for the others, under the record's own
// key) and as the halves "ElementResult" and "ElementDiagnose", which win
// when read.
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/authenticity_records.h"

// "List" holds the non-null checks among the first Count entries.
rapidjson::Value AuthenticityCheckListToJson(const TAuthenticityCheckList& list, JsonAllocator& allocator);
// Reads a zero-filled list: the pointer array holds Count entries (a count
// far beyond the JSON array is cut, see ListAllocationCount; a negative or
// arrayless one becomes 0), each of the first a new check read from its
// element.
bool JsonToAuthenticityCheckList(const rapidjson::Value& value, TAuthenticityCheckList& list);

// Each element object ends with the check's "Type".
rapidjson::Value AuthenticityCheckResultToJson(const TAuthenticityCheckResult& check, JsonAllocator& allocator);
// Fills a zero-filled check: an array of Count element pointers (cut like
// the list's), the first of them read as the element record of the check's
// type. True when the elements were read; false for a type without element
// record or a "List" that is no array (the pointers stay null), and, with no
// change, for a value that is not a non-empty object.
bool JsonToAuthenticityCheckResult(const rapidjson::Value& value, TAuthenticityCheckResult& check);

rapidjson::Value AuthenticityElementToJson(const TAuthenticityElement& element, JsonAllocator& allocator);
bool JsonToAuthenticityElement(const rapidjson::Value& value, TAuthenticityElement& element);
rapidjson::Value AuthenticityImageElementToJson(const TAuthenticityImageElement& element, JsonAllocator& allocator);
bool JsonToAuthenticityImageElement(const rapidjson::Value& value, TAuthenticityImageElement& element);
// The light value and dispersion of the background check share RectCount
// and ExpectedCount with the fibre count and the expected count.
rapidjson::Value AuthenticityFibersElementToJson(const TAuthenticityFibersElement& element, JsonAllocator& allocator);
bool JsonToAuthenticityFibersElement(const rapidjson::Value& value, TAuthenticityFibersElement& element);
rapidjson::Value AuthenticityPhotoIdentElementToJson(const TAuthenticityPhotoIdentElement& element,
                                                     JsonAllocator& allocator);
bool JsonToAuthenticityPhotoIdentElement(const rapidjson::Value& value, TAuthenticityPhotoIdentElement& element);
rapidjson::Value AuthenticityOCRSecurityTextElementToJson(const TAuthenticityOCRSecurityTextElement& element,
                                                          JsonAllocator& allocator);
// Zeroes the record first; a text of 256 bytes or more is read as empty.
bool JsonToAuthenticityOCRSecurityTextElement(const rapidjson::Value& value,
                                              TAuthenticityOCRSecurityTextElement& element);
