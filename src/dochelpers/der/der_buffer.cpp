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

void ASN_DER_Buffer::Parse() {
  if ((flags & BorrowedTree) != 0 || data == nullptr) return;
  if (tree != nullptr) {
    ASN_DER_Node_Free(tree);
    delete tree;
  }
  tree = new ASN_DER_Node{};
  const uint16_t rootStatus = ASN_DER_Node_Parse(tree, data, length);
  status = rootStatus == ASN_DER_Good        ? StatusGood
           : rootStatus == ASN_DER_BadEncoding ? StatusBadEncoding
                                               : StatusFailed;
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
