// What the container-list reader makes of a container object, asked with
// JSON text only: the host tests see the interface's records through the
// public header, whose names the library's own result headers declare too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace api_test {

// The result types that have a row of the reader with a read function.
std::vector<uint32_t> ReaderResultTypes();

// Reads one container object as the container-list reader does. True when
// the reader builds a record of the object's result type and the payload
// lies where the type's row looks for it (or, for images and portraits, in
// a bare "image"); otherwise false, with the reason.
bool ReaderBuildsRecordOf(const std::string& container, std::string& reason);

// True when the type's row builds a record from a JSON object put under
// every member it reads.
bool ReaderBuildsFromAnObject(uint32_t type);

}  // namespace api_test
