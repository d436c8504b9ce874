// The check of the installed document database (db.dat) against this
// library's version, from the database information file db.json.
#pragma once

#include <cstdint>
#include <string>

namespace common::resources {

// This library's version, compared with the database's compatible core version.
inline constexpr const char* kCoreVersion = "8.4.0";
// The lowest db.dat version this library accepts.
inline constexpr int32_t kMinDatabaseVersion = 147935;
inline constexpr const char* kDatabaseAbsent = "db.dat is absent";
inline constexpr const char* kDatabaseIncorrect = "db.dat is incorrect";

// Checks the database once: sets the store's databaseChecked flag and its
// databaseStatus (empty when the database is correct).
void checkDataBase();

}  // namespace common::resources

// True when the dotted version a is lower than b: the non-empty pieces are
// compared as numbers over the length of the shorter list, so 8.4 equals 8.4.1
// and an empty text is neither lower nor higher.
bool isVersionLess(const std::string& a, const std::string& b);
