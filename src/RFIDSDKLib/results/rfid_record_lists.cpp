// Counted record lists of the chip library and their release.
#include "RFIDSDKLib/results/rfid_record_lists.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_records.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/asn_x509.h"

namespace {

// The array reallocated to `slots` entries of `T`; null (and the old array
// kept) when the size does not fit or the allocation fails.
template <typename T>
T* Resized(T* items, uint64_t slots) {
  if (slots == 0 || slots > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
  return static_cast<T*>(std::realloc(items, static_cast<size_t>(slots) * sizeof(T)));
}

// Room for one more entry at index `count`: the array grows by four slots
// when the count is a multiple of four. False when it cannot.
template <typename T>
bool MakeRoom(T*& items, uint32_t count) {
  if (count % 4 != 0) return items != nullptr;
  if (count > std::numeric_limits<uint32_t>::max() - 4) return false;
  T* grown = Resized(items, static_cast<uint64_t>(count) + 4);
  if (grown == nullptr) return false;
  items = grown;
  return true;
}

// Removes every entry equal to `value`, keeping the order of the rest.
template <typename T>
uint32_t RemoveAll(T* items, uint32_t count, T value) {
  if (items == nullptr) return count;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (items[i] != value) items[kept++] = items[i];
  return kept;
}

template <typename Record>
void FreeRecords(RFIDList* list) {
  if (list == nullptr) return;
  uint64_t* items = list->Items;
  const uint32_t count = list->Count;
  for (uint32_t i = 0; items != nullptr && i < count; ++i) {
    uint64_t slot = items[i];
    if (slot != 0) delete reinterpret_cast<Record*>(static_cast<uintptr_t>(slot));
  }
  std::free(items);
  list->Items = nullptr;
  list->Count = 0;
}

}  // namespace

void* RFIDList_At(const RFIDList* list, int64_t index) {
  if (list == nullptr || index < 0) return nullptr;
  const uint64_t* items = list->Items;
  if (items == nullptr || index >= static_cast<int64_t>(list->Count)) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(items[index]));
}

uint64_t* RFIDList_SlotAt(RFIDList* list, int64_t index) {
  if (list == nullptr || index < 0) throw RFIDListOutOfBounds();
  uint64_t* items = list->Items;
  if (items == nullptr || index >= static_cast<int64_t>(list->Count)) throw RFIDListOutOfBounds();
  return items + index;
}

int32_t RFIDValueList_Add(RFIDList* list, const uint64_t* value, bool keepDuplicates) {
  if (list == nullptr) return -1;
  uint32_t count = list->Count;
  if (value == nullptr) return static_cast<int32_t>(count) - 1;
  const uint64_t v = *value;
  uint64_t* items = list->Items;
  if (!keepDuplicates) count = RemoveAll(items, count, v);
  list->Count = count;
  if (!MakeRoom(items, count)) return static_cast<int32_t>(count) - 1;
  items[count] = v;
  list->Items = items;
  list->Count = count + 1;
  return static_cast<int32_t>(count);
}

int32_t RFIDList_Add(RFIDList* list, const void* item) {
  const uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(item));
  return RFIDValueList_Add(list, &v, true);
}

void RFIDList_Compact(RFIDList* list) {
  if (list == nullptr) return;
  const uint32_t count = list->Count;
  uint64_t* old = list->Items;
  uint64_t* fresh = Resized<uint64_t>(nullptr, static_cast<uint64_t>(count / 4) * 4 + 4);
  if (fresh == nullptr) return;
  uint32_t kept = 0;
  for (uint32_t i = 0; old != nullptr && i < count; ++i)
    if (old[i] != 0) fresh[kept++] = old[i];
  std::free(old);
  // Shrinking never fails to keep the data: realloc keeps the block when it
  // cannot move it.
  uint64_t* shrunk = Resized(fresh, static_cast<uint64_t>(kept / 4) * 4 + 4);
  list->Items = shrunk != nullptr ? shrunk : fresh;
  list->Count = kept;
}

void RFIDList_Clear(RFIDList* list) {
  if (list == nullptr) return;
  std::free(list->Items);
  list->Items = nullptr;
  list->Count = 0;
}

