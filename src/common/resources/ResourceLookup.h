// Finding a data file by name: the result containers handed in, the resource
// archives "resource.dat" and "db.dat" (zip or compound file), then the data
// folders on disk. A file found anywhere comes back as one container of
// result type 64 holding a copy of its bytes, owned by the output holder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TResultContainerList;

namespace common::container {
class RclHolder;
}

namespace common::resources {

// The result type of a container that carries a file's bytes.
inline constexpr uint32_t kFileContainerType = 64;

// Looks a file up: `params` is a JSON object whose member "fileName" names
// it (a text that is not JSON is the name itself). The holder is emptied
// first; when the file is found it holds the file's container and `output`,
// when given, points at the holder's list. 0 found, 2 not found or no name.
// Nothing is thrown for file-system errors: a path that cannot be examined
// counts as absent.
int getFile(const TResultContainerList* input, const char* params, TResultContainerList** output,
            common::container::RclHolder& holder);

// True when `name` names a file below the data folders: not empty, not
// absolute, no ".." part, no drive ("/" and "\\" both separate parts).
bool isNameBelowDataFolders(const std::string& name);

// The name under which `fileName` is looked up now, empty when it may not
// be. Within a host's custom request (common/threads/RequestScope.h), whose
// text and data files the host may have passed on unread, a name below the
// data folders is itself, and a path is its resolved form, only inside the
// folders the host allows (common/files/RequestFolders.h): the name judged
// is the name opened. The library's own names are themselves.
std::string dataFileNameToUse(const std::string& fileName);

// True when the file comes from the containers a request handed in: the
// zip archives and compound files of `list`, or those lent to the start-up
// (the store's initial containers).
bool fileInGivenContainers(const TResultContainerList* list, const std::string& fileName);

// The file name of a look-up request (see getFile); empty when a JSON
// request has no text member "fileName".
std::string getFileNameParam(const std::string& params);

// Adds the file from the containers of type 64 of `list`: every zip archive
// that holds it adds a container; the first compound file that holds it adds
// one and ends the search. True when at least one container was added.
bool getFileFromRcl(const std::string& fileName, const TResultContainerList& list,
                    common::container::RclHolder& holder);
// The settings that name where the resource archives are taken from, besides
// the folders the disk search examines.
struct ArchivePlaces {
  std::string updatePath;  // the update folder under application data; empty without it
  std::string dataPath;    // the registry's data folder
  std::u16string databaseFolder;  // the database folder given at initialisation
};
ArchivePlaces currentArchivePlaces();

// Every folder a look-up of a file without containers reads from, the
// archives' and the disk search's, in no particular order. A folder may be
// empty or relative when the setting that names it is. False when a folder's
// name cannot be told.
bool lookupFolders(std::vector<std::string>& folders);

// Adds the file from the first resource archive that holds it.
bool getFileFromResource(const std::string& fileName, common::container::RclHolder& holder);
// Adds the file from the data folders.
bool getFileFromDisk(const std::string& fileName, common::container::RclHolder& holder);

// True when the bytes start with a compound-file header: at least 512 bytes,
// mini stream cut-off 4096, FAT sectors, no DIFAT sectors below 109 FAT
// sectors, and a plausible sector shift. The signature is not examined.
bool isCompoundFile(const uint8_t* data, size_t size);

// Adds a container of type 64 with a copy of the bytes; false (nothing
// added) for an empty text or one longer than a container can describe.
bool addFileContainer(common::container::RclHolder& holder, const std::string& bytes);

// The bytes of a named data file from getFile; false when the file was found
// nowhere.
bool findFileBytes(const TResultContainerList* list, const std::string& fileName,
                   std::string& bytes);

}  // namespace common::resources
