// Small shared pieces of the main object's processing: the result-container
// filter, the lazily made module output holder, the lights a stage works on,
// container ordering, turn arithmetic, the light word of Bayer containers
// and the checks of calibration image words.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <json/value.h>

#include "results/rcl_holder.h"
#include "results/rcl_holder_slot.h"
#include "results/result_container.h"

class TReaderDevice;
class TDib;
struct BITMAPINFO;

namespace lumtar {

using ContainerPredicate = std::function<bool(TResultContainer*)>;
using ContainerAction = std::function<TResultContainer*(TResultContainer*)>;
using ListHook = std::function<void(TResultContainerPointersList*)>;

// Removes the containers the predicate picks (the action gets each removed
// one; by default it is freed); the number removed. An empty predicate
// removes nothing. The predicate is asked twice per container.
uint32_t FilterResultContainers(TResultContainerPointersList* list, ContainerPredicate predicate,
                                ContainerAction action, ListHook before, ListHook after);

// The module output slot's holder, made on first use.
using common::container::RclHolderSlot;
using common::container::EnsureRclHolder;

// The lights of a flag word a stage works on, in processing order, matched
// to what the reader offers (all lights without a reader).
void ProcessLightsFromFlags(uint32_t flags, std::vector<uint32_t>& out, const TReaderDevice* reader);

// Orders a container list by ascending page index (equal pages in no set
// order).
void SortContainersByPage(TResultContainerPointersList& list);

// Turn codes 1 (0°), 4 (90°), 2 (180°), 8 (270°): the code of B − A; 1 for
// codes outside the four.
int32_t RelativeTurn(int32_t a, int32_t b);

// The marker ORed into the light word of a Bayer container.
uint32_t BayerLightMarker(uint32_t bayerType);

// True for a light and selector the reader's calibration record accepts.
bool IsAcceptedCalibrationImageWord(uint32_t word);

// True when two video-frame results hold the same content: both missing, or
// of one type and then MRZ results (3) by their MRZ lines (field 51); records
// that hold pointers by what they point at (each copy has arrays of its
// own): images (1) and barcodes (5) field by field, the lexical, barcode-text
// and text results (15, 18, 19, 36) by their JSON form without text, page
// and list index; flat records by their bytes.
bool SameResultContent(const TResultContainer* a, const TResultContainer* b);

// Decodes an encoded image (JPEG, PNG, ...) into the bitmap; false on any
// failure.
bool DecodeImageToDib(TDib* dib, const uint8_t* bytes, uint32_t length);

// Encodes the bitmap as JPEG 2000 at a quality that shrinks with its size
// against the byte budget (positive); the bytes belong to the caller (delete[]), or
// null with `outLength` 0.
uint8_t* EncodeDibWithBudget(uint32_t budget, const uint8_t* bits, const BITMAPINFO* header,
                             uint32_t* outLength);

// True for the result types whose value travels in place of a buffer.
bool IsAlwaysPresentResultType(uint32_t resultType);

// A JSON array of the integers in order (empty for a null array).
Json::Value MakeJsonIntArray(const int32_t* values, uint32_t count);
Json::Value MakeJsonIntArray(const int32_t* values, int32_t count);

// Reader queries that answer false without a reader.
bool HasDoubleFrameLightsSafe(const TReaderDevice* reader);
bool IsModelGroupMSafe(const TReaderDevice* reader);
bool IsNotType10000001Safe(const TReaderDevice* reader);

}  // namespace lumtar
