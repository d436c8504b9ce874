// Letter case of a recognised text field, candidate by candidate.
#pragma once

#include <cstdint>

struct TDocVisualExtendedField;

// In place, every candidate code of every symbol of every line, by the
// field's language: mode 1 upper case, mode 2 lower case, mode 3 upper case
// for the first symbol of a line and for a symbol after one whose first code
// is a space or "^", lower case for the others. Other modes change nothing;
// codes beyond 16 bits stay.
void ConvertFieldCase(TDocVisualExtendedField& field, int32_t mode);
