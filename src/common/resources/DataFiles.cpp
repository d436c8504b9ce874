// Data-file texts with the configuration update, and the db.json helpers.
#include "common/resources/DataFiles.h"

#include <sys/stat.h>
#include <utility>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <vector>

#include <json/json.h>

#include <set>

#include "common/config/TavrinConfig.h"
#include "common/files/FilesystemUtils.h"
#include "common/files/ModuleFile.h"
#include "common/files/PathText.h"
#include "common/text/UtfConvert.h"
#include "common/log/logger.h"
#include "common/resources/ResourceLookup.h"
#include "common/resources/ResourceStore.h"

namespace {

struct ConfigUpdateState;
ConfigUpdateState& UpdateState();

struct ConfigUpdateState {
  std::mutex mutex;
  std::shared_ptr<const Json::Value> update;  // null until a parsable update is known
  bool loaded = false;
  std::set<std::string> logged;  // files whose update was logged
};

// One line per data file the update applies to, naming the file only (the
// update may carry values that do not belong in a log).
void LogUpdatedOnce(const std::string& fileName) {
  ConfigUpdateState& state = UpdateState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.logged.insert(fileName).second) return;
  }
  common::log::get_logger()->log("Common", common::log::level::Info, "Configuration update applied to {}",
                                 fileName);
}


ConfigUpdateState& UpdateState() {
  static ConfigUpdateState state;
  return state;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (!in.good() && !in.eof()) return false;
  text = buffer.str();
  return true;
}

// A data file found nowhere is asked for again and again (the page reset
// looks for db.json on every page): a look-up that found nothing is
// remembered with the places it examined, and while those places are the
// same and all still empty, the next look-up of the name gives nothing at
// once.
//
// The places, as the look-up takes them (common::resources::getFile, then
// FilesystemUtils::ResolveDataFilePath): the name and the resource archives
// ("resource.dat", "db.dat") in every folder the look-up reads from (the
// absolute ones of the list common::resources::lookupFolders gives, which the
// disk search and the archive search draw on too), and the path the host's
// file-path function gives (or the one beside the library). They are worked
// out afresh for every look-up (the registry, the database folder or the
// function may name other places), and each must hold nothing at all, not
// even a dangling link: a file there is read by the full look-up, which
// alone knows how (an archive's contents are also kept by caches of their
// own). A miss is remembered only when the look-up depends on nothing else:
// no containers handed in or given at initialisation, the database checked,
// and a relative name without "..".
class MissingFiles {
 public:
  // The places a look-up of the name without containers examines, when they
  // are all empty; false when they are not, or when a miss of the name may
  // not be remembered.
  static bool EmptyPlacesOf(const std::string& fileName, std::vector<std::string>& places) {
    places.clear();
    if (fileName.empty() || fileName[0] == '/' || fileName[0] == '\\' || fileName.find("..") != std::string::npos)
      return false;
    common::resources::ResourceStore& store = common::resources::instance();
    if (!store.databaseChecked) return false;
    {
      std::shared_lock<std::shared_mutex> lock(store.initialContainersMutex);
      if (store.initialContainers.list().Count != 0) return false;
    }
    std::vector<std::string> folders;
    if (!common::resources::lookupFolders(folders)) return false;
    for (const std::string& folder : folders) {
      // An unset or relative folder is passed over by the look-up (nothing
      // is read from the working folder), so it holds no place either.
      if (folder.empty() || folder[0] != '/') continue;
      for (const std::string& file : {fileName, std::string("resource.dat"), std::string("db.dat")}) {
        std::string path = JoinPath(folder, file);
        if (path.empty()) return false;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return false;
        places.push_back(std::move(path));
      }
    }
    return true;
  }

