// Deep copy and release of container payloads by result type.
//
// Each record family contributes one row to the payload table (see
// container_payloads.cpp): how to copy and how to release the buffer of its
// result types. Types without a row are copied only when their buffer is
// null and their buffer is never released.
#pragma once

#include <cstdint>

#include "results/result_container.h"

// Copies the source into `destination`: header, a zero-terminated copy of the
// XML text, and the buffer deep-copied by result type; page_idx becomes
// `pageIndex` unless the source's is 255. Throws std::runtime_error
// "Unknown container type: <code>" for a type it cannot copy while the
// source's buffer is set, and std::length_error (nothing copied) for a
// record whose counts are out of range (see checkContainerCounts). Returns
// `destination`.
TResultContainer* copyResultContainer(const TResultContainer* source, uint32_t pageIndex,
                                      TResultContainer* destination);
// The same for a container whose arrays carry no allocation length (built by
// the host, or laid out flat by the chip interface): its counts are bounded
// by what a real record holds.
TResultContainer* copyForeignResultContainer(const TResultContainer* source, uint32_t pageIndex,
                                             TResultContainer* destination);

// A new container record holding a deep copy of `source`; a non-null
// `destination` is released and freed first. A null source returns
// `destination` unchanged.
TResultContainer* renewContainerCopy(const TResultContainer* source, uint32_t pageIndex,
                                     TResultContainer* destination);
// The same as renewContainerCopy.
TResultContainer* makeResultContainerCopy(const TResultContainer* source, uint32_t pageIndex,
                                          TResultContainer* destination);

// makeResultContainerCopy for a container the host built and keeps: its
// buffer is copied by FindHostPayloadCopy, so arrays are read by the records'
// own counts. Throws std::runtime_error for a type not accepted from the host
// and std::length_error for a record whose counts are out of range.
TResultContainer* makeHostResultContainerCopy(const TResultContainer* source, uint32_t pageIndex);

// Frees the buffer by result type and the XML text, and zeroes the header
// (the record itself is kept). Returns the container (null for null).
TResultContainer* releaseContainerBuffer(TResultContainer* container);

// Whether the payload table has a row for the result type.
bool IsCopyableResultType(uint32_t resultType);

// How many container payloads the copies above have deep-copied in this
// process so far (every thread; containers without a buffer not counted).
uint64_t ContainerDeepCopyCount();

// Multiplies the image coordinates held in the result by `factor` (after a
// page image was enlarged): the rectangles of text fields and their symbols
// (3, 17, 18, 26), the MRZ print-quality rows (7), the document position
// (85, Angle kept), the MRZ detector quadrangles (87) and the face
// detections (97). Whole-number coordinates are truncated toward zero.
// Nothing for other types, a null container or a null buffer.
void scaleResultCoordinates(TResultContainer* container, float factor);
