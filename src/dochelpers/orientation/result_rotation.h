// Turning the results of a page so that the page reads upright: the page
// images, every rectangle, point and quadrangle of the page's result
// containers, the corner labels of the document position and the
// orientation of detected faces; and the decision how far a page must be
// turned (document type, else MRZ geometry, else faces).
//
// Turn codes: 1 none, 2 half turn, 4 quarter turn counter-clockwise as
// displayed, 8 quarter turn clockwise; any other value turns nothing. The
// turn size is the width and height of the image the coordinates refer to
// before the turn; coordinates turn only when both are positive. Every
// operation accepts a null record and then does nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/wintypes.h"
#include "results/records/authenticity_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/geometry_records.h"
#include "results/result_container.h"

inline constexpr int32_t kTurnNone = 1;
inline constexpr int32_t kTurnHalf = 2;
inline constexpr int32_t kTurnCounterClockwise = 4;
inline constexpr int32_t kTurnClockwise = 8;

// The clockwise angle of a turn code for log texts: 1 0, 8 90, 2 180, 4 270,
// any other 0.
int32_t TurnCodeDegrees(int32_t code);

// (x, y) -> 2: (W - x, H - y); 4: (y, W - x); 8: (H - y, x).
void RotatePoint(POINT* point, int32_t code, SIZE size);
// The same in single precision on an (x, y) pair of floats.
void RotatePointF(float* point, int32_t code, SIZE size);
// The rectangle's corners turned (an all-zero rectangle is left alone).
void RotateRect(TRect* rect, int32_t code, SIZE size);
// The same in single precision; an all-zero rectangle is turned like any other.
void RotateRectF(TRectF* rect, int32_t code, SIZE size);
// Turns the pixels: a half turn in place; a quarter turn into a new buffer
// with width and height exchanged (8, 24 and 32 bits per pixel). A top-down
// bitmap comes out bottom-up.
void RotateImageContainer(TRawImageContainer* image, int32_t code);
// Each rectangle of the list, then each point of its point lists.
void RotateAreaList(TAreaArray* areas, int32_t code, SIZE size);
// The element members of one authenticity check, by check type.
void RotateAuthenticityCheck(TAuthenticityCheckResult* check, int32_t code, SIZE size);
// Face rectangles; with a real turn also the landmarks and the orientation codes.
void RotateFaceDetection(TFaceDetectionResult* faces, int32_t code, SIZE size);
// One container's coordinates by its result type.
void RotateResultContainerCoordinates(TResultContainer* container, int32_t code, SIZE size);

// The turn code that makes a page read upright: from the chosen document
// type's description, else from the MRZ position, else from the first
// detected face; 1 when nothing tells.
int32_t GetFinalDocOrientation(const TResultContainerList* page);
// Turns the containers of every page of the list by the page's own
// orientation (uncropped images and face detections are left alone).
void CorrectRclRotation(TResultContainerList* list);
// The same, leaving alone every container `turnedBefore` answers true for
// (a result an earlier correction turned already); each page's orientation
// and turn size are still read from all of its containers.
void CorrectRclRotation(TResultContainerList* list, const std::function<bool(const TResultContainer&)>& turnedBefore);
// Turns the "rect" ({"x", "y", "width", "height"}) of every element of the
// JSON array held in the container a quarter turn counter-clockwise and
// replaces the container's text. Text that is no JSON array is left alone.
void RotateJsonRectList(TResultContainer* container, SIZE size);
// The half-turn fix-up of a page whose document was recognised upside down:
// its page images, the corner labels of its document positions and the
// glare areas of its image-quality result.
void TurnPageResults180(TResultContainerList* page, SIZE size);
