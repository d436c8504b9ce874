// The result queries of the exported interface: _CheckResult with its
// dispatch by result type and its output modes, the raw page images, the
// item-by-item walk of text and graphics results, _ResultTypeAvailable and
// the host's raw image containers. None takes the API lock; they use the
// result store's own mutexes.
#pragma once

#include <cstdint>
#include <string>

#include "results/result_container.h"

class Lumtar40;

namespace lumtar40 {

// A container, or a status code of the result queries.
struct QueryResult {
  TResultContainer* container = nullptr;
  int32_t status = 0;
};

QueryResult check_result(Lumtar40& object, int32_t type, int32_t index, uint32_t output, int64_t param);
QueryResult ExportResult(Lumtar40& object, TResultContainer* container, uint32_t output, const std::string& path);
QueryResult check_result_raw_image(Lumtar40& object, uint32_t type, int32_t index, uint32_t output,
                                   const std::string& path);
// Frees the text of the raw-image result container and clears it (before a
// processing command).
void ResetRawImageResult(Lumtar40& object);
// Clears the raw-image result container when it refers to the bytes of a
// stored result about to be freed (its file bytes, or the bitmap blocks of
// its image). Called by whatever frees a stored result, under the lock of
// the list that holds it.
void ForgetRawImageResultOf(const TResultContainer& freed);
// The raw images _CheckResult can hand out for a raw image type.
uint32_t CountRawImageResults(Lumtar40& object, uint32_t type);

// The exported calls' bodies.
TResultContainer* CheckResult(int32_t type, int32_t index, int32_t output, int64_t param);
int32_t CheckResultFromList(TResultContainer* container, int32_t output, int64_t param);
int32_t ResultTypeAvailable(int32_t type);
int32_t AllocRawImageContainer(TRawImageContainer** container, int32_t width, int32_t height,
                               int32_t bitsPerPixel, int32_t pixelsPerMeter);
int32_t FreeRawImageContainer(TRawImageContainer* container);

// Writes the data to the file, creating its folders; 0 or WriteFailed.
// Folder creation failures are raised (std::filesystem::filesystem_error).
int32_t WriteResultFile(const std::string& path, const void* data, size_t size);
// Puts the bytes on the clipboard in one format; 0, ClipboardError or
// ClipboardMemory. Opening and closing the clipboard included.
int32_t PutOnClipboard(uint32_t format, const void* data, size_t size);

}  // namespace lumtar40
