// A virtual clock for the reader tests whose sources see the older driver
// headers (which declare a chip command name of their own).
#include "korvane/chips/ChipSupport.h"

namespace tavrin_test {

ci::ChipClock* Mt9VirtualClock() {
  static ci::VirtualChipClock clock;
  return &clock;
}

}  // namespace tavrin_test
