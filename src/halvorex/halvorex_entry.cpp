// Entry points of the preprocessing and authenticity library: the module
// command entry, the callback setters, the authenticity interface and
// checks, the region preprocessing and the chromatic aberration decreaser,
// and the load and unload hooks. No exception leaves an export.
#include <cstdint>

#include "common/export.h"
#include "halvorex/authenticity.h"
#include "halvorex/checks.h"
#include "halvorex/color_filters.h"
#include "halvorex/preproc_roi.h"
#include "quorzel/module_callbacks.h"
#include "quorzel/module_lifecycle.h"

namespace {

// Forms the boundary between the host and the library: exported functions forward to halvorex or
// quorzel and turn a thrown exception into a fixed failure value. Guarded does that conversion,
// and each export chooses the value that fits its own family of status codes. The load hook brings
// up the module and then the authenticity part before the host can call an export, and the unload
// hook finalises the module. No state is kept here; argument checks and results are left to the
// functions called.
__attribute__((constructor)) void OnLoad() {
  // Comes before AUTH_Init so that the authenticity part starts on an initialised module. OnUnload
  // passes the same ModuleKind, and the two have to stay in step.
  quorzel::InitializeModule(quorzel::ModuleKind::Preprocessor);
  try {
    // The status is dropped, because a load hook has no caller to give it to. An exception is
    // swallowed for the same reason: leaving the hook, it would end the process while the library
    // loads.
    halvorex::AUTH_Init();
  } catch (...) {
  }
}

// The image-primitive libraries are released. The authenticity state and the
// colour filter's points are freed by their own destructors: when the process
// exits, the exit handlers have destroyed them before this runs.
__attribute__((destructor)) void OnUnload() { quorzel::FinalizeModule(quorzel::ModuleKind::Preprocessor); }

// Runs the body at once and returns its result unchanged, so the lambdas may capture the export's
// parameters by reference. Being noexcept, it would end the process if something were thrown
// outside the try block. Nothing is rolled back on failure: output written before the exception
// stays written.
template <class F>
int32_t Guarded(int32_t failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

using halvorex::kAuthUnexpected;
// Used by the exports that answer with image-primitive statuses, so an exception reaches the
// caller as the library's general error and not as a code from the authenticity range.
constexpr int32_t kPrimitiveError = ippStsErr;

}  // namespace

// An exception is answered with 1, unlike the 0 of the callback setters below. The three unnamed
// pointers are accepted to keep the signature and are not passed on.
TAVRIN_EXPORT int32_t processgl(int32_t command, void* data, void*, void*, void*) {
  return Guarded(1, [&] { return quorzel::ProcessCommand(command, data); });
}

TAVRIN_EXPORT int32_t _SetLogFunction(void* callback) {
  return Guarded(0, [&] { return quorzel::SetLogFunction(callback); });
}

TAVRIN_EXPORT int32_t _SetNotifyFunction(void* callback) {
  return Guarded(0, [&] { return quorzel::SetNotifyFunction(callback); });
}

// The load hook has already called the same function when a host gets here, so AUTH_Init has to
// accept a repeated call. Unlike the hook, this export hands the status back.
TAVRIN_EXPORT int32_t _AUTH_Init() {
  return Guarded(kAuthUnexpected, [] { return halvorex::AUTH_Init(); });
}

TAVRIN_EXPORT int32_t _AUTH_ProcessCommand(int32_t command, TResultContainerList* containers, void** result) {
  return Guarded(kAuthUnexpected, [&] { return halvorex::AUTH_ProcessCommand(command, containers, result); });
}

TAVRIN_EXPORT int32_t _AUTH_ExchangeData(int32_t dataType, TMemBuffer* data) {
  return Guarded(kAuthUnexpected, [&] { return halvorex::AUTH_ExchangeData(dataType, data); });
}

TAVRIN_EXPORT int32_t ImProc_IRB900_Check(TResultContainerList* containers, void** result) {
  // The halvorex:: qualifier separates the library function from the export of the same name.
  // Without it the call would resolve to this export and recurse without end.
  return Guarded(kAuthUnexpected, [&] { return halvorex::ImProc_IRB900_Check(containers, result); });
}

TAVRIN_EXPORT int32_t ImProc_Holograms_Check(TResultContainerList* containers, TObjectsList* objects, void** result) {
  return Guarded(kAuthUnexpected, [&] { return halvorex::ImProc_Holograms_Check(containers, objects, result); });
}

// Fills a container supplied by the caller instead of handing back a result pointer, and reports
// an exception as kAuthMeasureFailed, not as kAuthUnexpected like the checks above.
TAVRIN_EXPORT int32_t ImProc_Security_Paper_Checks(TResultContainerList* containers, int32_t checks,
                                                   TResultContainer* output) {
  return Guarded(halvorex::kAuthMeasureFailed,
                 [&] { return halvorex::ImProc_Security_Paper_Checks(containers, checks, output); });
}

// The processing options are separate integers here, so swapping two of them still compiles; the
// order has to match PreprocImageRoi exactly. The struct variants below take them as one
// PreprocRoiOptions.
TAVRIN_EXPORT int32_t ippPreprocImageRoi(const uint8_t* src, int32_t srcStep, IppiSize srcSize, const IppiRect* rect,
                                         int32_t bits, uint8_t* dst, int32_t dstStep, int32_t grayMode,
                                         int32_t median, int32_t smooth, int32_t sharpen, int32_t unused,
                                         int32_t contrast) {
  return Guarded(kPrimitiveError, [&] {
    return halvorex::PreprocImageRoi(src, srcStep, srcSize, rect, bits, dst, dstStep, grayMode, median, smooth,
                                     sharpen, unused, contrast);
  });
}

TAVRIN_EXPORT int32_t ippPreprocImageRoiStruct(const uint8_t* src, int32_t srcStep, IppiSize srcSize,
                                               const IppiRect* rect, int32_t bits, uint8_t* dst, int32_t dstStep,
                                               const halvorex::PreprocRoiOptions* options) {
  return Guarded(kPrimitiveError, [&] {
    return halvorex::PreprocImageRoiStruct(src, srcStep, srcSize, rect, bits, dst, dstStep, options);
  });
}

TAVRIN_EXPORT int32_t ippPreprocResizeImageRoiStruct(const uint8_t* src, int32_t srcStep, IppiSize srcSize,
                                                     const IppiRect* rect, int32_t bits, uint8_t* dst,
                                                     int32_t dstStep, IppiSize dstSize,
                                                     const halvorex::PreprocRoiOptions* options) {
  return Guarded(kPrimitiveError, [&] {
    return halvorex::PreprocResizeImageRoiStruct(src, srcStep, srcSize, rect, bits, dst, dstStep, dstSize, options);
  });
}

// Has the same parameter list as ippPreprocResizeImageRoiStruct, so the compiler cannot notice
// when one is forwarded to the other's function.
TAVRIN_EXPORT int32_t ippPreprocResizeImageRoiStructExt(const uint8_t* src, int32_t srcStep, IppiSize srcSize,
                                                        const IppiRect* rect, int32_t bits, uint8_t* dst,
                                                        int32_t dstStep, IppiSize dstSize,
                                                        const halvorex::PreprocRoiOptions* options) {
  return Guarded(kPrimitiveError, [&] {
    return halvorex::PreprocResizeImageRoiStructExt(src, srcStep, srcSize, rect, bits, dst, dstStep, dstSize,
                                                    options);
  });
}

// Works in place: data is both source and destination, so after a failure the caller may no longer
// hold the original picture.
TAVRIN_EXPORT int32_t Chromatic_Aberration_Decreaser_8u_C3IR(uint8_t* data, int32_t step, IppiSize size,
                                                             int32_t level) {
  return Guarded(kPrimitiveError, [&] { return halvorex::ChromaticAberrationDecreaser(data, step, size, level); });
}

// The verdict goes to valid and the return value is the status. A caught exception writes nothing
// to valid, so the caller has to test the status first.
TAVRIN_EXPORT int32_t ImProc_UV_Validity_Of_MexCard(TResultContainerList* containers, int32_t* valid) {
  return Guarded(kAuthUnexpected, [&] { return halvorex::ImProc_UV_Validity_Of_MexCard(containers, valid); });
}

// Two images go through one call: size1 describes both src1 and dst1, size2 both src2 and dst2,
// while each of the four buffers has its own step.
TAVRIN_EXPORT int32_t ippExecuteColorFiltrForPatterns(const halvorex::PatternFilterParams* params, const uint8_t* src1,
                                                      int32_t src1Step, IppiSize size1, uint8_t* dst1,
                                                      int32_t dst1Step, const uint8_t* src2, int32_t src2Step,
                                                      IppiSize size2, uint8_t* dst2, int32_t dst2Step) {
  return Guarded(kPrimitiveError, [&] {
    return halvorex::ippExecuteColorFiltrForPatterns(params, src1, src1Step, size1, dst1, dst1Step, src2, src2Step,
                                                     size2, dst2, dst2Step);
  });
}

// Registering and releasing report an exception as kErrMissingArgument, not as kPrimitiveError
// like the filter exports around them.
TAVRIN_EXPORT int32_t ippRegisterColorTeacher(halvorex::TPointsStructTeacher* record) {
  return Guarded(halvorex::kErrMissingArgument, [&] { return halvorex::RegisterColorTeacher(record); });
}

TAVRIN_EXPORT int32_t ippReleaseColorTeacher(int32_t handle) {
  return Guarded(halvorex::kErrMissingArgument, [&] { return halvorex::ReleaseColorTeacher(handle); });
}

// The single roiSize stands for the grey, colour and destination images alike; the steps are what
// may differ between them.
TAVRIN_EXPORT int32_t ippExecuteColorFiltrByField(const TDocVisualExtendedField* visual,
                                                  const halvorex::TColorFilterField* field, const uint8_t* gray,
                                                  int32_t grayStep, IppiSize roiSize, const uint8_t* colour,
                                                  int32_t colourStep, uint8_t* dst, int32_t dstStep) {
  return Guarded(kPrimitiveError, [&] {
    return halvorex::ippExecuteColorFiltrByField(visual, field, gray, grayStep, roiSize, colour, colourStep, dst,
                                                 dstStep);
  });
}

TAVRIN_EXPORT int32_t ippExecuteColorFiltrByText(const TDocVisualExtendedField* visual,
                                                 const halvorex::TColorFilterField* field, const uint8_t* gray,
                                                 int32_t grayStep, IppiSize roiSize, const uint8_t* colour,
                                                 int32_t colourStep, uint8_t* dst, int32_t dstStep) {
  return Guarded(kPrimitiveError, [&] {
    return halvorex::ippExecuteColorFiltrByText(visual, field, gray, grayStep, roiSize, colour, colourStep, dst,
                                                dstStep);
  });
}

TAVRIN_EXPORT int32_t ippPreprocessingImageField(const TResultContainerList* list, const IppiRect* rect,
                                                 int32_t light, const halvorex::PreprocRoiOptions* options,
                                                 uint8_t* dst, int32_t dstStep, IppiSize dstSize) {
  return Guarded(kPrimitiveError, [&] {
    return halvorex::ippPreprocessingImageField(list, rect, light, options, dst, dstStep, dstSize);
  });
}

// No destination size is passed, unlike in ippPreprocessingImageField, so the caller has to
// provide a dst that is large enough beforehand.
TAVRIN_EXPORT int32_t ippExecuteColorFiltrByImage(const TResultContainerList* list,
                                                  const halvorex::TColorFilterField* field, uint8_t* dst,
                                                  int32_t dstStep) {
  return Guarded(kPrimitiveError, [&] { return halvorex::ippExecuteColorFiltrByImage(list, field, dst, dstStep); });
}
