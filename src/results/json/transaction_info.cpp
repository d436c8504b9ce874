// The "TransactionInfo" description.
#include "results/json/transaction_info.h"

#include <atomic>

#include "common/system/Environment.h"
#include "common/system/SystemInfo.h"
#include "results/json/documents_database_info.h"
#include "results/text_values.h"

namespace {

constexpr char kVersion[] = "8.4.0";

Json::Value Describe(const std::string& systemInfo) {
  Json::Value info(Json::objectValue);
  info["DateTime"] = utcTimestampText();
  if (!SystemInfoReturnAllowed()) return info;
  // Only these identify the machine and its user; nothing else personal is
  // added.
  std::string computer = GetComputerNameUtf8();
  if (!computer.empty()) info["ComputerName"] = computer;
  std::string user = GetUserNameUtf8();
  if (!user.empty()) info["UserName"] = user;
  info["SystemInfo"] = systemInfo.empty() ? GetOsVersionString() : systemInfo;
  info["Version"] = kVersion;
  Json::Value database;
  readDocumentsDatabaseInfo({{"id", "ID"},
                             {"version", "Version"},
                             {"description", "Description"},
                             {"export_date", "ExportDate"}},
                            database);
  if (!database.isNull()) info["DocumentsDatabase"] = database;
  return info;
}

}  // namespace

namespace {
std::atomic<int> systemInfoOverride{-1};
}  // namespace

void SetSystemInfoReturnOverride(int value) { systemInfoOverride = value < 0 ? -1 : value != 0 ? 1 : 0; }

int SystemInfoReturnSetting() {
  const int value = systemInfoOverride.load();
  if (value >= 0) return value;
  std::optional<std::u16string> text = GetEnvironmentString("TAVRIN_RETURN_SYSTEMINFO");
  if (!text) return -1;
  return isTrueValue(*text) ? 1 : 0;
}

bool SystemInfoReturnAllowed() { return SystemInfoReturnSetting() != 0; }

Json::Value BuildTransactionInfo(const std::string& systemInfo) {
  Json::Value root(Json::objectValue);
  root["TransactionInfo"] = Describe(systemInfo);
  return root;
}

Json::Value BuildTransactionInfoWithId(const uint8_t id[16], const std::string& tag,
                                       const std::string& systemInfo,
                                       const std::string& sessionLogFolder) {
  Json::Value root(Json::objectValue);
  Json::Value info = Describe(systemInfo);
  info["TransactionID"] = guidToString(id);
  if (!tag.empty()) info["Tag"] = tag;
  if (!sessionLogFolder.empty()) info["sessionLogFolder"] = sessionLogFolder;
  root["TransactionInfo"] = info;
  return root;
}