  // True when the name's miss was remembered with these places.
  bool Known(const std::string& fileName, const std::vector<std::string>& places) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
      if (e.name == fileName) return e.places == places;
    return false;
  }

  void Remember(const std::string& fileName, std::vector<std::string> places) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == fileName; }),
                   entries_.end());
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
    entries_.push_back(Entry{fileName, std::move(places)});
  }

 private:
  static constexpr size_t kMaxEntries = 64;
  struct Entry {
    std::string name;
    std::vector<std::string> places;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

MissingFiles& Missing() {
  static MissingFiles missing;
  return missing;
}

// The resource look-up, then the file beside the library (or where the host's
// file-path callback says).
void RequestFile(const TResultContainerList* list, const std::string& givenName, std::string& text) {
  text.clear();
  const std::string fileName = common::resources::dataFileNameToUse(givenName);
  if (fileName.empty()) return;
  std::vector<std::string> places;
  bool rememberable = list == nullptr && MissingFiles::EmptyPlacesOf(fileName, places);
  // The path beside the library or the host's file-path function's answer,
  // asked once a look-up: with the places all empty, before the search (and
  // then it must name an empty place too), otherwise after it.
  std::string path;
  bool asked = false;
  if (rememberable) {
    path = FilesystemUtils::ResolveDataFilePath(fileName);
    asked = true;
    struct stat st {};
    rememberable = !path.empty() && ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    places.push_back(path);
    if (rememberable && Missing().Known(fileName, places)) return;
  }
  if (common::resources::findFileBytes(list, fileName, text)) return;
  if (!asked) path = FilesystemUtils::ResolveDataFilePath(fileName);
  if (!path.empty() && !ReadWholeFile(path, text)) text.clear();
  if (rememberable && text.empty()) Missing().Remember(fileName, std::move(places));
}

std::shared_ptr<const Json::Value> CurrentUpdate() {
  ConfigUpdateState& state = UpdateState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.loaded) {
    state.loaded = true;
    std::string text;
    if (const char* file = std::getenv("CONFIG_UPDATE_FILE"); file && *file) ReadWholeFile(file, text);
    if (text.empty()) readFileFromResources("ConfigUpdate.json", text);
    if (!text.empty()) {
      auto value = std::make_shared<Json::Value>();
      if (parseJsonBuffer(text.data(), text.size(), *value) == 0) state.update = std::move(value);
    }
  }
  return state.update;
}

// Merges the object `from` into `into`, members of `from` replacing those of
// `into`; an object member of `into` is merged into, never replaced by a
// value that is no object. Nothing for a `from` that is no object.
void MergeJson(Json::Value& into, const Json::Value& from) {
  if (!from.isObject()) return;
  for (const auto& name : from.getMemberNames()) {
    const Json::Value& value = from[name];
    if (into.isMember(name) && std::as_const(into)[name].isObject())
      MergeJson(into[name], value);
    else
      into[name] = value;
  }
}

void RemovePath(Json::Value& root, const std::string& path) {
  std::vector<std::string> parts(1);
  for (char c : path) {
    if (c == ':')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  Json::Value* current = &root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!current->isObject() || !current->isMember(parts[i])) return;
    current = &(*current)[parts[i]];
  }
  if (current->isObject()) current->removeMember(parts.back());
}

}  // namespace

int readFileFromResources(const std::string& fileName, std::string& text) {
  RequestFile(nullptr, fileName, text);
  return 0;
}

namespace {
void Describe(const std::string& text, const char** data, size_t* length) {
  if (data != nullptr) *data = text.empty() ? nullptr : text.data();
  if (length != nullptr) *length = text.size();
}
}  // namespace

int requestFileFromResources(const TResultContainerList* list, const std::string& fileName,
                             const char** data, size_t* length, std::string& text) {
  RequestFile(list, fileName, text);
  Describe(text, data, length);
  return 0;
}

int getConfigFileWithUpdate(const TResultContainerList* list, const std::string& fileName,
                            const char** data, size_t* length, std::string& text) {
  RequestFile(list, fileName, text);
  std::shared_ptr<const Json::Value> update = CurrentUpdate();
  if (update && !text.empty() && update->isObject() && update->isMember(fileName)) {
    const std::string before = text;
    applyConfigUpdate(fileName, text, *update);
    if (text != before) LogUpdatedOnce(fileName);
  }
  Describe(text, data, length);
  return 0;
}

int readConfigFileText(const TResultContainerList* list, const std::string& fileName,
                       std::string& text) {
  text.clear();
  return getConfigFileWithUpdate(list, fileName, nullptr, nullptr, text);
}

int readConfigFile(const std::string& fileName, std::string& text) {
  return readConfigFileText(nullptr, fileName, text);
}

void setConfigUpdate(const Json::Value& update) {
  if (update.isNull()) return;
  ConfigUpdateState& state = UpdateState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.update = std::make_shared<const Json::Value>(update);
  state.loaded = true;
}

