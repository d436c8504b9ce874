#include "modularity/ErrorCodes.h"

namespace common::modularity {
namespace {

#include "modularity/ErrorCodeList.inc"

}  // namespace

std::span<const ErrorCodeRecord> ErrorCodeTable() { return kErrorCodeList; }

}  // namespace common::modularity
