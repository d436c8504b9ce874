// Choosing a payment-card number that passes the Luhn check digit test from
// the candidates of the recognised symbols and, in a series, from the
// agreement between frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "results/records/visual_field_records.h"

namespace ImSegDNN::bankcard {

enum LuhnMode : int32_t { kSingle = 0, kSeries = 1 };

// The variant that received the chosen digits, or null. In single mode the
// best reading when it passes, else the first passing reading with one
// symbol changed to another of its candidates; in series mode only a number
// two frames produce alike.
std::shared_ptr<TDocVisualExtendedField> Luhn(const std::vector<std::shared_ptr<TDocVisualExtendedField>>& variants,
                                             int32_t mode);

}  // namespace ImSegDNN::bankcard
