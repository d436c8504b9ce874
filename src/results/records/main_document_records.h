// The main document and its child documents (result type 98), with whether
// each child has been processed. Shared with host programs byte for byte,
// 4-byte packing.
#pragma once

#include <cstdint>

#pragma pack(push, 4)

struct TChildDocument {
  uint32_t ID;
  uint32_t Processed;  // non-zero once the child has been processed
};

struct TMainDocumentInfo {
  uint32_t ID;
  uint32_t ChildCount;
  TChildDocument* ChildDocumentsList;
};

#pragma pack(pop)

static_assert(sizeof(TChildDocument) == 8);
static_assert(sizeof(TMainDocumentInfo) == 16);
