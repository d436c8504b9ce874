// RclHolder: a result-container holder whose list header always describes
// its current containers, so that a module can hand out the header as its
// output list. Records added by reference keep their buffers with their
// owner; owned records have their buffers released when the holder is
// cleared or destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
  // Appends every container of the list by reference; nothing for a null
  // list or a null List pointer.
  void addReferencesFromList(const TResultContainerList* list);
  // Appends an owned deep copy of every container of the list (page indices
  // kept); nothing for a null list or a null List pointer.
  void addCopiesFromList(const TResultContainerList* list);
  // Releases the buffers of the owned records and empties the holder.
  void clear();
  // True when a record equal to `container` in all its bytes is held and
  // owned.
  bool isOwned(const TResultContainer& container) const;

  // Removes the first record equal to `container` in all its bytes, freeing
  // its buffers when it is owned; nothing when none is equal.
  void remove(const TResultContainer& container);
  // Removes every record of the result type, freeing the owned ones.
  void removeByType(uint32_t resultType);
  // The records of the result type, in holder order; -1 selects all.
  std::vector<TResultContainer*> findByType(int64_t resultType);
  // The records with the page index, in holder order.
  std::vector<TResultContainer*> findByPage(uint32_t pageIndex);
  // The records whose result type is in the list, in holder order.
  std::vector<TResultContainer*> findByTypes(const std::vector<uint32_t>& resultTypes);
  // The records of the type whose light, top four bits cleared, is `light`.
  std::vector<TResultContainer*> findByTypeAndLight(uint32_t resultType, uint32_t light);
  // The records of the type under each light of the list: all of the first
  // light (holder order), then all of the second, and so on.
  std::vector<TResultContainer*> findByTypeAndLights(uint32_t resultType, const std::vector<uint32_t>& lights);
  // True when every raw image with a header and pixel rows has the size of
  // the others.
  bool haveEqualImageSizes() const;

  // Appends by reference a container of the type for the buffer (light 0,
  // length 8 when 0 is given, no text, list index 0, page 0).
  TResultContainer* AddContainer(uint32_t resultType, void* buffer, uint32_t length);
  // Appends by reference the process parameters at `address` as a container
  // of result type 51 (length 8) for the page.
  TResultContainer* AddProcessParams(void* address, uint32_t pageIndex);

 private:
  void refresh();

  TResultContainerList list_{0, nullptr};
  std::vector<TResultContainer> records_;
  std::vector<size_t> owned_;
};

// The distinct page indices of the list's containers in ascending order,
// 255 left out.
std::vector<uint32_t> getPageIndicesOfList(const TResultContainerList& list);
// The distinct page indices of the containers in ascending order, 255 left
// out; null pointers are skipped.
std::vector<uint32_t> getPageIndices(const std::vector<TResultContainer*>& containers);
// One holder per page index referencing (not owning) that page's records of
// the source, in source order; pages without records give no holder.
std::vector<std::shared_ptr<RclHolder>> splitRclByPages(const RclHolder& holder,
                                                        const std::vector<uint32_t>& pageIndices);
// The pointers whose container has XML text or an XML length of 0, in order:
// raw images that carry an exposure in XML_length are left out.
std::vector<TResultContainer*> dropXmlLengthOnlyContainers(const std::vector<TResultContainer*>& containers);

}  // namespace common::container
