// Plain copies of a chip file's text and graphic fields, for tests that see
// the PC/SC headers (the result records and the PC/SC types do not mix in
// one file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TRFIDDataFile;

struct TextFieldView {
  uint32_t type = 0;
  std::string name, value;
};

struct GraphicFieldView {
  int32_t type = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

std::vector<TextFieldView> TextFieldsOf(const TRFIDDataFile& file);
std::vector<GraphicFieldView> GraphicFieldsOf(const TRFIDDataFile& file);
