// The data-file look-up: containers, resource archives, data folders.
#include "common/resources/ResourceLookup.h"

#include <limits>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include <json/json.h>

#include "common/files/FilesystemUtils.h"
#include "common/files/RequestFolders.h"
#include "common/log/function_scope.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"
#include "common/threads/RequestScope.h"
#include "dochelpers/cfb/cfb_structures.h"
#include "dochelpers/cfb/storage_reader.h"
#include "results/codecs/zip_archive.h"
#include "results/json/json_members.h"
#include "results/json/json_text.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

namespace common::resources {
namespace {

constexpr size_t kHeaderSize = 512;

// Every container of the list, by reference.
void AddReferences(common::container::RclHolder& holder, const TResultContainerList& list) {
  if (list.List == nullptr) return;
  for (uint32_t i = 0; i < list.Count; ++i) holder.add(list.List[i]);
}

// The unpacked entry of exactly that name from a zip archive in memory; empty
// when there is none or it cannot be unpacked.
std::string EntryOfZip(const uint8_t* data, size_t size, const std::string& name) {
  try {
    ZipArchive zip(data, size);
    for (ZipArchiveEntry& entry : zip.entries()) {
      if (entry.name != name) continue;
      entry.Extract();
      return entry.isExtracted ? std::move(entry.extracted) : std::string();
    }
  } catch (const std::range_error&) {
    // A truncated directory: no entries.
  }
  return {};
}

// The stream of that name from a compound file in memory; when the stream is
// a zip archive holding an entry of that name (letter case ignored), the
// entry instead.
std::string FileOfCompound(const uint8_t* data, size_t size, const std::string& name) {
  std::string stream = ole::ReadStreamFromBuffer(data, size, name);
  if (stream.empty()) return stream;
  std::string entry;
  ZipReader::ReadEntry(stream.data(), stream.size(), name, entry);
  return entry.empty() ? stream : entry;
}

}  // namespace

bool isCompoundFile(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kHeaderSize) return false;
  ole::FileHeader header;
  header.Load(data);
  return header.IsValid();
}

bool addFileContainer(common::container::RclHolder& holder, const std::string& bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return false;
  TResultContainerList::AddResult(holder, kFileContainerType, const_cast<char*>(bytes.data()),
                                  static_cast<uint32_t>(bytes.size()), 0);
  return true;
}

std::string getFileNameParam(const std::string& params) {
  rapidjson::Document document = ParseJsonText(params);
  if (document.IsNull()) return params;
  const rapidjson::Value& name = JsonMemberOrNull(document, "fileName");
  return name.IsString() ? std::string(name.GetString(), name.GetStringLength()) : std::string();
}

bool getFileFromRcl(const std::string& fileName, const TResultContainerList& list,
                    common::container::RclHolder& holder) {
  bool added = false;
  for (uint32_t i = 0; list.List != nullptr && i < list.Count; ++i) {
    const TResultContainer& container = list.List[i];
    if (container.result_type != kFileContainerType || container.buffer == nullptr ||
        container.buf_length == 0)
      continue;
    if (isCompoundFile(container.buffer, container.buf_length)) {
      if (addFileContainer(holder, FileOfCompound(container.buffer, container.buf_length, fileName)))
        return true;
    } else if (addFileContainer(holder, EntryOfZip(container.buffer, container.buf_length, fileName))) {
      added = true;
    }
  }
  return added;
}

