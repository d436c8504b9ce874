// The transaction description "TransactionInfo" that accompanies results
// sent to backends: time, machine and product data.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

// {"TransactionInfo": {...}} with "DateTime", "ComputerName", "SystemInfo"
// (the given text, or the operating-system version when it is empty),
// "UserName", "Version" and "DocumentsDatabase" when known. When the
// environment variable TAVRIN_RETURN_SYSTEMINFO is set to anything but a
// true value ("1", "on", "true"), only "DateTime" is kept.
Json::Value BuildTransactionInfo(const std::string& systemInfo);

// As BuildTransactionInfo, with "TransactionID" (GUID text of `id`), "Tag"
// and "sessionLogFolder" when not empty; these are kept in every case.
Json::Value BuildTransactionInfoWithId(const uint8_t id[16], const std::string& tag,
                                       const std::string& systemInfo,
                                       const std::string& sessionLogFolder);

// Whether the system data (machine, user, system version) may be returned:
// the process-wide setting when one was made, else the environment variable.
bool SystemInfoReturnAllowed();
// The process-wide setting, read before the environment (which is never
// written once threads run): -1 clears it, 0 or 1 sets it.
void SetSystemInfoReturnOverride(int value);
// The setting when made, else the environment variable's truth value when
// it is present, else -1.
int SystemInfoReturnSetting();
