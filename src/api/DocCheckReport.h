// The document-check transaction report: made on request from the stored
// results by a report writer that the report library registers, kept as a
// stored result of the current page (type 73 for the version-2 schema, 92
// for the current schema) and handed out again until the results are
// cleared. Without a registered writer no report is made (26).
#pragma once

#include <cstdint>

#include "results/result_container.h"

class Lumtar40;

namespace lumtar40 {

// The version-2 schema writer: the stored results, the image results and
// the host's containers; the transaction's processing flags and the minor
// version of the schema. True with `*text` set (the writer's allocation).
using ReportWriterV4 = bool (*)(const TResultContainerPointersList* input, char** text, uint32_t processingFlags,
                                int32_t minorVersion);
// The current-schema writer: copies of the stored and the image results.
using ReportWriterV2 = bool (*)(const TResultContainerList* input, char** text, uint32_t processingFlags);
// Frees a text the writers made.
using ReportTextFree = void (*)(char* text);

struct DocCheckReportWriters {
  ReportWriterV4 writeV4 = nullptr;
  ReportWriterV2 writeV2 = nullptr;
  ReportTextFree freeText = nullptr;
};
// Registers the writers (all null: none).
void SetDocCheckReportWriters(const DocCheckReportWriters& writers);

// Makes (or finds) the report of the type (73 or 92) for the current page:
// runs the lexical analysis first when no type-15 result is stored, reuses
// a stored report, else encodes every file image and calls the writer.
// `*text` gets the stored report's text (null on failure). Answers 0, the
// lexical analysis' answer when a stored report is reused, or 26.
int32_t MakeDocCheckReport(Lumtar40& object, uint32_t resultType, const TResultContainerList* hostContainers,
                           const char** text);

}  // namespace lumtar40
