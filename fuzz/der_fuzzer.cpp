// Feeds arbitrary bytes to the DER reader: parse, every getter on every node
// with the size query and the copy, and the DER objects built from the tree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dochelpers/der/der_buffer.h"
#include "dochelpers/der/der_node.h"
#include "dochelpers/der/der_object.h"

namespace {

void exercise(const ASN_DER_Node& node) {
  uint8_t tag[4];
  ASN_DER_Node_GetTagNumber(&node, tag, sizeof(tag));
  ASN_DER_Node_GetType(&node);
  ASN_DER_Node_GetClass(&node);
  bool flag = false;
  ASN_DER_Node_GetBoolean(&node, 0, &flag);
  for (uint8_t mode : {0, 1, 2, 3}) {
    uint64_t size = 0;
    std::vector<uint8_t> buf;
    auto fetch = [&](auto getter) {
      size = 0;
      if (getter(nullptr, &size) != ASN_DER_BufferTooSmall) return;
      buf.assign(static_cast<size_t>(size) + 1, 0);
      getter(buf.data(), &size);
    };
    fetch([&](uint8_t* d, uint64_t* s) { return ASN_DER_Node_GetInteger(&node, mode, true, d, s); });
    uint8_t unused = 0;
    fetch([&](uint8_t* d, uint64_t* s) { return ASN_DER_Node_GetBitString(&node, mode, &unused, d, s); });
    fetch([&](uint8_t* d, uint64_t* s) { return ASN_DER_Node_GetOctetString(&node, mode, d, s); });
    fetch([&](uint8_t* d, uint64_t* s) {
      return ASN_DER_Node_GetString(&node, mode, reinterpret_cast<char*>(d), s);
    });
    fetch([&](uint8_t* d, uint64_t* s) {
      return ASN_DER_Node_GetObjectIdentifier(&node, mode, reinterpret_cast<char*>(d), s);
    });
  }
  for (uint64_t i = 0; i < node.childCount; ++i) exercise(node.children[i]);
  if (node.childCount > 0) ASN_DER_Node_FindChild(&node, &node.children[node.childCount - 1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that any read past the input is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);

  ASN_DER_Buffer buffer;
  buffer.Init(copy.get(), size, false);
  if (buffer.tree != nullptr) {
    exercise(*buffer.tree);
    ASN_DER_Object object(*buffer.tree);
    if (!object.encoding.empty()) {
      // The re-encoding is DER of a tree of the same shape: it parses again.
      ASN_DER_Node again{};
      ASN_DER_Node_Init(&again, reinterpret_cast<const uint8_t*>(object.encoding.data()), object.encoding.size());
      ASN_DER_Node_Free(&again);
    }
  }
  return 0;
}
