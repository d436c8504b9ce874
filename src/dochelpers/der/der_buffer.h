// Owner of DER bytes and of the node tree parsed from them.
#pragma once

#include <cstdint>

#include "dochelpers/der/der_node.h"

// Holds DER bytes (a private copy or borrowed) and their parsed tree. Richer
// records of the chip code embed one.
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

  ASN_DER_Buffer() = default;
  ASN_DER_Buffer(const ASN_DER_Buffer&) = delete;
  ASN_DER_Buffer& operator=(const ASN_DER_Buffer&) = delete;
  ~ASN_DER_Buffer() { Release(); }

  // Takes the bytes (copied or borrowed) and parses them.
  void Init(const uint8_t* bytes, uint64_t count, bool copy);
  // Parses the data into a new root unless the tree is borrowed or there are
  // no data; the status follows the root's: 1, 0x80000002 for a bad encoding,
  // 0x80000001 for any other failure. A failing tree is kept for inspection.
  void Parse();
  // Frees the tree unless borrowed and the data if owned; length, flags and
  // status stay.
  void Release();
};
