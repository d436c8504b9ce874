// One row of the round-trip table: a result type, a generator of a filled
// container of that type, and the payload key its JSON must carry.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "JsonTestSupport.h"

namespace json_test {

struct RoundTripCase {
  uint32_t resultType;
  std::function<TResultContainer(RecordGenerator&)> make;
  const char* payloadKey;
  // The key the reader takes the payload from, when it is not the one
  // written.
  const char* readKey = nullptr;
};

// Names the row in test output (the default printer would dump its bytes).
inline void PrintTo(const RoundTripCase& row, std::ostream* os) { *os << "result type " << row.resultType; }

// A container of the type holding `buffer`, with a varied header.
TResultContainer MakeContainer(uint32_t type, void* buffer, uint32_t length, RecordGenerator& g);

// The rows of the device, authenticity, MRZ, database, document description,
// status, position, quality, face, binding and child-document results.
std::vector<RoundTripCase> RecordFamilyCases();

}  // namespace json_test
