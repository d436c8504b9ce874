// Names of the processing steps' types and the text of the document
// database list.
#pragma once

#include <map>
#include <string>

// Step type number to its name (empty names for 0, 7, 9 and 10); built once.
const std::map<int, std::string>& getStepTypeNames();
// The name of a step type; empty for a type without a row.
std::string getStepTypeName(int type);
// Reads "db.json" into an empty text; a text that is not empty is returned
// as it is, so the file is read at most once per holder of the text.
std::string& loadDbJsonText(std::string& text);