void applyConfigUpdate(const std::string& fileName, std::string& text, const Json::Value& update) {
  if (!update.isObject() || !update.isMember(fileName)) return;
  const Json::Value& entry = update[fileName];
  if (!entry.isObject()) return;
  Json::Value document;
  if (parseJsonBuffer(text.data(), text.size(), document) != 0) return;

  const Json::Value& remove = entry["remove"];
  if (remove.isArray() && document.isObject())
    for (const auto& path : remove)
      if (path.isString()) RemovePath(document, path.asString());

  const Json::Value& changes = entry["update"];
  if (changes.isObject() && (document.isObject() || document.isNull())) {
    for (const auto& name : changes.getMemberNames()) {
      if (document.isMember(name) && std::as_const(document)[name].isObject())
        MergeJson(document[name], changes[name]);
      else
        document[name] = changes[name];
    }
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  text = Json::writeString(writer, document);
}

namespace {

// Blanks, NUL and bytes from 0x80 (a byte-order mark, say) are passed over at
// both ends of a JSON text.
bool skippedAtEnds(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0 || c >= 0x80;
}

}  // namespace

int parseJsonBuffer(const char* text, size_t length, Json::Value& value) {
  if (text == nullptr || length == 0) return 1;
  size_t first = 0;
  while (first < length && skippedAtEnds(static_cast<unsigned char>(text[first]))) ++first;
  size_t last = length;
  while (last > first && skippedAtEnds(static_cast<unsigned char>(text[last - 1]))) --last;
  if (last - first < 2) return 2;
  if ((text[first] != '{' && text[first] != '[') || (text[last - 1] != '}' && text[last - 1] != ']')) return 2;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  // The reader throws instead of answering for nesting beyond its limit.
  try {
    return reader->parse(text + first, text + last, &value, &errors) ? 0 : 1;
  } catch (const Json::Exception&) {
    value = Json::Value();
    return 1;
  }
}

const Json::Value& dbJsonMember(const Json::Value& root, const char* key) {
  if (!root.isObject()) return Json::Value::nullSingleton();
  const Json::Value& nested = root["documets_database"];
  if (nested.isObject() && nested.isMember(key)) return nested[key];
  return root.isMember(key) ? root[key] : Json::Value::nullSingleton();
}

bool hasDocumentsDatabaseDescription(const Json::Value& root) {
  if (!root.isObject()) return false;
  if (root["documets_database"].isObject()) return true;
  for (const char* key : {"id", "version", "description", "export_date"})
    if (root.isMember(key)) return true;
  return false;
}

std::string getDbJsonValue(const std::string& key) {
  std::string text;
  readConfigFileText(nullptr, "db.json", text);
  Json::Value root;
  if (text.empty() || parseJsonBuffer(text.data(), text.size(), root) != 0 || !root.isObject())
    return {};
  const Json::Value& value = dbJsonMember(root, key.c_str());
  return value.isString() ? value.asString() : std::string();
}

bool getDbJsonVersions(std::string& version, std::string& compatibleCoreVersion) {
  std::string text;
  readFileFromResources("db.json", text);
  if (text.empty()) return false;
  Json::Value root;
  parseJsonBuffer(text.data(), text.size(), root);
  auto textOf = [&](const char* key) {
    const Json::Value& value = dbJsonMember(root, key);
    return value.isString() ? value.asString() : std::string();
  };
  version = textOf("version");
  compatibleCoreVersion = textOf("compatibleCoreVersion");
  return true;
}

int readDbVersions(std::string& version, std::string& compatibleCoreVersion) {
  return getDbJsonVersions(version, compatibleCoreVersion) ? 0 : 1;
}

namespace {
// The parsed "db.json" under "documets_database" (so spelled), null until
// first read; guarded by the resource store's documents-database mutex.
Json::Value& DocumentsDatabaseCache() {
  static Json::Value cache;
  return cache;
}
}  // namespace

Json::Value getDocumentsDatabaseInfo(bool reset) {
  common::resources::ResourceStore& store = common::resources::instance();
  std::lock_guard<std::mutex> lock(store.documentsDatabaseMutex);
  Json::Value& cache = DocumentsDatabaseCache();
  if (reset) {
    cache = Json::Value();
    return Json::Value();
  }
  if (!store.databaseStatus().empty()) return Json::Value();
  if (!cache.isNull()) return cache;
  // Reading the file must not count as the database check.
  const bool checked = store.databaseChecked.load();
  std::string text;
  readConfigFile("db.json", text);
  store.databaseChecked.store(checked);
  cache = Json::Value(Json::objectValue);
  cache["documets_database"] = Json::Value();
  if (text.empty()) {
    store.setDatabaseStatus("");
    return Json::Value();
  }
  parseJsonBuffer(text.data(), text.size(), cache["documets_database"]);
  return cache;
}
