// The graphics module: cuts the graphic fields of a document (portrait,
// signature and the other picture fields) out of the page images and answers
// one graphics result (type 6) per page. With a bound document description
// its "graphicRects" are cropped; without one a single default portrait is
// taken from the detected face, from fixed margins for a photo, or from the
// standard portrait zone of the document format.
#pragma once

#include <cstdint>
#include <memory>

#include "modularity/ModuleProcessFunction.h"
#include "results/records/face_detection_records.h"
#include "results/records/geometry_records.h"
#include "results/result_container.h"

struct TDocVisualExtendedInfo;

namespace common::container {
class RclHolder;
}

namespace graphics_lib {

// Millimetres from the document's left and top edges (all zero: none).
struct PortraitZone {
  float left = 0, top = 0, right = 0, bottom = 0;
};

// The standard portrait zone of the document format (0, 10, 11, 12 by the
// MRZ result; 1, 13; 2); none for any other format.
PortraitZone getStandardPortraitZone(int32_t docFormat, const TDocVisualExtendedInfo* mrz);
// The largest face whose rectangle lies more than 85 % inside the zone
// (pixels, left-top-right-bottom); null when none.
const TFaceDetectionItem* findFaceInZone(const TFaceDetectionResult* faces, const TRect& zone);
// The face to crop as the document's portrait, or null.
const TFaceDetectionItem* selectDocumentPortraitFace(const TFaceDetectionResult* faces,
                                                     const TDocVisualExtendedInfo* mrz,
                                                     const TRawImageContainer* image, int32_t docFormat);
// Adds an owned deep copy of a container of the result type over `buffer`
// (light 0, buffer length 8, no XML) for the page index.
void addContainerCopy(common::container::RclHolder& holder, uint32_t resultType, void* buffer, uint32_t pageIndex);
// Adds a graphics container with one portrait (type 201) holding the image
// for the page index; 0.
int32_t addPortraitGraphicField(common::container::RclHolder& output, const TRawImageContainer& image,
                                const TRect& rect, uint32_t pageIndex);

class CGraphicsWork {
 public:
  // 0 when the page's description has "document", else 2; adds at most one
  // graphics container.
  int32_t GetGraphicFields(common::container::RclHolder& page, common::container::RclHolder& output,
                           const char* json);
  // Adds at most one graphics container with one portrait.
  void GetDefaultGraphics(common::container::RclHolder& page, common::container::RclHolder& output);
};

class GraphicsProcess : public moduleprocessgl::IProcessFunction {
 public:
  GraphicsProcess();
  ~GraphicsProcess() override;
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

 private:
  std::shared_ptr<CGraphicsWork> work_;
  std::shared_ptr<common::container::RclHolder> output_;
};

}  // namespace graphics_lib
