// Names of the processing steps' types and the document database list text.
#include "procmgr/scenario/StepTypeNames.h"

#include <utility>

#include "common/resources/DataFiles.h"

// Names the step types and loads the database list text on demand. The name table is a local
// static, which C++ initialises once even when first calls run in parallel, and callers share it
// by const reference.
const std::map<int, std::string>& getStepTypeNames() {
  static const std::map<int, std::string> names = [] {
    std::map<int, std::string> table;
    const std::pair<int, const char*> rows[] = {
        {0, ""},          {1, "mrz"},      {2, "barcode"},      {3, "barcode1d"},    {4, "barcode2d"},
        {5, "locate"},    {6, "doctype"},  {7, ""},             {8, "ocr"},          {9, ""},
        {10, ""},         {11, "creditcard"}, {12, "imageQA"},  {13, "rfid"},        {15, "authenticity"},
        {17, "holograms"}, {18, "correctPhotoPosition"},
    };
    for (const auto& [number, name] : rows) table.emplace(number, name);
    return table;
  }();
  return names;
}

std::string getStepTypeName(int type) {
  const auto& names = getStepTypeNames();
  const auto it = names.find(type);
  // Type 14 has no row and gives the same empty name as type 7, which has one.
  return it == names.end() ? std::string() : it->second;
}

std::string& loadDbJsonText(std::string& text) {
  // A text still empty after the read is read again on the next call.
  if (text.empty()) readConfigFileText(nullptr, "db.json", text);
  return text;
}
