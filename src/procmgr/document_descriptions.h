// Document descriptions by document type identifier, from the module that
// holds the description database.
#pragma once

#include <cstdint>
#include <string>

// Sends module command 2700 with {"id": identifier}. With an output list:
// its first byte-array (64) container's bytes become `text` (untouched when
// that container has no buffer) and the result is 0, or 1 when the list has
// no such container; without an output list, the command's result.
int32_t getDocumentDescriptionById(int32_t id, std::string& text);
