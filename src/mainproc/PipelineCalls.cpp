#include "mainproc/PipelineCalls.h"

#include <cstring>

#include "common/log/logger.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/PageList.h"
#include "mainproc/wrappers/MemberWrappers.h"
#include "api/ResultListOps.h"

namespace lumtar::calls {

static_assert(sizeof(TOneCandidate) == 60);

namespace {

// A pointer list over a working list for the wrappers that append their
// outputs to one: the records are the working list's (buffers shared), the
// appended containers are copied back into the working list and freed.
class PointersView {
 public:
  explicit PointersView(PageList& list) : list_(list), base_(static_cast<uint32_t>(list.Count())) {
    for (size_t i = 0; i < list.Count(); ++i) pointers_.Add(list.At(i));
  }
  ~PointersView() {
    for (uint32_t i = 0; pointers_.List && i < pointers_.Count; ++i) {
      TResultContainer* c = pointers_.List[i];
      if (i >= base_) {
        list_.AddCopy(c);
        lumtar40::FreeStoredContainer(c);
      } else {
        delete c;
      }
      pointers_.List[i] = nullptr;
    }
    pointers_.Borrowed = 1;
    pointers_.Clear();
  }
  TResultContainerPointersList* get() { return &pointers_; }

 private:
  PageList& list_;
  uint32_t base_;
  TResultContainerPointersList pointers_{0, nullptr, 0};
};

}  // namespace

bool MrzReaderActive() { return Wrappers().mrzReader.IsActive(); }
int32_t MrzFormat() { return Wrappers().mrzReader.state; }
void SetMrzFormat(int32_t format) { Wrappers().mrzReader.state = format; }

void ResetMrzReader() {
  TMRZReader& r = Wrappers().mrzReader;
  r.state = 2;
  r.pageFlag = false;
  r.Free(false);
}

bool MrzLastReadSucceeded() { return Wrappers().mrzReader.pageFlag && Wrappers().mrzReader.lastResult != nullptr; }
bool MrzVisaFlag() { return Wrappers().mrzReader.visaStatus != 0; }

void SetMrzVisa(bool on, const RECT* rect) {
  TMRZReader& r = Wrappers().mrzReader;
  r.visaStatus = on ? 1 : 0;
  if (rect) {
    r.visaBounds[0] = rect->left;
    r.visaBounds[1] = rect->top;
    r.visaBounds[2] = rect->right;
    r.visaBounds[3] = rect->bottom;
  }
}

RECT MrzVisaRect() {
  const TMRZReader& r = Wrappers().mrzReader;
  return RECT{r.visaBounds[0], r.visaBounds[1], r.visaBounds[2], r.visaBounds[3]};
}

bool MrzReaderProcess(PageList& images, bool requireChecksums) {
  if (!Wrappers().mrzReader.IsActive()) return false;
  return Wrappers().mrzReader.Process(images.Flat(), requireChecksums);
}

void MrzTransferResult() { Wrappers().mrzReader.TransferResult(); }
void MrzTransferTestQuality() { Wrappers().mrzReader.TransferTestQuality(); }
void MrzClearStoredGeometry() { lumtar::ClearStoredMrzGeometry(); }

bool MrzGetDocFormat(const TResultContainer* image, int32_t& format) {
  TMRZReader& r = Wrappers().mrzReader;
  if (!r.getDocFormat) return false;
  format = 3;
  if (!image || !image->buffer) return true;
  // The library writes the format it derives from the image's size; a
  // refusal leaves the format unknown.
  int32_t found = 3;
  if (r.getDocFormat(reinterpret_cast<TRawImageContainer*>(image->buffer), &found) == 0) format = found;
  return true;
}

bool MrzDetectorActive() { return Wrappers().mrzDetector.IsActive(); }

bool EnsureMrzActive() {
  FunctionalLibraries& w = Wrappers();
  if (!w.mrzDetector.IsActive()) {
    w.mrzDetector.ResetResults();
    w.mrzDetector.PlainInit();
  }
  if (!w.mrzReader.IsActive()) w.mrzReader.Init();
  return w.mrzDetector.IsActive() && w.mrzReader.IsActive();
}

bool ReadMrzWithDetector(PageList& list, const std::string& params, int32_t* resolution, bool last) {
  // The detector reads a copy of the images and appends its results.
  std::vector<TResultContainer> records;
  for (size_t i = 0; i < list.Count(); ++i) records.push_back(*list.At(i));
  TResultContainerList images{static_cast<uint32_t>(records.size()), records.empty() ? nullptr : records.data()};
  TResultContainerPointersList target{0, nullptr, 0};
  bool done = false;
  const bool found = Wrappers().mrzDetector.ReadMrzWithDetector(&images, &target, params, resolution, &done, last);
  for (uint32_t i = 0; target.List && i < target.Count; ++i) {
    list.AddCopy(target.List[i]);
    lumtar40::FreeStoredContainer(target.List[i]);
    target.List[i] = nullptr;
  }
  target.Clear();
  return found;
}

bool ReadCanWithDetector(PageList& input, const std::string& params, PageList& output) {
  TResultContainerPointersList target{0, nullptr, 0};
  const bool found = Wrappers().mrzDetector.ReadCanWithDetector(input.Flat(), &target, params);
  for (uint32_t i = 0; target.List && i < target.Count; ++i) {
    output.AddCopy(target.List[i]);
    lumtar40::FreeStoredContainer(target.List[i]);
    target.List[i] = nullptr;
  }
  target.Clear();
  return found;
}

void ResetVisualOcr() { Wrappers().visualOcr.ResetState(); }

TOneCandidate WorkCandidate() {
  TOneCandidate c{};
  const std::array<uint8_t, 60> record = Wrappers().visualOcr.chosen.Copy();
  static_assert(sizeof(c) == sizeof(record));
  std::memcpy(&c, record.data(), sizeof(c));
  return c;
}

void SetWorkCandidate(const void* record60) {
  Wrappers().visualOcr.chosen.Assign(record60);
}

void SetWorkCandidateId(int32_t id) { Wrappers().visualOcr.chosen.SetId(id); }

void ClearWorkCandidate() {
  Wrappers().visualOcr.chosen.Clear();
  Wrappers().visualOcr.documentTypeChosen = false;
  // A pass starts without the last pass's request for another light.
  Wrappers().visualOcr.needMoreLights = false;
}

bool WorkCandidateValid() { return Wrappers().visualOcr.documentTypeChosen; }
void SetWorkCandidateValid(bool valid) { Wrappers().visualOcr.documentTypeChosen = valid; }

bool FindDocumentType(PageList& evidence, bool full) {
  return Wrappers().visualOcr.FindDocumentType(evidence.Flat(), full);
}

bool GetDocInfoByKey(PageList& evidence, const std::string& key) {
  return Wrappers().visualOcr.GetDocInfoByKey(evidence.Flat(), key);
}

// Set when the wrapper put the document type off until the reader shoots
// the light the recognition missed: the type waits for that light instead
// of being reported unrecognised.
bool NeedMoreLights() { return Wrappers().visualOcr.needMoreLights; }
void ResetDocumentTypeResults() { Wrappers().visualOcr.recPass.ResetResults(); }
void BindDocument(PageList& evidence) { Wrappers().visualOcr.BindDocument(evidence.Flat()); }

void ProcessBarcodes(PageList& images) { Wrappers().visualOcr.ProcessBarcodesList(images.Flat()); }
void TransferBarcodesResult() { Wrappers().visualOcr.TransferBarcodesResult(); }

void ProcessPage(PageList& evidence, int32_t text, int32_t graphics, int32_t extra) {
  Wrappers().visualOcr.Process(evidence.Flat(), text != 0, graphics != 0, extra != 0);
}

void TransferTextResult(int32_t mode, int32_t extra) { Wrappers().visualOcr.TransferResult(mode != 0, extra != 0); }
void* GraphicsResult() { return Wrappers().visualOcr.graphicsResult; }
void* TextResult() { return Wrappers().visualOcr.textResult; }
void ProcessAuthenticity(PageList& evidence) { Wrappers().visualOcr.ProcessAuthenticity(evidence.Flat()); }
bool DepersonalisationRulesSet() { return Wrappers().depersonalizer.HasRules(); }
void ApplyDepersonalisation() { Wrappers().depersonalizer.Apply(); }

bool BoundsActive() { return Wrappers().bounds.IsActive(); }
bool EnsureBoundsActive() { return Wrappers().bounds.IsActive() || Wrappers().bounds.Init(); }
bool BoundsHasProcessFunction() { return Wrappers().bounds.HasProcessFunction(); }
void DropBoundsPosition() { Wrappers().bounds.StoreDocumentPosition(nullptr); }
const TDocumentPosition* BoundsPosition() { return Wrappers().bounds.StoredDocumentPosition(); }

const TDocumentPosition* FindDocumentBounds(PageList& list, const std::string& params) {
  if (!Wrappers().bounds.IsActive()) return nullptr;
  PointersView view(list);
  return Wrappers().bounds.FindDocumentLocation(view.get(), params.empty() ? nullptr : params.c_str());
}

int32_t CropRotateDocument(PageList& list, const std::string& params) {
  const int32_t r = Wrappers().bounds.CropRotateDocument(list.Flat(), params.empty() ? nullptr : params.c_str());
  list.SyncFromFlat();
  return r;
}

int BoundsCommand(int command, PageList& input, const std::string& params, TResultContainerList** output) {
  return Wrappers().bounds.Process(command, input.Flat(), params.empty() ? nullptr : params.c_str(), output,
                                   nullptr);
}

bool FaceLocatorKeepsResult() { return Wrappers().faceLocator.keptResult != nullptr; }
void DropFaceLocatorResult() { Wrappers().faceLocator.ClearLastFace(); }

TResultContainerList* RecogniseText(PageList& holder, const std::string& params) {
  TResultContainerList* output = nullptr;
  if (Wrappers().visualOcr.imSegger.Process(holder.Flat(), &output, params) != 0) return nullptr;
  return output;
}

}  // namespace lumtar::calls
