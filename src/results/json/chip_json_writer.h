// The chip-results JSON writer: the chip library registers it when it
// initialises, and the container writer asks it for the JSON of the chip raw
// data, binary data and original graphics containers (types 101, 104, 105).
// Until one is registered those containers are written with their header
// only.
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/result_container.h"

class IChipResultsJsonWriter {
 public:
  virtual ~IChipResultsJsonWriter() = default;
  // Fills `output` with the chip data of the container, built with the
  // caller's allocator.
  virtual void WriteSession(rapidjson::Value& output, const TResultContainer& container,
                            JsonAllocator& allocator, bool flag) = 0;
};

// Publishes the process-wide writer (null withdraws it). The writer must
// outlive every container writer that may still run.
void RegisterChipResultsJsonWriter(IChipResultsJsonWriter* writer);
// The registered writer, or null.
IChipResultsJsonWriter* ChipResultsJsonWriter();