bool getFileFromDisk(const std::string& fileName, common::container::RclHolder& holder) {
  TAVRIN_FUNCTION_SCOPE_NAMED("::getFileFromDisk()");
  const std::string path = FilesystemUtils::GetPath(fileName, true);
  fs_.log("Try load resource '{}'...", fileName);
  std::u16string widePath;
  try {
    widePath = Utf8ToWStr(path);
  } catch (const std::exception&) {
  }
  if (widePath.empty() || !FilesystemUtils::FileExists(widePath)) {
    fs_.log("Resource '{}' is not found", fileName);
    return false;
  }
  size_t size = 0;
  const void* view = FilesystemUtils::MapFileReadOnly(widePath, size);
  if (view == nullptr) return false;
  bool added = false;
  try {
    added = addFileContainer(holder, std::string(static_cast<const char*>(view), size));
  } catch (...) {
    FilesystemUtils::UnmapFile(view, size);
    throw;
  }
  FilesystemUtils::UnmapFile(view, size);
  if (added) fs_.log("Resource '{}' found in: {}", fileName, path);
  return added;
}

bool isNameBelowDataFolders(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos) return false;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (part == "..") return false;
      part.clear();
    } else {
      part.push_back(name[i]);
    }
  }
  return true;
}

std::string dataFileNameToUse(const std::string& fileName) {
  if (!common::threads::RequestScope::Active() || isNameBelowDataFolders(fileName)) return fileName;
  // Any other name a custom request gives is a path, looked up (resolved)
  // only when it names a file inside the folders the host allows.
  return common::files::requestNamedPath(fileName, "data file");
}

bool fileInGivenContainers(const TResultContainerList* list, const std::string& fileName) {
  common::container::RclHolder found;
  if (list != nullptr && getFileFromRcl(fileName, *list, found)) return true;
  ResourceStore& store = instance();
  std::shared_lock<std::shared_mutex> lock(store.initialContainersMutex);
  return getFileFromRcl(fileName, store.initialContainers.list(), found);
}

int getFile(const TResultContainerList* input, const char* params, TResultContainerList** output,
            common::container::RclHolder& holder) {
  common::log::function_scope fs_("common::resources::getFile()");
  holder.clear();
  if (params == nullptr) {
    fs_.log("Error: file name not defined!");
    return 2;
  }
  if (output != nullptr) *output = &holder.list();
  try {
    const std::string given = getFileNameParam(params);
    if (given.empty()) {
      fs_.log("Error: file name is empty!");
      return 2;
    }
    const std::string fileName = dataFileNameToUse(given);
    if (fileName.empty()) return 2;
    fs_.log("Try load: {}", fileName);
    ResourceStore& store = instance();
    {
      // The initial containers stay locked while their buffers are read.
      std::shared_lock<std::shared_mutex> lock(store.initialContainersMutex);
      common::container::RclHolder searched;
      AddReferences(searched, store.initialContainers.list());
      if (input != nullptr) AddReferences(searched, *input);
      if (getFileFromRcl(fileName, searched.list(), holder)) {
        fs_.log("File {} found in Rcl", fileName);
        return 0;
      }
    }
    if (getFileFromResource(fileName, holder)) {
      fs_.log("File {} found in resource", fileName);
      return 0;
    }
    if (getFileFromDisk(fileName, holder)) {
      fs_.log("File {} found on disk", fileName);
      return 0;
    }
    fs_.log("File {} not found.", fileName);
  } catch (const std::exception& e) {
    // File-system and allocation failures end the look-up; they must not
    // reach the module command or exported call that asked for the file.
    fs_.log(common::log::level::Error, "Error: {}", e.what());
    holder.clear();
  }
  return 2;
}

bool findFileBytes(const TResultContainerList* list, const std::string& fileName,
                   std::string& bytes) {
  bytes.clear();
  Json::Value request(Json::objectValue);
  request["fileName"] = fileName;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  const std::string params = Json::writeString(writer, request);

  common::container::RclHolder holder;
  if (getFile(list, params.c_str(), nullptr, holder) != 0) return false;
  const TResultContainerList& found = holder.list();
  for (uint32_t i = 0; i < found.Count; ++i) {
    const TResultContainer& container = found.List[i];
    if (container.result_type != kFileContainerType || container.buffer == nullptr) continue;
    bytes.assign(reinterpret_cast<const char*>(container.buffer), container.buf_length);
    return true;
  }
  return false;
}

}  // namespace common::resources