void RFIDList_FreeArray(RFIDList* list) { RFIDList_Clear(list); }

int32_t RFIDCodeList_Add(RFIDCodeList* list, uint32_t code, bool allowDuplicates) {
  if (list == nullptr) return -1;
  uint32_t count = list->Count;
  uint32_t* codes = list->Codes;
  if (!allowDuplicates) count = RemoveAll(codes, count, code);
  list->Count = count;
  if (!MakeRoom(codes, count)) return static_cast<int32_t>(count) - 1;
  codes[count] = code;
  list->Codes = codes;
  list->Count = count + 1;
  return static_cast<int32_t>(count);
}

void RFIDCodeList_Clear(RFIDCodeList* list) {
  if (list == nullptr) return;
  std::free(list->Codes);
  list->Codes = nullptr;
  list->Count = 0;
}

namespace RFIDUtils {
void CopyCodes(const RFIDList* source, RFIDCodeList* target) {
  if (target == nullptr) return;
  RFIDCodeList_Clear(target);
  if (source == nullptr || source->Items == nullptr) return;
  const uint64_t* items = source->Items;
  for (uint32_t i = 0; i < source->Count; ++i)
    RFIDCodeList_Add(target, static_cast<uint32_t>(items[i] & 0xFFFFFFFFu), true);
}
}  // namespace RFIDUtils

void ASN_DER_ValueList_Free(RFIDList* list) { FreeRecords<ASN_DER_Value>(list); }
void ASN_DER_PairList_Free(RFIDList* list) { FreeRecords<ASN_DER_Buffer>(list); }
void ASN_DER_PairList_FreeItems(RFIDList* list) { FreeRecords<ASN_DER_Buffer>(list); }
void TASN_AttributeList_Free(RFIDList* list) { FreeRecords<TASN_Attribute>(list); }
void TASN_AlgorithmIdentifierList_Free(RFIDList* list) { FreeRecords<TASN_AlgorithmIdentifier>(list); }
void TASN_SignerInfoList_Free(RFIDList* list) { FreeRecords<TASN_SignerInfo>(list); }
void TASN_CertificateList_FreeItems(RFIDList* list) { FreeRecords<TASN_Certificate>(list); }
void TASN_CRLList_Free(RFIDList* list) { FreeRecords<TASN_CRL>(list); }
void SecurityInfoList_Free(RFIDList* list) { FreeRecords<TASN_SecurityInfo>(list); }
void SecurityInfoList_FreeProtocolVersionInfos(RFIDList* list) { FreeRecords<TASN_SecurityInfo>(list); }
void SecurityInfoList_FreeAlgorithmInfos(RFIDList* list) { FreeRecords<TASN_SecurityInfo>(list); }
void SecurityInfoList_FreeTerminalAuthenticationInfos(RFIDList* list) { FreeRecords<TASN_SecurityInfo>(list); }
void SecurityInfoList_FreeSequenceInfos(RFIDList* list) { FreeRecords<TASN_SecurityInfo>(list); }
void SecurityInfoList_FreeEIDSecurityInfos(RFIDList* list) { FreeRecords<TASN_SecurityInfo>(list); }
void SecurityInfoList_FreeValueInfos(RFIDList* list) { FreeRecords<TASN_SecurityInfo>(list); }
void SecurityInfoList_FreeDomainParameterInfos(RFIDList* list) { FreeRecords<TASN_SecurityInfo>(list); }
void SecurityInfoList_FreePublicKeyInfos(RFIDList* list) { FreeRecords<TASN_SecurityInfo>(list); }
void SecurityInfoList_FreePACEInfos(RFIDList* list) { FreeRecords<TASN_SecurityInfo>(list); }

void RFIDList_FreeObjects(RFIDList* list, void (*release)(void*)) {
  if (list == nullptr) return;
  for (uint32_t i = 0; list->Items != nullptr && i < list->Count; ++i) {
    void* object = reinterpret_cast<void*>(static_cast<uintptr_t>(list->Items[i]));
    if (object != nullptr && release != nullptr) release(object);
    list->Items[i] = 0;
  }
  RFIDList_Compact(list);
}
