// RclHolder: a result-container holder whose list header always describes
// its current containers, so that a module can hand out the header as its
// output list. Records added by reference keep their buffers with their
// owner; owned records have their buffers released when the holder is
// cleared or destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "results/result_container.h"

struct TAuthenticityCheckList;

namespace common::container {

class ISerialize;

class RclHolder {
 public:
  RclHolder();
  // A holder referencing every record of `other`; it owns nothing.
  RclHolder(const RclHolder& other);
  // A holder referencing every container of the list (empty for null).
  explicit RclHolder(const TResultContainerList* list);
  // A holder referencing the containers; null pointers are skipped.
  explicit RclHolder(const std::vector<TResultContainer*>& containers);
  ~RclHolder();
  RclHolder& operator=(const RclHolder&) = delete;

  // The list header: List points at the first record, Count is their number.
  // Pointers into the list are invalid after the next append.
  TResultContainerList& list() { return list_; }
  const TResultContainerList& list() const { return list_; }

  // Appends the record by reference; returns the stored record.
  TResultContainer* add(const TResultContainer& container);
  // Appends by reference an authenticity record (type 20, light 0, length
  // 8) whose buffer is the check list; returns the stored record.
  TResultContainer* addAuthenticityCheckList(TAuthenticityCheckList* list);
  // Appends a copy of the record as owned; returns the stored record.
  TResultContainer* addOwned(const TResultContainer& container);
  // Appends every container of the list by reference; nothing for a null
  // list or a null List pointer.
  void addReferencesFromList(const TResultContainerList* list);
  // Appends an owned deep copy of every container of the list (page indices
  // kept); nothing for a null list or a null List pointer.
  void addCopiesFromList(const TResultContainerList* list);
  // An owned deep copy of the record (its own page index kept).
  void addCopy(const TResultContainer& container);
  // addCopy of every non-null item, in order.
  void addCopies(const std::vector<TResultContainer*>& containers);
  // add of every non-null item, in order.
  void addReferences(const std::vector<TResultContainer*>& containers);
  // add of every record of the other holder, in order.
  void addReferencesFrom(const RclHolder& other);
  // add of every non-null entry of the pointers list.
  void addReferencesFromPointersList(const TResultContainerPointersList* list);
  // add of every record of the vector.
  void addReferencesFromRecords(const std::vector<TResultContainer>& records);
  // add of each container of the list unless a record with the same type,
  // whole light, list index, page index and exposure is held already
  // (duplicates within the list are added once).
  void addMissingFromList(const TResultContainerList* list);
  // Clears the holder, then references the list's containers of that page.
  void addReferencesOfPage(const TResultContainerList* list, uint32_t pageIndex);
  // Clears the holder and reads the JSON container list into it (owned);
  // false, the holder empty, when it does not read.
  bool loadJson(const std::string& text);
  // Appends by reference a holder hand-over container (type 43, length 8)
  // pointing at `other`.
  TResultContainer* addHolderContainer(RclHolder* other);
  // Releases the buffers of the owned records and empties the holder.
  void clear();
  // True when a record equal to `container` in all its bytes is held and
  // owned.
  bool isOwned(const TResultContainer& container) const;

  // Removes the first record equal to `container` in all its bytes, freeing
  // its buffers when it is owned; nothing when none is equal.
  void remove(const TResultContainer& container);
  // Puts `owned` in the place of the first record equal to `held` in all its
  // bytes, as an owned record, releasing the old record's buffers when it was
  // owned; returns the stored record. Null, and `owned` left to the caller,
  // when no record is equal.
  TResultContainer* replace(const TResultContainer& held, const TResultContainer& owned);
  // Removes every record of the result type, freeing the owned ones.
  void removeByType(uint32_t resultType);
  void removeRecords(const std::vector<TResultContainer>& records);
  // Removes the pointed-to records (copied first: they may point here).
  void removeContainers(const std::vector<TResultContainer*>& containers);
  void removeByTypes(const std::vector<uint32_t>& resultTypes);
  void removeByTypeAndLight(uint32_t resultType, uint32_t light);
  // Removes every record whose type is not in `keep`.
  void removeOtherTypes(const std::vector<uint32_t>& keep);

  // Moves every record, with its ownership and the holder's XML texts, to
  // `destination`, then empties this holder. A record the destination
  // references already becomes owned there instead of being stored twice.
  void moveAllTo(RclHolder& destination);
  // Moves every record identical to `container`.
  void moveContainerTo(RclHolder& destination, const TResultContainer& container);
  // Moves every record whose type is in the list.
  void moveTypesTo(RclHolder& destination, const std::vector<uint32_t>& resultTypes);
  // Hands what this holder owns to `destination`; afterwards this holder
  // references the same records in the same order and owns nothing.
  void transferOwnershipTo(RclHolder& destination);
  // Replaces every referenced record by an owned deep copy (the copies
  // follow the records owned before).
  void makeAllOwned();

  std::vector<TResultContainer*> getAll();
  std::vector<TResultContainer*> findByTypeAndPage(int64_t resultType, uint32_t pageIndex);
  // Page -1 selects every page; a record with page index -1 matches any.
  std::vector<TResultContainer*> findByTypeLightAndPage(int64_t resultType, int64_t pageIndex, uint32_t light);
  std::vector<TResultContainer*> findByTypeLightPageAndListIndex(int64_t resultType, uint32_t pageIndex,
                                                                 uint32_t light, uint32_t listIndex);
  std::vector<TResultContainer*> findRawImagesByLightAndListIndex(uint32_t light, uint32_t listIndex);
  bool hasType(int64_t resultType) const;
  bool hasRawImageOfLight(uint32_t light) const;
  std::vector<TResultContainer> copyContainerRecords() const;
  // Sets the page index of every held record.
  void setPageIndex(uint32_t pageIndex);
  // XML of every record but the chip results: owned records get it in
  // themselves; referenced ones get a text the holder keeps, the source
  // container unchanged.
  void serializeAll(ISerialize& serializer);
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

  // The move step of the move operations for the indices, ascending.
  void moveIndicesTo(RclHolder& destination, const std::vector<size_t>& indices);
  int64_t indexOf(const TResultContainer& container) const;

  TResultContainerList list_{0, nullptr};
  std::vector<TResultContainer> records_;
  std::vector<size_t> owned_;
  std::vector<std::shared_ptr<std::vector<uint8_t>>> xmlTexts_;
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
// splitRclByPages over the holder's own page indices (255 left out).
std::vector<std::shared_ptr<RclHolder>> splitRclByPagesOfList(const RclHolder& holder);
// One holder per distinct list index, ascending.
std::vector<std::shared_ptr<RclHolder>> splitRclByListIndex(const RclHolder& holder);
// Two holders: the records whose type is in the list, then all others.
std::vector<std::shared_ptr<RclHolder>> splitRclByResultTypes(const RclHolder& holder,
                                                              const std::vector<uint32_t>& resultTypes);

// The pointers whose container has XML text or an XML length of 0, in order:
// raw images that carry an exposure in XML_length are left out.
std::vector<TResultContainer*> dropXmlLengthOnlyContainers(const std::vector<TResultContainer*>& containers);

}  // namespace common::container
