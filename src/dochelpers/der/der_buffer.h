// Owner of DER bytes and of the node tree parsed from them.
#pragma once

#include <cstdint>

#include "dochelpers/der/der_node.h"

// Holds DER bytes (a private copy or borrowed), their parsed tree, a status
// and a list of notification codes: the head of every parsed record of the
// chip code (richer records derive from it). A notification never changes
// the status.
struct ASN_DER_Buffer {
  enum : uint8_t {
    OwnsData = 0x01,      // `data` is a private copy freed by Release
    BorrowedTree = 0x02,  // `tree` belongs to someone else: never parsed, replaced or freed here
  };
  static constexpr int32_t StatusGood = 1;
  static constexpr int32_t StatusBadEncoding = static_cast<int32_t>(0x80000002u);
  static constexpr int32_t StatusFailed = static_cast<int32_t>(0x80000001u);

  uint8_t flags = 0;
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  ASN_DER_Node* tree = nullptr;
  int32_t status = StatusGood;
  uint32_t notificationCount = 0;
  uint32_t* notifications = nullptr;  // capacity grows in steps of four entries

  ASN_DER_Buffer() = default;
  ASN_DER_Buffer(const ASN_DER_Buffer&) = delete;
  ASN_DER_Buffer& operator=(const ASN_DER_Buffer&) = delete;
  virtual ~ASN_DER_Buffer() { Free(); }

  // Takes the bytes (copied or borrowed) and parses them.
  void Init(const uint8_t* bytes, uint64_t count, bool copy);
  // Parses the data into a new root unless the tree is borrowed or there are
  // no data; the status follows the root's: 1, 0x80000002 for a bad encoding,
  // 0x80000001 for any other failure. A failing tree is kept for inspection.
  void Parse();
  // Frees the tree unless borrowed and the data if owned; length, flags and
  // status stay.
  void Release();

  // Init and an empty notification list.
  void InitFromBytes(const uint8_t* bytes, uint64_t count, bool copy);
  // Data and length become the node's whole TLV (never copied). With
  // `borrow` the node itself becomes the tree; otherwise the bytes are parsed
  // into a tree of the record's own. A null node leaves an empty record with
  // status 1.
  void InitFromNode(const ASN_DER_Node* node, bool borrow);
  // Appends the code (without `allowDuplicate` every earlier occurrence is
  // removed first); returns the index of the appended entry.
  uint32_t AddNotification(uint32_t code, bool allowDuplicate);
  // Removes every occurrence of the code, keeping the order of the rest.
  void RemoveNotification(uint32_t code);
  bool HasNotification(uint32_t code) const;
  // Frees the notification list, then releases the record.
  void Free();
};
