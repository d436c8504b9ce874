// Owner of DER bytes and their tree.
#include "dochelpers/der/der_buffer.h"

#include <cstring>
#include <new>

void ASN_DER_Buffer::Init(const uint8_t* bytes, uint64_t count, bool copy) {
  Release();
  flags = static_cast<uint8_t>(copy ? OwnsData : 0);
  status = StatusGood;
  length = 0;
  if (bytes != nullptr && count != 0) {
    length = count;
    if (copy) {
      auto* own = new uint8_t[static_cast<size_t>(count)];
      std::memcpy(own, bytes, static_cast<size_t>(count));
      data = own;
    } else {
      data = bytes;
    }
  }
  Parse();
}

namespace {
int32_t StatusOfTree(uint16_t rootStatus) {
  return rootStatus == ASN_DER_Good        ? ASN_DER_Buffer::StatusGood
         : rootStatus == ASN_DER_BadEncoding ? ASN_DER_Buffer::StatusBadEncoding
                                             : ASN_DER_Buffer::StatusFailed;
}
}  // namespace

void ASN_DER_Buffer::Parse() {
  if ((flags & BorrowedTree) != 0) {
    // A borrowed tree is never re-parsed; only its status is taken over.
    if (tree != nullptr) status = StatusOfTree(tree->status);
    return;
  }
  if (data == nullptr) return;
  if (tree != nullptr) {
    ASN_DER_Node_Free(tree);
    delete tree;
  }
  tree = new ASN_DER_Node{};
  status = StatusOfTree(ASN_DER_Node_Parse(tree, data, length));
}

void ASN_DER_Buffer::Release() {
  if (tree != nullptr && (flags & BorrowedTree) == 0) {
    ASN_DER_Node_Free(tree);
    delete tree;
  }
  if (data != nullptr && (flags & OwnsData) != 0) delete[] data;
  data = nullptr;
  tree = nullptr;
}

void ASN_DER_Buffer::InitFromBytes(const uint8_t* bytes, uint64_t count, bool copy) {
  Init(bytes, count, copy);
  notificationCount = 0;
}

void ASN_DER_Buffer::InitFromNode(const ASN_DER_Node* node, bool borrow) {
  Release();
  flags = 0;
  length = 0;
  status = StatusGood;
  notificationCount = 0;
  if (node == nullptr) return;
  data = node->start;
  length = node->start != nullptr ? node->totalSize : 0;
  if (borrow) {
    flags = BorrowedTree;
    tree = const_cast<ASN_DER_Node*>(node);
  }
  Parse();
}

uint32_t ASN_DER_Buffer::AddNotification(uint32_t code, bool allowDuplicate) {
  if (!allowDuplicate) RemoveNotification(code);
  if (notificationCount % 4 == 0) {
    uint32_t* grown = new (std::nothrow) uint32_t[notificationCount + 4];
    if (grown == nullptr) return notificationCount == 0 ? 0 : notificationCount - 1;
    if (notificationCount != 0) std::memcpy(grown, notifications, notificationCount * sizeof(uint32_t));
    delete[] notifications;
    notifications = grown;
  }
  notifications[notificationCount] = code;
  return notificationCount++;
}

void ASN_DER_Buffer::RemoveNotification(uint32_t code) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < notificationCount; ++i)
    if (notifications[i] != code) notifications[kept++] = notifications[i];
  notificationCount = kept;
}

bool ASN_DER_Buffer::HasNotification(uint32_t code) const {
  for (uint32_t i = 0; i < notificationCount; ++i)
    if (notifications[i] == code) return true;
  return false;
}

void ASN_DER_Buffer::Free() {
  delete[] notifications;
  notifications = nullptr;
  notificationCount = 0;
  Release();
}
