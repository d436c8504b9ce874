// Document descriptions by document type identifier, from the module that
// holds the description database.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

// Sends module command 2700 with {"id": identifier}. With an output list:
// its first byte-array (64) container's bytes become `text` (untouched when
// that container has no buffer) and the result is 0, or 1 when the list has
// no such container; without an output list, the command's result.
int32_t getDocumentDescriptionById(int32_t id, std::string& text);

// getDocumentDescriptionById, the text parsed into `value` (null when it is
// not JSON). Returns the same code.
int32_t getDocumentDescriptionJsonById(int32_t id, Json::Value& value);

// The text of a file held by the description module: sends command 2700 with
// {"file": name} and copies the bytes of the first byte-array (64) container
// of the answer. `text` is cleared first; a name that is empty or has no '.'
// sends nothing.
void requestFileFromModule(const std::string& fileName, std::string& text);
