// The lazily made output holder of a module: a slot that is empty until the
// module first answers with a list.
#pragma once

#include <memory>

#include "results/rcl_holder.h"

namespace common::container {

using RclHolderSlot = std::shared_ptr<RclHolder>;

// The slot's holder, made on first use.
inline RclHolder& EnsureRclHolder(RclHolderSlot& slot) {
  if (!slot) slot = std::make_shared<RclHolder>();
  return *slot;
}

}  // namespace common::container
