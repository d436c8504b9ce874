// Names of field types from the data file "TextFieldName.json", loaded once.
// The project ships the text field names (scripts/gen_text_field_names.py);
// other sections are data the installation supplies. A missing file or entry
// gives "<unknown>".
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The name of a text field type (section "TextFieldName").
std::string getTextFieldName(int32_t fieldType);
// The name of a graphic field type (section "GraphicFieldName").
std::string getGraphicFieldName(int32_t graphicFieldType);

// The code-to-name map of one section of a "TextFieldName.json" text: member
// names are codes in decimal, values the names. Members that are not a code
// with a text value are skipped; an unreadable text gives an empty map.
std::map<int32_t, std::string> FieldNamesFromJson(const std::string& text, const std::string& section);
