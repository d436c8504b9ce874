// Shared pieces of the page pipeline: the processing-mask bits, the feature
// switches published for the wrappers and the video processing, the device
// mark, and the helpers the stages use to gather page images and to keep
// their facts in the result store.
#pragma once

#include "mainproc/ResultTypeCodes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "results/result_container.h"

class Lumtar40;
class TReaderDevice;
struct TFaceDetectionResult;

namespace lumtar {
class PageList;
}

namespace lumtar::pipeline {

// Processing-mask bits.
namespace mask {
inline constexpr uint32_t Graphics = 0x4;
inline constexpr uint32_t Crop = 0x10;
inline constexpr uint32_t DocType = 0x20;
inline constexpr uint32_t Mrz = 0x40;
inline constexpr uint32_t VisualZone = 0x80;
inline constexpr uint32_t Barcodes = 0x100;
inline constexpr uint32_t Authenticity = 0x200;
inline constexpr uint32_t MrzFromReader = 0x400;
inline constexpr uint32_t NoColourCompensation = 0x2000;
inline constexpr uint32_t NoDistortionCompensation = 0x4000;
inline constexpr uint32_t Locate = 0x8000;
inline constexpr uint32_t FocusGlare = 0x10000;
// Masks whose bits all leave location out.
inline constexpr uint32_t LocationFree = 0x194B;
inline constexpr uint32_t MrzDetectorSet = 0x614B;
}  // namespace mask

// Result types the stages keep.
namespace rt = lumtar::rt;

// Text-field types read here.
inline constexpr uint32_t kFieldMrzStrings = 51;
inline constexpr uint32_t kFieldMrzType = 35;
inline constexpr uint32_t kFieldCardAccessNumber = 159;

// Image state bits set by the pipeline.
inline constexpr uint32_t kPreOrientationDone = 32;
inline constexpr uint32_t kOrientationDone = 1024;
inline constexpr uint32_t kFinalTurnDone = 512;

// The key by which a light is ordered for acquisition.
uint32_t LightSortKey(uint32_t light);
// The acquisition order of the required lights (lights whose key is not in
// the order are left out).
std::vector<uint32_t> OrderLights(const std::vector<uint32_t>& required);

// The turn code of an orientation turned once more by 180 degrees (1 <-> 2,
// 4 and 8 stay, anything else 1).
uint32_t TurnBy180(uint32_t code);
// The upright document format of a turned one (10-12 -> 0, 13 -> 1, 14 -> 2).
int32_t UprightFormat(int32_t format);

// Device mark: the 8-byte payload of a reader, 0 everywhere without one.
std::vector<uint8_t> DeviceMarkPayload(const TReaderDevice* reader);
// Fills the mark sequence; 0, or -1 for an empty payload or sequence or
// fewer than two rows a bit.
int32_t EncodeDeviceMarkBits(const uint8_t* payload, size_t payloadLength, uint8_t* sequence, size_t count);
// Writes the mark into the first and last pixel column; 0, or -1 when the
// image is not marked.
int32_t StampDeviceMark(BITMAPINFO* header, uint8_t* bits, const uint8_t* payload, size_t payloadLength);

// The faces found on a page W wide and H high mark a passport spread: there
// is at least one, and every one lies wholly in the left or the right half
// (none reaches across the middle x = W / 2 or touches it from the right)
// and covers at most 0.021 of the page.
bool FacesMarkASpread(const TFaceDetectionResult& faces, int32_t width, int32_t height);

// ---- Helpers over the main object ----
// The page image list: views of the reader's ready, visible images of the
// current page (or page -1) whose state is below `stateLimit` (0: any, but
// never all ones), each taking the current page.
void AddPageImages(Lumtar40& object, PageList& list, uint32_t stateLimit = 0);
// The evidence list of the stages that ask a module about the whole page;
// `binding` adds the chosen type and its description, `flag` false the
// original resolution.
void AddEvidence(Lumtar40& object, PageList& list, bool flag, bool binding);
// The value carried in place by a container (0 for null).
uint32_t ValueOf(const TResultContainer* container);
bool HasData(const TResultContainer* container);
// Stores, for the current page, a container carrying a value in place.
void StoreValue(Lumtar40& object, uint32_t resultType, uint32_t value, uint32_t listIndex = 0);
// Stores a copy of a plain record for the current page.
void StoreRecord(Lumtar40& object, uint32_t resultType, const void* record, uint32_t length, uint32_t listIndex = 0);
// The text fields of an MRZ or visual container: their types in order.
std::vector<uint32_t> FieldTypes(const TResultContainer* container);
// The page's first image bitmap size; false without one.
bool FirstPageImageSize(Lumtar40& object, int32_t& width, int32_t& height);
// Multiplies the coordinates a container holds by the factor
// (scaleResultCoordinates: field and symbol rectangles of text results, MRZ
// print quality, document position with its resolution, MRZ detector
// quadrangles, face rectangles).
void ScaleResultContainer(TResultContainer* container, double factor);
// The stored process parameters as JSON text.
std::string ProcessParams();

}  // namespace lumtar::pipeline
