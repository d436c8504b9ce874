// Processing parameters of a request, read from its "processParam" JSON.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <json/value.h>

// The measurement system of a locale as the host platform reports it: 1 for
// the U.S. system, 0 for the metric one, -1 when the locale is unavailable.
// An empty name is the user's locale (LC_MEASUREMENT of the environment).
int32_t LocaleMeasurementSystem(const std::string& localeName = std::string());

struct ProcessParams {
  // Output date mask of the lexical analysis ("dateFormat"); empty when
  // absent, then the user's short date format applies.
  std::string dateFormat;
  // 1 U.S. units, 0 metric ("measureSystem"; default: the user locale's).
  int32_t measureSystem = 0;
  // Analysis switches of the lexical analysis ("lexAnalysisDepth").
  int32_t lexAnalysisDepth = 0;
  // Months by which an MRZ expiry date is moved before it is compared with
  // today ("shiftExpiryDate"; 0 when absent).
  int32_t shiftExpiryDate = 0;
  // 0 none, 1 upper, 2 lower, 3 title case of result values ("convertCase").
  int32_t convertCase = 0;
  int32_t minimalHolderAge = 0;
  bool splitNames = false;
  bool generateNumericCodes = false;
  bool selectLongestNames = true;
  bool strictDLCategoryExpiry = true;
  bool generateAlpha2Codes = false;
  // Database folder ("dbPath", UTF-8) and the JSON text of a per-request
  // stop list ("extendedStopList"); both empty when absent.
  std::string dbPath;
  std::string extendedStopList;
  // Boolean options named in the request, by name; a flag the request does
  // not name is absent ("returnTransliteratedFields",
  // "generateRussianDataSpecificLcid").
  std::map<std::string, bool> flags;

  ProcessParams();
  // The flag's value, or `absent` when the request did not name it.
  bool flag(const std::string& name, bool absent) const;

  // Reads the members from a "processParam" object; a value of another kind
  // leaves the member at its default.
  static ProcessParams fromJson(const Json::Value& processParam);
  // The same from a JSON text; defaults for an unreadable text.
  static ProcessParams fromText(const std::string& text);
};
