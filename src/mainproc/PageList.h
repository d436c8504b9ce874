// A working list of result containers for one stage: views of the page
// images, references to stored results and owned copies, freed together.
// Stages hand it to the modules as a flat container list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "results/result_container.h"

class TDib;

namespace lumtar {

class PageList {
 public:
  PageList() = default;
  ~PageList();
  PageList(const PageList&) = delete;
  PageList& operator=(const PageList&) = delete;

  // A raw-image container viewing the bitmap (no pixel copy).
  TResultContainer* AddImage(uint32_t light, TDib& dib, int32_t page, uint32_t resultType = 1);
  // An owned deep copy (images copied too); `page` -2 keeps the container's.
  TResultContainer* AddCopy(const TResultContainer* container, int32_t page = -2);
  // A record copy sharing the buffer of its owner.
  TResultContainer* AddReference(const TResultContainer* container);
  // A container carrying a 32-bit value in place of its buffer.
  TResultContainer* AddValue(uint32_t resultType, uint32_t value, int32_t page);
  // An owned copy of a plain record of `length` bytes.
  TResultContainer* AddRecord(uint32_t resultType, const void* record, uint32_t length, int32_t page);
  // Owned copies of every container of a module's output.
  void AddCopiesOf(const TResultContainerList* output, int32_t page = -2);

  size_t Count() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  TResultContainer* At(size_t index) const { return index < entries_.size() ? entries_[index].container : nullptr; }
  TResultContainer* Find(uint32_t resultType) const;
  TResultContainer* FindLast(uint32_t resultType) const;
  std::vector<TResultContainer*> FindAll(uint32_t resultType) const;
  // Removes (and frees what the list owns of) the containers picked.
  size_t RemoveIf(const std::function<bool(const TResultContainer&)>& pick);
  size_t RemoveType(uint32_t resultType);
  void Clear();

  // The list as the modules take it; valid until the list changes.
  const TResultContainerList* Flat();
  // Takes the containers back from the flat records a module may have
  // changed in place (light, page, list index, buffer of images).
  void SyncFromFlat();

 private:
  enum class Kind { View, Owned, Reference, Value };
  struct Entry {
    TResultContainer* container;
    Kind kind;
  };
  static void Release(Entry& entry);
  std::vector<Entry> entries_;
  std::vector<TResultContainer> flat_;
  TResultContainerList flatList_{0, nullptr};
};

}  // namespace lumtar
