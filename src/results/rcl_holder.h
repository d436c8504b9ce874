// RclHolder: a result-container holder whose list header always describes
// its current containers, so that a module can hand out the header as its
// output list. Records added by reference keep their buffers with their
// owner; owned records have their buffers released when the holder is
// cleared or destroyed.
#pragma once

#include <cstddef>
#include <vector>

#include "results/result_container.h"

namespace common::container {

class RclHolder {
 public:
  RclHolder();
  ~RclHolder();
  RclHolder(const RclHolder&) = delete;
  RclHolder& operator=(const RclHolder&) = delete;

  // The list header: List points at the first record, Count is their number.
  // Pointers into the list are invalid after the next append.
  TResultContainerList& list() { return list_; }
  const TResultContainerList& list() const { return list_; }

  // Appends the record by reference; returns the stored record.
  TResultContainer* add(const TResultContainer& container);
  // Appends a copy of the record as owned; returns the stored record.
  TResultContainer* addOwned(const TResultContainer& container);
  // Releases the buffers of the owned records and empties the holder.
  void clear();
  // True when a record equal to `container` in all its bytes is held and
  // owned.
  bool isOwned(const TResultContainer& container) const;

 private:
  void refresh();

  TResultContainerList list_{0, nullptr};
  std::vector<TResultContainer> records_;
  std::vector<size_t> owned_;
};

}  // namespace common::container
