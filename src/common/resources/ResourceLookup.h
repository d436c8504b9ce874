// Finding a data file by name: the result containers handed in, the resource
// archives and the data folders.
#pragma once

#include <string>

struct TResultContainerList;

namespace common::resources {

// The bytes of a named data file from the resource look-up; false when the
// file was found nowhere.
bool findFileBytes(const TResultContainerList* list, const std::string& fileName,
                   std::string& bytes);

}  // namespace common::resources
