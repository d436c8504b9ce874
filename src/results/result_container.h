// Result containers: the typed records every module and the host exchange.
//
// The records are shared byte for byte with host programs and with the other
// libraries of the system: fixed-width fields, 4-byte packing, and a static
// size check on each. A container says what a result is (result type), under
// which light and for which page it was made, and where its data lies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

namespace common::container {
class RclHolder;
}
class TDib;
namespace Json {
class Value;
}

#pragma pack(push, 4)

// The pixels of one image: a 1064-byte bitmap information block (header and
// a 256-entry palette) and the bottom-up rows, each padded to 4 bytes.
struct TRawImageContainer {
  BITMAPINFO* bmi;
  uint8_t* bits;
};

// One typed result.
//
// `buffer` holds the type-specific payload (a record, raw bytes, or for a few
// internal types a value stored in the pointer field itself). For raw images
// without XML text `XML_length` carries the exposure; a `page_idx` of 255 is
// reserved and kept by every copy.
struct TResultContainer {
  uint32_t result_type;
  uint32_t light;
  uint32_t buf_length;
  uint8_t* buffer;
  uint32_t XML_length;
  uint8_t* XML_buffer;
  uint32_t list_idx;
  uint32_t page_idx;
};

// A counted, contiguous array of container records: the form handed to the
// host and passed to and from modules.
struct TResultContainerList {
  uint32_t Count;
  TResultContainer* List;

  // Container at `index`, or null when the index is not below `Count`.
  static TResultContainer* At(const TResultContainerList* list, uint32_t index);
  // First container of `resultType` whose light (low 28 bits) equals `light`
  // and whose page index equals `pageIndex`; -1 matches any light / page.
  static TResultContainer* Find(const TResultContainerList* list, uint32_t resultType,
                                int32_t light = -1, int32_t pageIndex = -1);

  // Appends a container to a holder by reference: the buffer stays the
  // caller's. A length of 0 is stored as 8 (one pointer-sized item). Pointers
  // to earlier records of the holder are invalid afterwards.
  static TResultContainer* Add(common::container::RclHolder& holder, uint32_t resultType,
                               void* buffer, uint32_t bufLength, uint32_t pageIndex);
  // Appends an owned deep copy of a new container (length 0 stored as 8).
  static void AddResult(common::container::RclHolder& holder, uint32_t resultType,
                        void* buffer, uint32_t bufLength, uint32_t pageIndex);
  // Appends an owned copy of a parsed document description as a type-63
  // container (length 40); the caller's value is only read.
  static void AddDocumentJson(common::container::RclHolder& holder, const Json::Value* document,
                              int32_t pageIndex);
};

// A counted array of pointers to container records. An owning list
// (`Borrowed` 0) owns its container records (and, for raw images, the small
// TRawImageContainer record; for file images the buffer and XML text); a
// borrowed list points at containers owned elsewhere. The array always has
// exactly `Count` entries and no entry is null.
struct TResultContainerPointersList {
  uint32_t Count;
  TResultContainer** List;
  uint8_t Borrowed;

  // Empties the list; afterwards it is empty and owning.
  void Clear();
  // Appends a container: a borrowed list stores the pointer, an owning list a
  // flat copy of the record (ownership of its buffers passes to the list).
  void Add(TResultContainer* container);
  // Appends a new record referencing the caller's buffer; nothing for null.
  void AddNew(uint32_t resultType, uint32_t bufLength, uint32_t light, void* buffer,
              uint32_t pageIndex);
  // Appends a raw-image container viewing the given bitmap blocks (no pixel
  // copy). With `name` set, XML_buffer points at the zero-terminated UTF-16
  // name (not copied) and XML_length is its size in bytes, terminator included.
  void AddDib(uint32_t light, BITMAPINFO* bmi, uint8_t* bits, const char16_t* name,
              uint32_t resultType, uint32_t pageIndex, bool withName);
  // The same for a bitmap, which keeps its blocks and name.
  void AddDib(uint32_t light, TDib& dib, uint32_t resultType, uint32_t pageIndex, bool withName);
  // Removes the entry at `index`; frees its record only, never its buffers.
  void RemoveAt(uint32_t index);
  // Removes every entry of `resultType`; frees their records only.
  void RemoveType(uint32_t resultType);
  // Makes this list a borrowed view of the entries of `source` whose result
  // types are not in `excluded` (an array of `excludedCount` codes).
  void AssignFiltered(const TResultContainerPointersList& source, const uint32_t* excluded,
                      size_t excludedCount);
};

#pragma pack(pop)

static_assert(sizeof(TRawImageContainer) == 16);
static_assert(sizeof(TResultContainer) == 40);
static_assert(offsetof(TResultContainer, buffer) == 12);
static_assert(offsetof(TResultContainer, XML_buffer) == 24);
static_assert(offsetof(TResultContainer, page_idx) == 36);
static_assert(sizeof(TResultContainerList) == 12);
static_assert(offsetof(TResultContainerList, List) == 4);
static_assert(sizeof(TResultContainerPointersList) == 16);
static_assert(offsetof(TResultContainerPointersList, Borrowed) == 12);

// Deep copy of one container (raw images share their bitmap blocks and rows;
// other types are copied by result type). Null for a null source.
TResultContainer* CloneResultContainer(const TResultContainer* source, uint32_t pageIndex);
// Frees a container made by CloneResultContainer with what the clone owns.
// Returns null.
TResultContainer* FreeResultContainer(TResultContainer* container);

// A new flat list holding copies of the records of `pointers` that carry data
// (buffer and length set, or a value type 94, 95, 75 or 76). Buffers are
// shared; free it with FreeFlatResultContainerList.
TResultContainerList* MakeResultContainerList(const TResultContainerPointersList& pointers);
// Frees a list made by MakeResultContainerList: the record array and the list
// record, nothing behind the records.
void FreeFlatResultContainerList(TResultContainerList* list);
