// Container helpers the modules share: filters by light, the light
// families, the document description and processing parameters of a holder,
// the focus verdict of the image-quality results, the barcode type filter of
// the processing parameters and the binding offset of description
// rectangles.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include <json/value.h>

#include "results/records/document_position_records.h"
#include "results/records/geometry_records.h"
#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// The pointers whose container light (all 32 bits) equals `light`, in order.
std::vector<TResultContainer*> filterContainersByLight(const std::vector<TResultContainer*>& containers,
                                                       uint32_t light);
// The white family (6, 0x800000, 4, 2, 32, 0x400000, 0x4000006) followed by
// the infrared family (24, 0x1000000, 16, 8, 64, 0x10000000).
std::vector<uint32_t> getWhiteAndIrLights();

// The holder's document description: its first parsed description record
// (63) when it has one, else the text of its first description-text record
// (68) parsed, else the description of its first chosen document type
// fetched from the description module; null when none gives one.
void getDocumentJson(RclHolder& holder, Json::Value& value);
// getDocumentJson; when that gives nothing and a text is given, the text
// parsed (null on a parse error). Returns 0.
int32_t getDocumentJsonOrParse(RclHolder& holder, const char* text, Json::Value& value);
// A copy of the value of the holder's first processing-parameters record
// (51) that has a buffer; else the text parsed; else null.
Json::Value getProcessParams(RclHolder& holder, const char* text);
// The value (without its terminator) of the first text field of that type
// in the first container of the result type that holds a text-field list;
// empty when there is no such container or field.
std::string getFieldTextFromList(const TResultContainerList* list, uint32_t resultType, uint32_t fieldType);
std::string getFieldTextFromList(RclHolder& holder, uint32_t resultType, uint32_t fieldType);
// False when an image-quality result (30) holds a focus check (type 1) whose
// result is 0 (failed); true otherwise.
bool isImageFocusPassed(RclHolder& holder);

// The barcode type codes named in "processParam" / "doBarcodes" of the text
// (any case; "BCT_ALL_1D" names every linear code); `types` is emptied
// first and unknown names are skipped.
void parseBarcodeTypeFilter(const char* text, std::vector<int32_t>& types);
// The barcode type code of one description "codeType" bit; 0 for any value
// that is not a known single bit.
int32_t barcodeMaskBitToType(uint32_t bit);

// Moves a {left, top, right, bottom} rectangle by the binding offset of the
// layer (vertical offset negated unless `positive`) and clips it to the
// first raw image with a size. -1, rectangle unchanged, for a negative
// layer, no binding result or entry for the layer, or a score below
// `threshold`; 0 otherwise.
int32_t applyBindOffsetToRectSigned(const TResultContainerList* list, TRect& rect, int32_t layer,
                                    float threshold, bool positive);
// The same for an {x, y, width, height} rectangle: x plus and y minus the
// offset, then the intersection with the first raw image with a size (all
// zero when empty).
int32_t applyBindOffsetToRect(const TResultContainerList* list, int32_t& x, int32_t& y, int32_t& width,
                              int32_t& height, int32_t layer, float threshold);

// The positions of the holder's document-position (85) records that have a
// buffer, in holder order; with a non-zero filter only those whose
// ResultStatus shares a bit with it.
std::vector<TDocumentPosition*> getDocumentPositions(RclHolder& holder, uint8_t filter = 0);
// LeftTop, LeftBottom, RightBottom, RightTop.
std::vector<POINT> getPositionCorners(const TDocumentPosition& position);
// Width: mean of the bottom and top edges; height: mean of the right and
// left edges (Euclidean, double precision).
std::pair<float, float> getQuadrangleSize(const TDocumentPosition& position);
// The inner angles in degrees at LeftTop, RightTop, RightBottom, LeftBottom;
// not a number at a corner whose two neighbours give a zero-length edge.
std::array<float, 4> getQuadrangleAngles(const TDocumentPosition& position);

}  // namespace rclhelp
