// Page ordering of a document's results: the main (data) page becomes page
// 0, the other pages follow in a stable order, document-wide results go to
// page 0 and results of the person to page 255; and three small page
// reassignments.
#pragma once

#include <cstdint>

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// The main-page rules, each a page index or -1.
// 1: the only page whose chosen document's description has recognTag 0.
int32_t findMainPageByRecognTag(RclHolder& holder);
// 2: the first page whose chosen document name holds none of " SIDE ",
// " PAGE " and " COVER".
int32_t findMainPageByDocumentName(RclHolder& holder);
// 3: the page of the most probable or relatively largest face detection.
int32_t findMainPageByFace(RclHolder& holder);
// 4: the page of the first graphics result with a portrait field.
int32_t findPageWithPortraitField(RclHolder& holder);

// A page is known by its images. Recognition retags a page's results with
// its document's identifier, while results made afterwards from the
// request's images keep the page the request gave (the request entry's
// index): such results of a page without images nor a chosen document join
// the page the images of that request entry are on.
void joinPagesOfRequestImages(RclHolder& holder);
// Renumbers the pages of every container: the main page first (after
// joining the pages of the request's images).
void reorderPagesByMainPage(RclHolder& holder);
// The same operation under the name the result generation uses.
inline void renumberResultPages(RclHolder& holder) { reorderPagesByMainPage(holder); }

// Face detections take the page of the first chosen document candidate.
void alignFaceDetectionPage(RclHolder& holder);
// The containers of a page whose chosen document identifier is b move to
// page b; main-document-info entries of the two pages trade places.
void setPageIndicesFromCandidateIds(RclHolder& holder);
// The PDF text container takes the first page with a document position.
void assignPdfTextPage(RclHolder& holder);

}  // namespace rclhelp
