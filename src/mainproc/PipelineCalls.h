// What the page stages ask of the functional-library wrappers, in one
// place: each call answers "not done" (false, null or a non-zero code) while
// the wrapper behind it is not active.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wintypes.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/result_container.h"

namespace lumtar {
class PageList;
}

namespace lumtar::calls {

// ---- MRZ reader ----
bool MrzReaderActive();
int32_t MrzFormat();
void SetMrzFormat(int32_t format);
// Hint 2, last-read flag cleared, per-document state dropped.
void ResetMrzReader();
// True when the last module read succeeded and left a text result.
bool MrzLastReadSucceeded();
bool MrzVisaFlag();
void SetMrzVisa(bool on, const RECT* rect);
RECT MrzVisaRect();
// Reads the MRZ of the listed images through the MRZ reader module and
// stores its results for the current page; true when read.
bool MrzReaderProcess(PageList& images, bool requireChecksums);
void MrzTransferResult();
void MrzTransferTestQuality();
void MrzClearStoredGeometry();
// The document format of one image through the module's format export;
// false when the export is not bound.
bool MrzGetDocFormat(const TResultContainer* image, int32_t& format);

// ---- MRZ detector ----
bool MrzDetectorActive();
// Brings the MRZ detector and reader wrappers up when the connected readers
// did not (their features did not name the MRZ); true when both are active.
bool EnsureMrzActive();
// Runs the detector over `list` (input and output). `resolution` in/out
// (pixels per metre, 0 unknown), may be null.
bool ReadMrzWithDetector(PageList& list, const std::string& params, int32_t* resolution, bool last);
// Reads the card access number of `input` into `output`.
bool ReadCanWithDetector(PageList& input, const std::string& params, PageList& output);

// ---- Visual OCR ----
void ResetVisualOcr();
// The chosen document type record the visual OCR wrapper keeps.
TOneCandidate WorkCandidate();
void SetWorkCandidate(const void* record60);
void SetWorkCandidateId(int32_t id);
// Empty record, identifier -1, not valid.
void ClearWorkCandidate();
bool WorkCandidateValid();
void SetWorkCandidateValid(bool valid);
bool FindDocumentType(PageList& evidence, bool full);
bool GetDocInfoByKey(PageList& evidence, const std::string& key);
bool NeedMoreLights();
void ResetDocumentTypeResults();
void BindDocument(PageList& evidence);
void ProcessBarcodes(PageList& images);
void TransferBarcodesResult();
// Page processing in text or graphics mode.
void ProcessPage(PageList& evidence, int32_t text, int32_t graphics, int32_t extra);
void TransferTextResult(int32_t mode, int32_t extra);
// The graphics result the wrapper holds after graphics mode, or null.
void* GraphicsResult();
// The text fields (a visual text record) the wrapper holds after text mode,
// or null.
void* TextResult();
void ProcessAuthenticity(PageList& evidence);
// True while depersonalisation rules are set.
bool DepersonalisationRulesSet();
// Applies the depersonalisation rules to the stored results and the current
// reader's page images (nothing without rules).
void ApplyDepersonalisation();

// ---- Document bounds ----
bool BoundsActive();
// Brings the document-location wrapper up when the connected readers did
// not (their features did not name document location); true when active.
bool EnsureBoundsActive();
bool BoundsHasProcessFunction();
void DropBoundsPosition();
// The last position the locator found, or null.
const TDocumentPosition* BoundsPosition();
// The main position found over `list` (its outputs appended to it), or null.
const TDocumentPosition* FindDocumentBounds(PageList& list, const std::string& params);
// 0 on success.
int32_t CropRotateDocument(PageList& list, const std::string& params);
// A command of the bounds module through the wrapper's process function.
int BoundsCommand(int command, PageList& input, const std::string& params, TResultContainerList** output);

// ---- Faces and text recognition ----
bool FaceLocatorKeepsResult();
void DropFaceLocatorResult();
// Recognises the text fields of the holder; the output list (module's) or null.
TResultContainerList* RecogniseText(PageList& holder, const std::string& params);

}  // namespace lumtar::calls
