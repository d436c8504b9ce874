// Reading data files by name: the resource look-up (containers, archives, data
// folders), then the file beside the library, then the process-wide
// configuration update that an installation uses to change or remove values of
// any JSON data file without replacing it.
#pragma once

#include <cstddef>
#include <string>

#include <json/value.h>

struct TResultContainerList;

// The text of a data file: looked up with common::resources::getFile (the list
// first), else read at FilesystemUtils::ResolveDataFilePath; the configuration
// update is applied. Always 0; the text is empty when the file is nowhere.
int readConfigFileText(const TResultContainerList* list, const std::string& fileName,
                       std::string& text);
// The bytes of a data file without the configuration update: the resource
// look-up, then the file beside the library. Always 0; on success `text`
// holds the bytes and `data`/`length` (each may be null) describe them,
// otherwise they are null and 0.
int requestFileFromResources(const TResultContainerList* list, const std::string& fileName,
                             const char** data, size_t* length, std::string& text);
// requestFileFromResources with the configuration update applied; `data` and
// `length` describe the final text. Always 0.
int getConfigFileWithUpdate(const TResultContainerList* list, const std::string& fileName,
                            const char** data, size_t* length, std::string& text);
// The same without a list.
int readConfigFile(const std::string& fileName, std::string& text);
// The data file's bytes without the configuration update.
int readFileFromResources(const std::string& fileName, std::string& text);

// Sets the process-wide configuration update (a null value changes nothing);
// once set, the update file is no longer looked for.
void setConfigUpdate(const Json::Value& update);
// Applies the update's entry for `fileName` ("remove" paths a:b:c, "update"
// members merged into the top level) to a JSON text; other texts are left as
// they are.
void applyConfigUpdate(const std::string& fileName, std::string& text, const Json::Value& update);

// Parses a text with JsonCpp's default reader. 0 success; 1 empty text or
// parse error (the value keeps what was read before the error); 2 when the
// text has not the shape of an object or array: its first and last bytes,
// blanks, NUL and bytes from 0x80 passed over at both ends, must be a brace
// or a bracket.
int parseJsonBuffer(const char* text, size_t length, Json::Value& value);

// The database file "db.json" describes the documents database (its id,
// version, description, export date) either under its member
// "documets_database" (so spelled) or at its top level. Every reader of the
// description goes through these two:
// the member of the parsed file's description, taken from
// "documets_database" when that object has it, else from the top level;
// null when neither has it (or the file is no object).
const Json::Value& dbJsonMember(const Json::Value& root, const char* key);
// Whether the parsed file describes a database in either layout: an object
// "documets_database", or an "id", "version", "description" or
// "export_date" at the top level.
bool hasDocumentsDatabaseDescription(const Json::Value& root);

// The text value of a key of "db.json" (dbJsonMember), empty when the file
// or key is missing.
std::string getDbJsonValue(const std::string& key);
// "version" and "compatibleCoreVersion" of "db.json" (dbJsonMember; each
// empty when missing); false when the file's text is empty.
bool getDbJsonVersions(std::string& version, std::string& compatibleCoreVersion);
// The same as 0 (read) or 1 (the file's text is empty).
int readDbVersions(std::string& version, std::string& compatibleCoreVersion);
// {"documets_database": parsed "db.json"}, read once and kept until a call
// with `reset` (which empties the cache and answers null). Null while the
// database check reports a problem, or when the file gives no text. Reading
// the file leaves the database-checked flag as it was.
Json::Value getDocumentsDatabaseInfo(bool reset = false);
