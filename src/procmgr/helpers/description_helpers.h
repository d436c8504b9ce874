// Facts read from a document description (the JSON object bound to a page
// under "document"): sizes, MRZ presence, authenticity settings, related
// pages and documents, portrait and barcode areas. Every reader has a fixed
// default for a missing member; none writes to a description.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "results/records/face_detection_records.h"
#include "results/records/geometry_records.h"

namespace common::container {
class RclHolder;
}
namespace common::log {
class function_scope;
}

namespace rclhelp {

using common::container::RclHolder;

// "docSizeMM" "w" and "h"; 0 x 0 when missing.
std::pair<float, float> getDocSizeMM(const Json::Value& description);
// "dType"; 0 without "document".
int32_t getDType(const Json::Value& description);
// "dAuthenticity" of the holder's description; 0 when missing.
int32_t getDAuthenticity(RclHolder& holder);
// "authenticity"/"photoEmbedType"; -1 when any level is missing.
int32_t getPhotoEmbedType(const Json::Value& description);
// "authenticity"/"photoReplacementCheck"; false when missing.
bool getPhotoReplacementCheck(const Json::Value& description);
// "dHandwrittenOption" of the description text; false when missing.
bool getHandwrittenOption(const std::string& descriptionText);
// The "childDocuments" values (`ids` cleared first; empty when not an array).
void getChildDocumentIds(const Json::Value& description, std::vector<int32_t>& ids);
// The "pairPage" values of the description of the document `id`.
void getPairPages(int32_t id, std::vector<int32_t>& pages);
// For each identifier in order: a non-zero "dMRZ" answers true, zero goes
// on; a missing "dMRZ" answers true when `byDefault` is true, else goes on.
// False after the last identifier.
bool hasMrzByDescription(const std::vector<int32_t>& ids, bool byDefault);
// For each identifier: a non-zero "dIssuedFrom" / "dIssuedTo" is stored as
// the first / second value of its entry (created at {0, 0} on first store).
void collectIssuedPeriods(const std::vector<int32_t>& ids, std::map<int32_t, std::pair<int32_t, int32_t>>& periods);
// (6 - UVExp) x 0.25 of the first chosen candidate when its UVExp is
// non-zero, else (6 - "dUVExp") x 0.25 of its description ("dUVExp"
// defaults to 6).
double getUvExposureFactor(RclHolder& holder);
// The largest "chipPage" of the chosen documents (identifier 1 counts as
// page 0; 0 and -1 are skipped); -1 when none gives one.
int32_t getChipPage(RclHolder& holder);
// Reads "auth/<n>.uv", "auth/<n>.au" and "auth/<n>.ext", n being the
// description's "number" or, per bit of "AuthSourceType" (1 for UV and EXT,
// 2 for AU), its "AuthSourceDocumentID". True when "number" is 0 or absent,
// also without a description (then "Document ID not found. Exit" is logged
// through `log` and nothing is read); false otherwise.
bool readAuthenticityDataFiles(RclHolder& holder, std::string& uv, std::string& au, std::string& ext,
                               common::log::function_scope& log);

// A description rectangle ("relRect", units of 1e-9 m, vertical axis upwards)
// in pixels of an image of `ppm` pixels per metre and `height` rows; with a
// height of 0 top and bottom are only ordered.
TRect relRectToPixels(const int32_t rel[4], int32_t ppm, int32_t height);

// The description rectangle of the portrait area (field type 201), in
// description units, with its light, orientation and layer.
struct PortraitGraphicRect {
  TRect rect{0, 0, 0, 0};
  int32_t lightType = 0;
  int32_t fieldType = 0;
  int32_t orientation = 0;
  int32_t layer = 0;
};
// -1 without "document"/"graphicRects" or record, or when a field of type
// 201 has an empty "relRect"; else 0 with the last such field stored.
int32_t getPortraitGraphicRect(const Json::Value& description, PortraitGraphicRect* record);
// The number of "graphicRects" items of a portrait type (201, 210, 212).
int32_t countPortraitGraphicRects(RclHolder& holder);
// Whether the detected face (`FaceRect`, vertical axis upwards) lies in a
// portrait area of the description (`description` when given, else the
// holder's): an area (in pixels of the first sized image, moved by its
// layer's binding offset) at least as large as the face that holds more than
// half of it. The first such area is stored in the face's `FieldRect` and
// its "number" in `GraphFieldNumber`, and `noMatch` is cleared; no matching
// area sets `noMatch`. A face that already carries a match, an empty holder,
// an image without resolution and a description without "document" or
// "graphicRects" clear `noMatch`; a null face and an empty "graphicRects"
// set it.
void matchPortraitToGraphicRect(RclHolder& holder, TFaceDetectionItem* face, bool& noMatch,
                                const Json::Value* description = nullptr);
// The "number" of the description's barcode area that covers more than 55
// percent of `rect` ({left, top, right, bottom} pixels of the first sized
// image, after the layer's binding offset); else, for barcode type 14 the
// area of "codeType" 8192 and for 15 that of 16384; 0 when nothing matches.
int32_t findBarcodeRectNumber(RclHolder& holder, const TRect& rect, int32_t barcodeType);
// The non-zero "pdf417Codec" values of "barcodeRects", in order.
std::vector<int32_t> getPdf417Codecs(RclHolder& holder);

}  // namespace rclhelp
