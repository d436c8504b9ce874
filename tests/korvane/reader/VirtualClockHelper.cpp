// A virtual chip clock for the reader tests, whose headers cannot take the
// chip support header beside the Micron chips' own command constants.
#include "korvane/chips/ChipSupport.h"

namespace tavrin_test {

ci::ChipClock* NewVirtualChipClock() { return new ci::VirtualChipClock(); }
void DeleteChipClock(ci::ChipClock* clock) { delete clock; }

}  // namespace tavrin_test
