// The file behind an address of this process, as the kernel records the
// mapping: its absolute path, whatever name it was opened by and wherever
// the process's working folder has moved since. A library opened by a
// relative name (the loader keeps that name as it was given) is found by
// this where the name alone would be resolved against the working folder of
// the moment.
#pragma once

#include <string>

namespace platform {

// The absolute path of the file mapped at `address`; empty when the address
// lies in no file's mapping or the process's mappings cannot be read. A
// file removed since it was mapped is named by the path it had.
std::string MappedFilePath(const void* address);

}  // namespace platform
