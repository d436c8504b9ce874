// The values of each field type as read from each source, gathered by the
// lexical analysis before it compares them, and their conversion into the
// verified-field list it hands over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/records/verified_field_records.h"

// One field type with its four values; owns its texts, deep-copied with it.
class FieldSourceValues {
 public:
  explicit FieldSourceValues(uint32_t fieldType = 0);
  FieldSourceValues(const FieldSourceValues& other);
  FieldSourceValues& operator=(const FieldSourceValues& other);
  ~FieldSourceValues();

  // Stores a copy of the bytes as the value of the source of `resultType`
  // (3 MRZ, 17 visual, 18 barcode, 102 chip; others are ignored); 1 for
  // length 0, else 0.
  int32_t SetValue(uint32_t resultType, const void* bytes, size_t length);
  // The value of that source; empty when it has none or the type is not one
  // of the four.
  std::string GetValue(uint32_t resultType) const;

  TVerifiedFieldMap map{};
  // Source flags set and read by the lexical analysis, 1 when made.
  uint8_t sourceFlags[4] = {1, 1, 1, 1};
  uint8_t extraFlag = 0;
};

// Entries in insertion order.
class FieldSourceValuesList {
 public:
  // The entry of that field type, appended when missing; ft_Other (50, in
  // the low 16 bits) always gets a new entry.
  FieldSourceValues& FindOrAdd(uint32_t fieldType);
  // Fills `list` with deep copies of the entries; a non-empty date format
  // replaces pDateFormat. Returns 0.
  int32_t ToListVerifiedFields(TListVerifiedFields& list, const std::string& dateFormat) const;

  std::vector<FieldSourceValues>& Entries() { return entries_; }
  const std::vector<FieldSourceValues>& Entries() const { return entries_; }

 private:
  std::vector<FieldSourceValues> entries_;
};
