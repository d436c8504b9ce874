// The per-country overview of the passive-authentication store.
#include <set>
#include <utility>

#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/pki/pa_store_internal.h"
#include "RFIDSDKLib/rfid_log.h"
#include "face/CountriesUtils.h"

using namespace pastore;


void TPACertificateStore::LogIssuerCountries() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string in = RFIDLog_IndentText();
  if (banner) banner();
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
