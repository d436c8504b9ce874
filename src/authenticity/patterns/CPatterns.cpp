// The engine's lifecycle, command dispatch, input preparation and the small
// commands it answers itself.
#include "authenticity/patterns/CPatterns.h"

#include <cstring>
#include <exception>

#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternTeaching.h"
#include "common/images/device_image_correction.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/RawImages.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/scenario/ProcessingOptions.h"
#include "results/raw_image.h"
#include "results/record_copies.h"
#include "results/records/device_type_records.h"

namespace patterns {
namespace {

using common::container::RclHolder;

constexpr uint32_t kResultRawImage = 1;
constexpr uint32_t kResultDeviceType = 82;
constexpr uint32_t kLightUv = 128;
// Keeps the low 28 bits of a light code, so that flag bits in the top four do not hide the light
// itself: 0x40000080 & 0x0FFFFFFF gives 0x80, which equals kLightUv.
constexpr uint32_t kLightMask = 0x0FFFFFFF;
constexpr int32_t kCheckImagePattern = 4;
constexpr int32_t kCheckUvBackground = 0x4000;
constexpr int32_t kCheckPhoto = 0x8000;

// The logged name of a command; null for the codes that log none.
const char* CommandName(int32_t command) {
  // A code listed here is logged by dispatch before its branch runs. Codes such as 902 and 205
  // fall to null, and dispatch then skips that log line; 902 writes its own line with the mode
  // instead.
  switch (command) {
    case 900:
    case 937: return "ePC_Patterns_Process";
    case 901: return "ePC_Patterns_PreProcess";
    case 903: return "ePC_Patterns_ProcessNewSample";
    case 904: return "ePC_Patterns_Teach";
    case 905: return "AUTH_UpdateTeach";
    case 906: return "ePC_Patterns_SaveEtalonShow";
    case 907: return "ePC_Patterns_SaveShapeEtalon";
    case 908: return "ePC_Patterns_SaveBindEtalon";
    case 909: return "ePC_Patterns_GetKeypointsMap";
    case 910: return "ePC_Patterns_GetBinaryImage";
    case 911: return "ePC_Patterns_AnalyzeBackground";
    case 912: return "ePC_Patterns_BackgroundComparison";
    case 913: return "ePC_Patterns_GetPhotoComparisonResult";
    case 915:
    case 942: return "ePC_Patterns_GetData";
    case 918: return "ePC_Patterns_GetDataUV";
    case 916: return "ePC_Patterns_SetData";
    case 919: return "ePC_Patterns_SetDataUV";
    case 943: return "ePC_Patterns_SetDataExtendedLights";
    case 917: return "AUTH_Data_SizeData";
    case 920: return "ePC_Patterns_SizeDataUV";
    case 944: return "AUTH_Data_SizeDataExtended";
    case 921: return "ePC_Patterns_SetUVDullPaperData";
    case 922: return "ePC_Patterns_GetLumMask";
    case 923: return "ePC_Patterns_GetLumMaskRects";
    case 924: return "ePC_Patterns_SetJSON";
    case 925: return "ePC_Patterns_GetJSON";
    case 926: return "ePC_Patterns_UpdateJSON";
    case 927: return "ePC_Patterns_SetExcludeRects";
    case 928: return "ePC_Patterns_GetExcludeRects";
    case 929: return "ePC_Patterns_GetEtalonShow";
    case 930: return "ePC_Patterns_GetShapeEtalon";
    case 931: return "ePC_Patterns_SetBindResult";
    case 932: return "ePC_Patterns_SetSamplePath";
    case 933: return "ePC_Patterns_GetStatus";
    case 934: return "ePC_Patterns_DeleteOnePattern";
    case 935: return "ePC_Patterns_GetSampleGroups";
    case 945: return "ePC_Patterns_SaveEtalonHR";
    default: return nullptr;
  }
}

// Lists the commands whose handling does not read `input`: the three resets, the two no-ops,
// TeachMode, whose value travels in `output`, and Teach, which works on state gathered earlier. A
// command added here must cope with null, because dispatch dereferences the record without a
// further check in most data branches.
bool AcceptsNullInput(int32_t command) {
  switch (command) {
    case 205:
    case 12209:
    case 12205:
    case 914:
    case 904:
    case 902:
    case 936: return true;
    default: return false;
  }
}

// These three codes have no branch in dispatch; process answers them itself. Each must also stand
// in AcceptsNullInput, or a reset sent without input would be refused.
bool IsResetCommand(int32_t command) { return command == 914 || command == 12205 || command == 12209; }

// Process casts the input of these commands to a TResultContainerList. A code whose input is a
// PatternDataRecord must therefore not be added, as its bytes would be read as a list.
bool PreparesInput(int32_t command) {
  switch (command) {
    case 900:
    case 937:
    case 901:
    case 903:
    case 905:
    case 907:
    case 910: return true;
    default: return false;
  }
}

// Zeroes a grey output container's header and palette except the header
// size and plane count, and drops its pixels.
void ZeroOutputImage(TRawImageContainer& image) {
  // The pointer is nulled after the free, so a second reset, or the one run by the destructor,
  // does not free the same pixels twice.
  if (image.bits != nullptr) {
    FreeImageBits(image.bits);
    image.bits = nullptr;
  }
  if (image.bmi != nullptr) {
    // The block behind `bmi` must have room for the header and a full 256-entry palette: 40 + 256
    // * 4 = 1064 bytes. The block itself is kept, so the container can be filled again.
    std::memset(image.bmi, 0, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    image.bmi->bmiHeader.biSize = 40;
    image.bmi->bmiHeader.biPlanes = 1;
  }
}

// The device-type record (82) of the list that has data, or null. The
// buffer is a whole record whatever its length field says: the main library
// stores its records with length 8.
const TDeviceTypeInfo* DeviceTypeRecord(RclHolder& work) {
  for (TResultContainer* c : work.findByType(kResultDeviceType))
    if (c->buffer != nullptr)
      return reinterpret_cast<const TDeviceTypeInfo*>(c->buffer);
  return nullptr;
}

// Deleter for the empty bindResult made in the constructor. A unique_ptr with a function-pointer
// deleter needs one to be given, and it is not called while the pointer is null. Command 931 later
// replaces pointer and deleter together.
void NoBindResult(TBindResult*) {}

IdentificationStageMaker g_identificationStageMaker = nullptr;

}  // namespace

// Applies to engines that have not made their stage yet; one that already holds a stage keeps it.
void SetIdentificationStageMaker(IdentificationStageMaker maker) { g_identificationStageMaker = maker; }
IdentificationStageMaker GetIdentificationStageMaker() { return g_identificationStageMaker; }

// Makes the stage on first use and keeps it for the engine's life. Without a registered maker it
// returns null and tries again at the next call, so a maker registered later is still picked up.
IdentificationStage* CPatterns::stage() {
  if (!stage_ && g_identificationStageMaker != nullptr) stage_ = g_identificationStageMaker();
  return stage_.get();
}

// Without a stage, `out` is nulled so that the caller cannot take an old pointer for a result. The
// code returned is 1, which process treats like any other non-zero result: it logs an error and
// zeroes the stamps.
int32_t CPatterns::identification(const TResultContainerList* input, TAuthenticityCheckResult** out) {
  IdentificationStage* s = stage();
  if (s == nullptr) {
    if (out != nullptr) *out = nullptr;
    return kPatternsUnsupported;
  }
  return s->identify(*this, input, out);
}

// The five output images get their grey headers here, since ZeroOutputImage and handOutImage work
// on these same containers later. Result 2 stands for "not checked", so a check that never runs
// does not read as passed or failed.
CPatterns::CPatterns() : bindResult(nullptr, NoBindResult), random_(std::random_device{}()) {
  for (TRawImageContainer* image : {&lumMaskImage, &binaryImage, &etalonShowOut, &shapeEtalonOut, &previewOut})
    initRawImageGray8(*image);
  patternCheck.Type = kCheckImagePattern;
  patternCheck.Result = 2;
  backgroundCheck.Type = kCheckUvBackground;
  backgroundCheck.Result = 2;
  photoCheck.Type = kCheckPhoto;
  photoCheck.Result = 2;
}

// Runs reset first because it still writes into the images' header blocks; only then are those
// blocks freed.
CPatterns::~CPatterns() {
  reset();
  for (TRawImageContainer* image : {&lumMaskImage, &binaryImage, &etalonShowOut, &shapeEtalonOut, &previewOut})
    FreeRawImageBlocks(*image);
}

// Any index other than 0 or 1 selects the extended store; there is no rejection of unknown values.
// The stamp and blob accessors below use the same mapping and must change together with this one,
// or a store would be paired with another store's stamp.
PatternStore& CPatterns::storeAt(int32_t index) {
  return index == kStoreUv ? uvStore : index == kStoreOther ? otherStore : extendedStore;
}

uint16_t& CPatterns::stampAt(int32_t index) {
  return index == kStoreUv ? uvStatus : index == kStoreOther ? otherStatus : extendedStatus;
}

std::string& CPatterns::blobAt(int32_t index) {
  return index == kStoreUv ? uvBlob : index == kStoreOther ? otherBlob : extendedBlob;
}

// A fresh store stamp from the engine's own generator rather than the
// process-wide one, so other code's draws do not interleave; 0 is left out
// because a zero stamp is the one a failed command leaves behind.
uint16_t CPatterns::newStamp() {
  // The upper bound 32767 keeps bit 15 clear, so a stamp drawn here and shifted into the high half
  // of the status value of command 933 leaves that value positive.
  std::uniform_int_distribution<int> draw(1, 32767);
  return static_cast<uint16_t>(draw(random_));
}

// Drops the results of the last document but leaves references, description and teaching state
// alone. The element data is freed before the counts and lists are cleared. The types are written
// again after Clear so that each check is ready to be filled for the next page.
void CPatterns::resetResults() {
  for (TAuthenticityImageElement& e : elements) FreeAuthenticityElementData(e);
  elementCount = 0;
  backgroundElements = {};
  backgroundElementCount = 0;
  FreeAuthenticityElementData(photoElement);
  for (TAuthenticityCheckResult* check : {&patternCheck, &backgroundCheck, &photoCheck}) check->Clear();
  patternCheck.Type = kCheckImagePattern;
  backgroundCheck.Type = kCheckUvBackground;
  photoCheck.Type = kCheckPhoto;
  processOut.clear();
  photoOut.clear();
  comparisonOut.clear();
  analysisOut.clear();
}

// Called for the reset commands and by the destructor, so it must work on an engine that never ran
// a command. The teaching settings teachMode and etalonMode are not touched and carry over to the
// next document.
void CPatterns::reset() {
  sampleCounter = 0;
  for (TRawImageContainer* image : {&lumMaskImage, &binaryImage, &etalonShowOut, &shapeEtalonOut, &previewOut})
    ZeroOutputImage(*image);
  FreeNestedResultArrays(lumMaskRectsOut);
  FreeNestedResultArrays(excludeRectsOut);
  description.clear();
  baseDescription.clear();
  PatternStore::reset(uvStore);
  PatternStore::reset(otherStore);
  PatternStore::reset(extendedStore);
  uvBlob.clear();
  otherBlob.clear();
  // The extended blob goes too: its store is empty now, so GetData would
  // hand out nothing from it and SizeData builds it again.
  extendedBlob.clear();
  uvDullPaper.fill(-1);
  referencesChanged = false;
  wholePageLumFlag = false;
  uvTorchPresent = false;
  deviceInFixedSet = false;
  safeMode = false;
  wholePageLumFound = false;
  safeModeSettings = Json::Value();
  chosenDocumentId = 0;
  resetResults();
  samplePaths.clear();
  sampleGroups.clear();
  outputText.clear();
  sampleList.clear();
  securityRects.clear();
  templateImages.clear();
  uvStatus = otherStatus = extendedStatus = 0;
  etalonShowImage.release();
  shapeEtalonImage.release();
  previousShapeSample.release();
  uvWorkImage.release();
  // These pointers are not owned: they point into a command's list, so they are dropped and not
  // freed.
  uvImageRef = irImageRef = whiteImageRef = nullptr;
  bindResult.reset();
  chipField = Json::Value();
  nuvex::DnnHolderOps::release(chipClassifier);
  elementsPresent = false;
  portraitRect = cv::Rect();
  // Uses the member and not stage(), so that a reset does not create a stage merely to clear it.
  if (stage_) stage_->reset();
}

// Builds the list that the page-reading commands work on. Without a UV page, `work` simply refers
// to all containers of the input. With one, the other containers are added first and the UV page
// goes through BrightenUvImage, so the caller's list is not the place where the adjusted page is
// stored.
void CPatterns::prepareInput(const TResultContainerList* input, const char* params, RclHolder& work) {
  RclHolder all(input);
  bool hasUv = false;
  for (TResultContainer* c : all.findByType(kResultRawImage)) hasUv = hasUv || (c->light & kLightMask) == kLightUv;
  if (!hasUv) {
    work.addReferencesFrom(all);
    return;
  }
  for (TResultContainer* c : all.getAll())
    if (!(c->result_type == kResultRawImage && c->light == kLightUv)) work.add(*c);
  // The adjusted pixels go through the member uvWorkImage because they must outlast this call;
  // process releases it when the outermost command ends.
  common::images::BrightenUvImage(&all.list(), params, uvWorkImage, work);
}

// Refuses missing input, answers resets, prepares the page list, runs the command and then cleans
// up. The early return for missing input comes before any state is touched, so it leaves the
// stamps as they were. An unknown code sent with null input is also reported as missing input, not
// as unsupported.
int32_t CPatterns::process(int32_t command, const void* input, const char* params, void* output) {
  if (input == nullptr && !AcceptsNullInput(command)) return kPatternsMissingInput;
  if (IsResetCommand(command)) {
    reset();
    // The luminescence mask data is process-wide and not a member of the engine, so reset() does
    // not reach it and it is cleared separately.
    GetMaskLumData()->clear();
    resetIdentificationResults();
    return kPatternsOk;
  }
  RclHolder work;
  // Commands can nest: Process at depth 1 may look up a description, which sends a SetData command
  // at depth 2. When the inner call returns, depth_ is 1 and the page images stay for the outer
  // command; they are released only once it is back at 0.
  ++depth_;
  if (PreparesInput(command)) prepareInput(static_cast<const TResultContainerList*>(input), params, work);
  common::log::function_scope fs("Patterns");
  int32_t result = kPatternsFailed;
  try {
    result = dispatch(command, input, params, output, work, fs);
  } catch (const std::exception& e) {
    // A description member of an unexpected type, or an image step on
    // malformed data: the command fails, the engine stays usable.
    fs.log("ePC_Patterns_EXCEPTION: {}", e.what());
    result = kPatternsFailed;
  }
  --depth_;
  if (depth_ == 0) {
    uvWorkImage.release();
    // The page images found for the command point into the caller's list
    // (or the prepared list just cleared), which may go once the command
    // returns: the next command finds its own.
    uvImageRef = irImageRef = whiteImageRef = nullptr;
  }
  work.clear();
  // Every non-zero code counts as a failure here, including the positive kPatternsUnsupported and
  // a getter that merely has nothing to hand out. Command 933 then reports 0 until new stamps are
  // set. The store contents are not changed by this step.
  if (result != kPatternsOk) {
    fs.log("ePC_Patterns_ERROR: {}", result);
    fs.log("ePC_Patterns_SET_GUID_TO_NULL");
    uvStatus = otherStatus = extendedStatus = 0;
  }
  return result;
}

// `out` is one of the engine's own images and the record receives a pointer to it. The caller must
// not free it and should use it before the same image is filled again or the engine is reset. On
// failure record.data is left as it was. `ppm` is in pixels per metre: 4000 is 101.6 dpi.
int32_t CPatterns::handOutImage(const cv::Mat& image, int32_t ppm, TRawImageContainer& out,
                                PatternDataRecord& record) {
  if (rawImageAssignFromMat(image, ppm, &out) != 0) return kPatternsFailed;
  record.data = &out;
  return kPatternsOk;
}

int32_t CPatterns::dispatch(int32_t command, const void* input, const char* params, void* output, RclHolder& work,
                            common::log::function_scope& fs) {
  if (const char* name = CommandName(command)) fs.log(name);
  // Valid only for the data commands; for the image commands `input` is a container list and this
  // pointer must not be dereferenced. The const is cast away because the getters write their
  // answer into the caller's record.
  auto* record = static_cast<PatternDataRecord*>(const_cast<void*>(input));
  switch (command) {
    case 205:
    case 936: return kPatternsOk;
    case 900:
    case 937: return runProcess(command, params, output, work, fs);
    case 902: {
      // The mode is carried in the pointer value itself, so `output` must not be dereferenced for
      // this command. The low 32 bits are kept: a pointer value of 2 gives mode 2, and 0xFFFFFFFF
      // gives -1.
      const auto mode = static_cast<int32_t>(reinterpret_cast<uintptr_t>(output) & 0xFFFFFFFFu);
      teachMode = mode;
      if (mode == 0) fs.log("ePC_Patterns_TeachMode: 0");
      else fs.log("ePC_Patterns_TeachMode: {}", mode);
      return kPatternsOk;
    }
    // New samples, the update of taught references and the binary image
    // are read from the prepared list too, so that teaching sees the UV page
    // as compensated for the reader, as the checks of Process do.
    case 903: return processNewSample(&work.list());
    case 904: return runTeach();
    case 905: return runUpdateTeach(&work.list(), fs);
    case 907: {
      etalonMode = 10;
      // The shape etalons come first, and if the UV page's one fails, the bind etalon is not
      // attempted.
      const int32_t saved = saveShapeEtalons(static_cast<const TResultContainerList*>(input));
      if (saved != kPatternsOk) return saved;
      return saveBindEtalon(static_cast<const TResultContainerList*>(input));
    }
    case 908:
      etalonMode = 29;
      return saveBindEtalon(static_cast<const TResultContainerList*>(input));
    case 909: {
      // The output slot carries the request text.
      getKeypointsMap(static_cast<const TResultContainerList*>(input), static_cast<const char*>(output));
      // The code returned by getKeypointsMap is dropped, so a map that could not be made does not
      // cost the engine its stamps.
      return kPatternsOk;
    }
    case 913:
      fs.log("AUTH_GetPhotoComparisonResult");
      // With no photo elements the command still succeeds but leaves `*output` unwritten, so the
      // caller has to null its pointer beforehand to tell the two cases apart.
      if (photoCheck.Count > 0) {
        rclhelp::setSingleAuthenticityCheck(&photoCheck, photoOut);
        if (output != nullptr) *static_cast<TResultContainerList**>(output) = &photoOut.list();
      } else {
        fs.log("AUTH_GetPhotoComparisonResult:return NULL");
      }
      return kPatternsOk;
    case 915: return getStoreData(kStoreOther, *record);
    case 918: return getStoreData(kStoreUv, *record);
    case 942: return getStoreData(kStoreExtended, *record);
    case 916: return setStoreData(kStoreOther, *record);
    case 919: return setStoreData(kStoreUv, *record);
    case 943: return setStoreData(kStoreExtended, *record);
    case 917: return packStore(kStoreOther, *record);
    case 920: return packStore(kStoreUv, *record);
    case 944: return packStore(kStoreExtended, *record);
    case 921:
      if (record->data == nullptr) return kPatternsMissingInput;
      // Copies ten 32-bit values, so record->data must point to at least 40 readable bytes.
      std::memcpy(uvDullPaper.data(), record->data, sizeof(int32_t) * uvDullPaper.size());
      return kPatternsOk;
    case 922: {
      // `data` has to live until the image is handed out, because `mask` is a reference into the
      // shared mask data it gives access to.
      LockedMaskLum data;
      const cv::Mat& mask = data->m_maskLum;
      if (mask.empty()) return kPatternsMissingData;
      // An encoding failure is reported with the same code as an absent mask, so the caller sees
      // one answer for "no mask to show".
      return handOutImage(mask, 4000, lumMaskImage, *record) == kPatternsOk ? kPatternsOk : kPatternsMissingData;
    }
    case 923: return handOutLumMaskRects(*record);
    case 910: return getBinaryImage(&work.list(), static_cast<TRawImageContainer**>(output));
    case 924:
      fs.log("AUTH_Data_SetRects");
      return setDescriptionJson(record);
    case 925: return getDescriptionJson(*record);
    case 926: return updateDescriptionJson(*record);
    case 927: return setExcludeRects(record);
    case 928: return getExcludeRects(*record);
    case 929:
      if (etalonShowImage.empty()) return kPatternsFailed;
      return handOutImage(etalonShowImage, 4000, etalonShowOut, *record);
    case 930:
      if (shapeEtalonImage.empty()) return kPatternsFailed;
      return handOutImage(shapeEtalonImage, 8000, shapeEtalonOut, *record);
    case 931:
      // A copy rather than the caller's pointer: the bind result then stays
      // valid whatever the caller frees before the next command.
      if (record->data != nullptr) {
        // The assignment frees any earlier copy and takes over the new deleter along with the
        // pointer. A record with null data skips this and keeps the earlier bind result.
        bindResult = std::unique_ptr<TBindResult, void (*)(TBindResult*)>(
            CopyBindResult(*static_cast<const TBindResult*>(record->data)), FreeBindResult);
      }
      return kPatternsOk;
    case 932:
      if (record->data != nullptr) {
        const std::string path(static_cast<const char*>(record->data));
        // The path is filed under the current sample number, so a second path sent before the
        // counter moves on replaces the first.
        samplePaths[sampleCounter] = path;
        fs.log("samplePath {}", path);
      }
      return kPatternsOk;
    case 933: {
      std::memset(record, 0, sizeof(PatternDataRecord));
      // Unsigned arithmetic: a stamp read from a stored status record may
      // have its top bit set.
      const auto value = static_cast<int32_t>(static_cast<uint32_t>(uvStatus) << 16 | otherStatus);
      record->value = value;
      fs.log("Status {}: ", value);
      fs.log("StatusOther {}: ", otherStatus);
      fs.log("StatusUV {}: ", uvStatus);
      fs.log("Status Extended {}: ", extendedStatus);
      return kPatternsOk;
    }
    case 934: return deleteOnePattern(record->value);
    case 935: return getSampleGroups(*record);
    case 945: {
      for (auto& [id, entry] : description) {
        if (id == 99 || !entry.isObject()) continue;
        const Json::Value* light = entry.find("light", "light" + 5);
        // Only patterns whose light carries the 0x40000000 flag have a high-resolution reference:
        // 0x40000080 passes and 0x80 is skipped. This is one of the bits that kLightMask removes.
        if (light == nullptr || !light->isIntegral() || (light->asInt64() & 0x40000000) == 0) continue;
        const int32_t result = saveEtalonHR(static_cast<const TResultContainerList*>(input), entry);
        // Stops at the first failure. Entries handled before it keep the parameters already
        // written into them, since `entry` refers to the description itself.
        if (result != kPatternsOk) return result;
      }
      return kPatternsOk;
    }
    case 901: return preProcess(static_cast<const TResultContainerList*>(input), params);
    case 906: return saveEtalonImage(static_cast<const TResultContainerList*>(input), 4, 4000);
    case 911:
    case 912: {
      const auto* list = static_cast<const TResultContainerList*>(input);
      const int32_t result = command == 911 ? analyzeBackground(list) : compareBackgrounds(list);
      // The two commands share backgroundCheck but have a holder each, so running 912 does not
      // rebuild the list that 911 handed out. The list is handed out even when the result is an
      // error.
      common::container::RclHolder& out = command == 911 ? analysisOut : comparisonOut;
      rclhelp::setSingleAuthenticityCheck(&backgroundCheck, out);
      if (output != nullptr) *static_cast<TResultContainerList**>(output) = &out.list();
      return result;
    }
    // 938-941 and every other code are not commands of this module.
    default: return kPatternsUnsupported;
  }
}

// Command 937 takes the same path as 900 but ignores the options in `params`, so it runs with safe
// mode off and leaves checkFalseLum in the blank entry alone.
int32_t CPatterns::runProcess(int32_t command, const char* params, void* output, RclHolder& work,
                              common::log::function_scope& fs) {
  safeMode = false;
  safeModeSettings = Json::Value();
  // Must precede the search for entry 99 below, which reads the description this call looks up.
  // Its code is not used here; a description that is still missing shows up in the result of
  // identification.
  lookupDescriptions(work, fs);
  if (command == 900) {
    if (params != nullptr) {
      const ProcessParams pp{std::string(params)};
      if (pp.options.count(getProcessingOptionCode("authSafeMode")) != 0) {
        safeMode = pp.flag("authSafeMode", false);
        if (safeMode && !pp.authSafeModeSettings.empty()) {
          const Json::Value wrapped = rclhelp::jsonFromStdString(pp.authSafeModeSettings);
          // The settings text is an object that holds the real settings under its own name, as in
          // {"authSafeModeSettings": {...}}. If that inner member is absent, the const lookup
          // yields a null value and safeModeSettings stays null.
          if (wrapped.isObject()) safeModeSettings = wrapped["authSafeModeSettings"];
        }
      }
      // Unlike safeMode, which is cleared at the start of each run, this flag is only ever raised
      // here. It stays set for later pages until reset().
      if (pp.flag("uvTorchPresent", false)) uvTorchPresent = true;
    }
    auto blank = description.find(99);
    if (blank != description.end() && !blank->second.empty() &&
        common::images::NeedsDevicePreprocessing(&work.list(), params)) {
      // A device record decides alone. Without one, the request is consulted: no processParam
      // object leaves this true, while an object whose uvBackgroundCompensated is absent or not a
      // boolean makes it false. So {"processParam": {}} gives false and {} gives true.
      bool compensated = true;
      if (const TDeviceTypeInfo* device = DeviceTypeRecord(work)) {
        compensated = device->uvBackgroundCompensated != 0;
      } else {
        const Json::Value request = rclhelp::getProcessParams(work, params);
        const Json::Value* pp = request.isObject() ? request.find("processParam", "processParam" + 12) : nullptr;
        if (pp != nullptr && pp->isObject()) {
          const Json::Value* flag = pp->find("uvBackgroundCompensated", "uvBackgroundCompensated" + 23);
          compensated = flag != nullptr && flag->isBool() && flag->asBool();
        }
      }
      blank->second["checkFalseLum"] = compensated;
    }
  }
  TAuthenticityCheckResult* check = nullptr;
  const int32_t result = identification(&work.list(), &check);
  // The check list is handed out whenever a check exists, even if the result is an error; without
  // one `*output` is not written. The list belongs to the engine and is rebuilt by the next
  // Process.
  if (check != nullptr) {
    rclhelp::setSingleAuthenticityCheck(check, processOut);
    if (output != nullptr) *static_cast<TResultContainerList**>(output) = &processOut.list();
  }
  return result;
}

// Starts from an empty description and reloads the references from the stores before merging in
// the new page. All three stores are loaded before any template is rebuilt, so a store that fails
// to load ends the command with no rebuilding begun.
int32_t CPatterns::runUpdateTeach(const TResultContainerList* input, common::log::function_scope& fs) {
  description.clear();
  if (KeyPointTeaching* teaching = GetKeyPointTeaching()) teaching->resetForUpdate(*this);
  for (int32_t store : {kStoreOther, kStoreUv, kStoreExtended})
    if (loadStore(store, stampAt(store)) != 0) return kPatternsFailed;
  for (int32_t store : {kStoreOther, kStoreUv, kStoreExtended}) rebuildStoreTemplates(store);
  fs.log("AUTH_UpdateTeach");
  // The codes of the template rebuild and of this step are not passed on; once the stores are
  // loaded, the command reports success.
  updateTeach(input);
  return kPatternsOk;
}

}  // namespace patterns
