// The base of every payload parser: one subclass per payload format turns the
// decoded bytes of one barcode or magnetic stripe into text fields. The
// field table of the parser's name then decides which fields stay and which
// mask each gets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "results/records/visual_field_records.h"

namespace codeconvertor {

// Results of parseData.
inline constexpr int32_t kParseDataFailed = 51532;
inline constexpr int32_t kSetMaskFailed = 51531;

// One row of a parser's field table.
struct FieldTableEntry {
  int32_t fieldType = 0;   // compared with the low 16 bits of a field's type
  int32_t keep = 1;        // 0: fields of this type are removed
  int32_t repeatMask = 0;  // non-zero: first mask character once per value character
  std::string mask;
};

// The field table of one parser name.
struct FieldTable {
  std::string name;
  std::vector<FieldTableEntry> entries;

  // The first entry of that type, or null.
  const FieldTableEntry* find(int32_t fieldType) const;
};

class CCountry {
 public:
  CCountry() = default;
  virtual ~CCountry() = default;
  CCountry(const CCountry&) = delete;
  CCountry& operator=(const CCountry&) = delete;

  // The parser's identity: selects its field table and is logged.
  virtual std::string_view name() const = 0;
  // 0 when the payload is in this parser's format; any payload is accepted.
  virtual int check(const std::string& payload);
  // Clears the signature members; parsers with a signature fill them.
  virtual void reset(const std::string& payload);
  // Appends the payload's fields; 0 on success.
  virtual int parse(const std::string& payload, TDocVisualExtendedInfo& fields) = 0;

  // parse, then applyFieldMasks: 0, kParseDataFailed or kSetMaskFailed.
  int parseData(const std::string& payload, TDocVisualExtendedInfo& fields, const FieldTable& table);
  // Removes fields without text and those the table drops; gives the others
  // the table's mask unless the parser set one. Always 0.
  static int applyFieldMasks(TDocVisualExtendedInfo& fields, const FieldTable& table);

  // --- Shared extraction services over descriptor tables.
  struct FixedField {
    int32_t fieldType;
    int32_t lcid;
    uint64_t start;
    uint64_t length;  // 0: to the end of the payload
    int32_t flags;
  };
  struct LabeledField {
    std::string label;       // for JSON tables: the "|" path
    std::string terminator;  // empty: to the end of the payload
    int32_t fieldType;
    int32_t lcid;
    int32_t flags;
  };
  // Appends the row of the text from start up to end (end excluded). A
  // missing position (npos) or an empty text adds no row: a row of length 0
  // would read to the payload's end.
  static void AddSpan(std::vector<FixedField>& rows, int32_t fieldType, uint64_t start, uint64_t end,
                      int32_t lcid = 0, int32_t flags = 0);
  // Appends one field per descriptor whose bytes lie inside the payload.
  static int ParseFixedFields(const std::string& payload, const std::vector<FixedField>& table,
                              TDocVisualExtendedInfo& fields);
  // The value after each label up to its terminator. -1 for an empty payload
  // or table, else 0.
  static int ParseLabeledFields(const std::string& payload, const std::vector<LabeledField>& table,
                                TDocVisualExtendedInfo& fields, bool searchFromStart, bool skipPresent);

  // Signature of the payload, filled by reset in parsers that carry one.
  std::string signatureAlgorithm;  // "ES256", "ES384" or "ES512"
  std::string signature;           // ECDSA signatures DER-encoded
  std::vector<uint8_t> signerCertificate;  // DER, or a raw public key
  std::string signedData;
  // Output date format wanted by the caller; empty keeps the payload's text.
  std::string dateFormat;
  // Why the last parse refused the payload, as a short sentence, from the
  // parsers that say it; empty otherwise.
  std::string parseError;
};

}  // namespace codeconvertor
