// MRZ format descriptions: formats with their line geometry and fields, read
// from the JSON text "mrz_formats.json".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mrz_error_corrector {

class IFieldCorrector;
class IChecksumCorrector;

struct MrzFieldKey {
  int16_t type = 0;
  int32_t lcid = 0;

  bool operator==(const MrzFieldKey& o) const { return type == o.type && lcid == o.lcid; }
  bool operator!=(const MrzFieldKey& o) const { return !(*this == o); }
  bool operator<(const MrzFieldKey& o) const { return type != o.type ? type < o.type : lcid < o.lcid; }
};

struct MrzFieldLocation {
  int64_t line = 0;  // 0-based
  int64_t pos = 0;   // 0-based
  int64_t len = 0;
};

enum MrzSize : int32_t { MrzSize_ID1 = 0, MrzSize_ID2 = 1, MrzSize_ID3 = 2, MrzSize_None = 3 };

// "ID-1", "ID-2", "ID-3"; std::invalid_argument "Invalid mrz size string"
// for any other text.
MrzSize parseMrzSize(const std::string& text);

inline constexpr const char* kUnsupportedFormat = "UNSUPPORTED FORMAT";

struct MrzFieldDescription {
  MrzFieldKey key;
  std::string mask;
  bool override = false;
  bool distinguish = false;
  bool parse = true;
  bool hasFixedValue = false;
  std::string fixedValue;
  bool removeFillersForChecksum = true;
  int32_t removeLastSymbolsForChecksum = 0;
  std::vector<MrzFieldLocation> locations;
  std::shared_ptr<IFieldCorrector> corrector;
  std::shared_ptr<IChecksumCorrector> checksumCorrector;

  // Sum of the lengths of the locations.
  int64_t length() const;
};

using DocumentCodes = std::map<std::string, std::set<std::string>>;

struct MrzFormatDescription {
  std::string formatName = kUnsupportedFormat;
  MrzSize formatSize = MrzSize_None;
  bool isStandard = false;
  bool mrzStringIcaoRfid = false;
  bool nameFirst = false;
  int64_t linesCount = 0;
  int64_t lineLength = 0;
  DocumentCodes documentCodes;
  std::vector<MrzFieldDescription> fields;
};

class CJsonMrzFormatDescriptionParser {
 public:
  // Replaces the list with the formats of the JSON text; an empty text
  // leaves the list as it is. Errors are thrown; the list then holds what
  // was parsed up to the failure.
  static void Parse(const std::string& text, std::vector<MrzFormatDescription>& list);
};

}  // namespace mrz_error_corrector
