// The per-country overview of the passive-authentication store, with the
// country codes and names of the iso-codes tables.
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/pki/pa_store_internal.h"
#include "RFIDSDKLib/rfid_log.h"

using namespace pastore;

namespace countriesUtils_lib {

namespace {

struct CountryTables {
  std::map<std::string, std::string> alpha2to3;
  std::map<std::string, std::string> names;  // by two- and three-letter code
};

const CountryTables& Tables() {
  static const CountryTables tables = [] {
    CountryTables t;
    std::ifstream in("/usr/share/iso-codes/json/iso_3166-1.json");
    if (!in) return t;
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (!doc.is_object() || !doc.contains("3166-1")) return t;
    for (const auto& c : doc["3166-1"]) {
      const std::string a2 = c.value("alpha_2", ""), a3 = c.value("alpha_3", ""), name = c.value("name", "");
      if (!a2.empty() && !a3.empty()) t.alpha2to3[a2] = a3;
      if (!a2.empty()) t.names[a2] = name;
      if (!a3.empty()) t.names[a3] = name;
    }
    return t;
  }();
  return tables;
}

}  // namespace

std::string ConvertCountryCode2to3(const std::string& code) {
  const auto& t = Tables().alpha2to3;
  const auto it = t.find(ToUpper(code));
  return it != t.end() ? it->second : std::string();
}

std::string GetCountryName(const std::string& code) {
  const auto& t = Tables().names;
  const auto it = t.find(ToUpper(code));
  return it != t.end() ? it->second : std::string();
}

}  // namespace countriesUtils_lib

void TPACertificateStore::LogIssuerCountries() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string in = RFIDLog_IndentText();
  RFIDLog_Printf(0, nullptr, 0, "Countries list from loaded certificates:");
  if (issuerStats_.empty()) {
    RFIDLog_Printf(0, nullptr, 0, "Empty!");
    return;
  }
  for (const auto& [country, records] : issuerStats_) {
    const std::string code = Narrow(country);
    const std::string code3 = countriesUtils_lib::ConvertCountryCode2to3(code);
    std::string line = code + " " + code3 + " " + countriesUtils_lib::GetCountryName(code3) +
                       ": count: " + std::to_string(records.size()) + "; [id-deviceSerialNumbers | last5_sha1]: [";
    std::set<std::pair<std::u16string, std::string>> pairs;
    for (const IssuerRecord& r : records)
      if (!r.uniqueNumber.empty()) pairs.insert({r.uniqueNumber, r.last5Sha1});
    for (const auto& [number, digest] : pairs) line += Narrow(number) + " | " + digest + ", ";
    line += "]";
    RFIDLog_Printf(0, nullptr, 0, "%s     %s\t", in.c_str(), line.c_str());
  }
}
