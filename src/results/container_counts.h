// Count checks of a container's buffer before it is copied.
#pragma once

#include "results/result_container.h"

// Throws std::length_error when a record of the container's buffer has a
// count beyond its record's capacity (3 MRZ rows, 12 field checks and 44
// symbols per print-quality row, 4 candidates per text symbol, 88 symbols
// per detector row), a negative count, a non-zero count with a null array,
// or a count above the length its array was allocated with. Arrays a host
// built (`host`) carry no allocation length: their counts are bounded by
// what a real record holds. Nothing for a null buffer or a type without
// counted arrays.
void checkContainerCounts(const TResultContainer& container, bool host = false);
