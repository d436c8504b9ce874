// The option commands: output image formats, document-type presets,
// processing switches and the process parameters. P is the command's
// parameter, O its output (an address where a value is stored, or for a few
// commands a second input value).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include <json/value.h>

#include "api/ApiCodes.h"
#include "api/Commands.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "api/ResultListOps.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/StartupGlobals.h"
#include "results/json/json_depth.h"
#include "results/json/json_members.h"
#include "results/json/json_text.h"

namespace lumtar40::commands {

namespace {

constexpr uint32_t kMrzTestQualityCapability = 0x40;
constexpr uint32_t kDetectsInVideo = 0x4;
constexpr uint32_t kUserDataFeature = 0x1000000;
constexpr int32_t kSetUserDataControl = 33;

template <class T>
bool Store(intptr_t address, T value) {
  if (address == 0) return false;
  std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
  return true;
}

template <class T>
int32_t StoreOrInvalid(intptr_t address, T value) {
  return Store(address, value) ? err::NoError : err::InvalidParameter;
}

// File images made with other settings are dropped so the next query makes
// them again.
void DropImageOutputs(Lumtar40* object) {
  if (!object) return;
  object->RemoveImageResultsOfType(rtype::FileImage);
  object->RemoveImageResultsOfType(rtype::FieldFileImage);
}

void RefreshVideo(Lumtar40* object) {
  if (object) object->ReloadVideodetectionParams();
}

template <class Atomic>
bool SetChanged(Atomic& option, bool value) {
  const bool changed = option.load() != value;
  option = value;
  return changed;
}

}  // namespace

int32_t GraphicFormatCount(CommandCall& c) { return StoreOrInvalid(c.o, static_cast<int32_t>(OutputFormats::kCount)); }

int32_t GraphicFormatName(CommandCall& c) {
  const char* extension = ImageFormats().Extension(static_cast<uint32_t>(c.p));
  if (c.o == 0 || !extension) return err::InvalidParameter;
  return StoreOrInvalid(c.o, extension);
}

int32_t GraphicFormatSelect(CommandCall& c) {
  bool changed = false;
  const auto index = static_cast<uint32_t>(c.p);
  if (index >= OutputFormats::kCount) return err::InvalidParameter;
  const bool differs = index != ImageFormats().ActiveIndex();
  if (differs) DropImageOutputs(c.object);
  ImageFormats().Select(index, changed);
  return err::NoError;
}

int32_t GraphicFormatActiveIndex(CommandCall& c) {
  return StoreOrInvalid(c.o, static_cast<int32_t>(ImageFormats().ActiveIndex()));
}

int32_t SetCompressionRatio(CommandCall& c) {
  const auto ratio = static_cast<uint32_t>(c.p);
  if (ratio > 10) return err::InvalidParameter;
  if (static_cast<int32_t>(ratio) != ImageFormats().CompressionRatio()) DropImageOutputs(c.object);
  bool changed = false;
  ImageFormats().SetCompressionRatio(ratio, changed);
  return err::NoError;
}

int32_t GetCompressionRatio(CommandCall& c) { return StoreOrInvalid(c.o, ImageFormats().CompressionRatio()); }

int32_t SetPrivateSavingFormat(CommandCall& c) {
  return ImageFormats().SetPrivateSavingIndex(static_cast<uint32_t>(c.p)) ? err::NoError : err::InvalidParameter;
}

int32_t SetMrzTestQualityParams(CommandCall& c) {
  if (c.p == 0) return err::InvalidParameter;
  if ((State().capabilities & kMrzTestQualityCapability) == 0) return err::NotOffered;
  std::memcpy(&lumtar::Wrappers().mrzReader.testQualityParams, reinterpret_cast<const void*>(c.p),
              sizeof(TMrzTestQualityParams));
  return err::NoError;
}

int32_t GetMrzTestQualityParams(CommandCall& c) {
  return StoreOrInvalid(c.o, &lumtar::Wrappers().mrzReader.testQualityParams);
}

int32_t SetCurrentDocumentType(CommandCall& c) {
  const char* text = reinterpret_cast<const char*>(c.p);
  lumtar40::SetCurrentDocumentType(std::string(text ? text : ""));
  common::log::get_logger()->log("Lumtar40::_ExecuteCommand", common::log::level::Info,
                                 "***** Receiving ZOMA_Command_Options_Set_CurrentDocumentType - '{}'",
                                 text ? text : "");
  return err::NoError;
}

int32_t GetCurrentDocumentType(CommandCall& c) {
  if (c.o == 0) return err::InvalidParameter;
  // Handed out until the next request; at most 255 characters and a zero.
  static std::array<char, 256> buffer;
  buffer.fill(0);
  const std::string text = CurrentDocumentType();
  std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size() - 1));
  return StoreOrInvalid(c.o, static_cast<const char*>(buffer.data()));
}

int32_t SetCustomDocTypeMode(CommandCall& c) {
  Options().customDocTypeMode = c.p != 0;
  return err::NoError;
}

int32_t GetCustomDocTypeMode(CommandCall& c) {
  return StoreOrInvalid(c.o, static_cast<int32_t>(Options().customDocTypeMode.load()));
}

int32_t SetCheckResultHeight(CommandCall& c) {
  const auto height = static_cast<int32_t>(c.p);
  if (height != Options().checkResultHeight) {
    DropImageOutputs(c.object);
    Options().checkResultHeight = height;
  }
  return err::NoError;
}

int32_t SetAuthenticityCheckMode(CommandCall& c) {
  Options().authenticityCheckMode = static_cast<uint32_t>(c.p);
  return err::NoError;
}

int32_t GetAuthenticityCheckMode(CommandCall& c) { return StoreOrInvalid(c.o, Options().authenticityCheckMode.load()); }

int32_t ExcludeCapabilities(CommandCall& c) {
  Options().excludedCapabilities = static_cast<uint32_t>(c.p);
  return err::NoError;
}

int32_t ExcludeAuthCapabilities(CommandCall& c) {
  Options().excludedAuthCapabilities = static_cast<uint32_t>(c.p);
  return err::NoError;
}

int32_t SetExtendProcessingModes(CommandCall& c) {
  c.object->extendedProcessing = c.p != 0;
  return err::NoError;
}

int32_t AppendVisa(CommandCall&) { return err::NotImplemented; }

int32_t SetMultiPageProcessingMode(CommandCall& c) {
  c.object->multiPageMode = c.p != 0;
  return err::NoError;
}

int32_t GetQuickMrzProcessing(CommandCall& c) {
  return StoreOrInvalid(c.o, static_cast<int32_t>(Options().quickMrz.load()));
}

int32_t SetQuickMrzProcessing(CommandCall& c) {
  Options().quickMrz = c.p != 0;
  // O is read as a value here: the video-result beep.
  Options().videoResultBeep = c.o != 0;
  return err::NoError;
}

int32_t GetQuickBoardingPassProcessing(CommandCall& c) {
  return StoreOrInvalid(c.o, static_cast<int32_t>(Options().quickBoardingPass.load()));
}

int32_t SetQuickBoardingPassProcessing(CommandCall& c) {
  const bool on = c.p != 0;
  if (on != Options().quickBoardingPass) {
    Options().quickBoardingPass = on;
    Options().videoResultBeep = on;
    RefreshVideo(c.object);
  }
  return err::NoError;
}

int32_t SetWaitForReadingComplete(CommandCall& c) {
  TReaderDevice* reader = c.object ? c.object->CurrentReader() : nullptr;
  if (reader && !reader->ReadingCompleteQuery()) Options().waitForReadingComplete = c.p != 0;
  return err::NoError;
}

int32_t SetVideoDetectionDivider(CommandCall& c) {
  Options().videoDetectionDivider = static_cast<int32_t>(c.p);
  return err::NoError;
}

int32_t GetVideoDetectionDivider(CommandCall& c) { return StoreOrInvalid(c.o, Options().videoDetectionDivider.load()); }

int32_t UseVideoDetection(CommandCall& c) {
  if (c.object && c.object->CurrentReader()) return err::Failed;
  Options().useVideoDetection = c.p != 0;
  return err::NoError;
}

int32_t GetLexAnalysisDepth(CommandCall& c) { return StoreOrInvalid(c.o, Options().lexAnalysisDepth.load()); }

int32_t SetLexAnalysisDepth(CommandCall& c) {
  Options().lexAnalysisDepth = static_cast<int32_t>(c.p);
  return err::NoError;
}

int32_t GetLexDateFormat(CommandCall& c) {
  if (c.o == 0) return err::InvalidParameter;
  return StoreOrInvalid(c.o, lumtar::Wrappers().visualOcr.GetLexDateFormat());
}

int32_t SetLexDateFormat(CommandCall& c) {
  lumtar::Wrappers().visualOcr.SetLexDateFormat(reinterpret_cast<const char*>(c.p));
  return err::NoError;
}

int32_t GetGetJpegImages(CommandCall& c) {
  return StoreOrInvalid(c.o, static_cast<uint8_t>(Options().getJpegImages.load()));
}

int32_t SetGetJpegImages(CommandCall& c) {
  if (SetChanged(Options().getJpegImages, c.p != 0)) RefreshVideo(c.object);
  return err::NoError;
}

int32_t GetTrustDpi(CommandCall& c) { return StoreOrInvalid(c.o, static_cast<uint8_t>(Options().trustDpi.load())); }

int32_t SetTrustDpi(CommandCall& c) {
  Options().trustDpi = c.p != 0;
  return err::NoError;
}

int32_t GetStopOnBadInputImage(CommandCall& c) {
  return StoreOrInvalid(c.o, static_cast<uint8_t>(Options().stopOnBadInputImage.load()));
}

int32_t SetStopOnBadInputImage(CommandCall& c) {
  Options().stopOnBadInputImage = c.p != 0;
  return err::NoError;
}

int32_t SetVideodetectionLowSensibility(CommandCall& c) {
  if (SetChanged(Options().videoDetectionLowSensibility, c.p != 0)) RefreshVideo(c.object);
  return err::NoError;
}

int32_t SetTrustVideodetectionResult(CommandCall& c) {
  Options().trustVideoDetectionResult = c.p != 0;
  return err::NoError;
}

int32_t SetWhiteVideo(CommandCall& c) {
  if (SetChanged(Options().whiteVideo, c.p != 0)) RefreshVideo(c.object);
  return err::NoError;
}

int32_t SetRequiredOcrFields(CommandCall& c) {
  c.object->SetRequiredOcrFields(reinterpret_cast<const TRequiredOcrFields*>(c.p));
  return err::NoError;
}

int32_t GetRequiredOcrFields(CommandCall& c) { return StoreOrInvalid(c.o, c.object->RequiredOcrFields()); }

int32_t SetPrivateSaving(CommandCall& c) {
  Options().privateSaving = c.p != 0;
  return err::NoError;
}

int32_t SetPrivateSavingMinDiskLimit(CommandCall& c) {
  Options().privateSavingMinDiskMiB = static_cast<int32_t>(c.p);
  return err::NoError;
}

int32_t SetPrivateDemosaicType(CommandCall& c) {
  if (static_cast<int32_t>(c.p) == -1) {
    ResetDemosaicTable();
  } else {
    SetDemosaicType(static_cast<uint32_t>(c.p), static_cast<int32_t>(c.o));
  }
  return err::NoError;
}

int32_t SetOvi(CommandCall& c) {
  c.object->ovi = c.p != 0;
  return err::NoError;
}

int32_t SetMrzSchema(CommandCall& c) {
  c.object->mrzSchema = c.p != 0;
  return err::NoError;
}

int32_t SetDocTypeSchema(CommandCall& c) {
  c.object->docTypeSchema = c.p != 0;
  return err::NoError;
}

int32_t UseCustomDemosaic(CommandCall&) { return err::NoError; }

int32_t SetMrzLimitFonts(CommandCall& c) {
  TMRZReader& reader = lumtar::Wrappers().mrzReader;
  if (!reader.IsActive() || !reader.setParamsDravlik || Options().noMrzReader) return err::NotOffered;
  intptr_t value = c.p;
  reader.setParamsDravlik(0, &value);
  reader.setParamsDravlik(1, &value);
  return err::NoError;
}

int32_t SetFaceDetection(CommandCall& c) {
  c.object->faceDetection = c.p != 0;
  return err::NoError;
}

int32_t SetDocumentLocationSettings(CommandCall& c) {
  const auto settings = static_cast<int32_t>(c.p);
  int32_t result = err::NoError;
  lumtar::TDocBoundLocator& bounds = lumtar::Wrappers().bounds;
  if (bounds.IsActive()) bounds.ExecuteCommand(settings, c.o);
  for (auto& reader : c.object->Readers())
    if (reader->GetPowerFlags() & kDetectsInVideo) result = reader->SetDocumentLocationSettings(settings, c.o);
  return result;
}

int32_t SetExplicitChildDocumentMode(CommandCall& c) {
  if (c.object) c.object->explicitChildDocument = c.p != 0;
  return err::NoError;
}

int32_t SetBarcodesBeforeDocType(CommandCall&) { return err::NoError; }

int32_t SetUserData(CommandCall& c) {
  TReaderDevice* reader = c.object ? c.object->CurrentReader() : nullptr;
  if (!reader) return err::NotInitialized;
  if ((reader->GetDeviceFlags() & kUserDataFeature) == 0) return err::NotAvailable;
  return reader->ExecuteControlCommand(kSetUserDataControl, reinterpret_cast<void*>(c.p));
}

int32_t DeviceDisconnect(CommandCall& c) { return c.object ? c.object->DisconnectDevice(0) : err::NoError; }

int32_t SetProcessParametersJson(CommandCall& c) {
  const char* text = reinterpret_cast<const char*>(c.p);
  // Nesting deeper than any request is refused before a parser recurses
  // into it.
  if (text && !JsonTextNestingWithin(text)) return err::InvalidParameter;
  // The host's text as it came, kept beside the process parameters.
  Json::Value host;
  if (text) parseJsonBuffer(text, std::strlen(text), host);
  common::modularity::SetExternalJson(text ? host : Json::Value());
  int32_t result = err::InvalidParameter;
  if (c.object) {
    result = c.object->SetExternalJson(text);
    // Pages of a multi-page scan are handed out again for the new settings.
    int32_t lastPage = -1;
    for (auto& reader : c.object->Readers())
      for (auto& image : reader->previousImages.items)
        if (image) lastPage = std::max(lastPage, image->page);
    if (lastPage >= 0) {
      {
        std::lock_guard<std::recursive_mutex> lock(c.object->ImageResultsMutex());
        FreeAll(c.object->ImageResults());
      }
      for (auto& reader : c.object->Readers()) reader->ResetFrameBuffers();
      c.object->TransferImagesMultipage(0, 0, lastPage);
    }
  }
  if (!text) return result;
  rapidjson::Document document = ParseJsonText(text);
  if (!document.HasParseError() && document.IsObject()) {
    const rapidjson::Value& userData = JsonMemberOrNull(document, "userData");
    if (userData.IsString()) {
      CommandCall inner{cmd::Options_Set_UserData, reinterpret_cast<intptr_t>(userData.GetString()), 0, c.object};
      result = SetUserData(inner);
    }
  }
  return result;
}

}  // namespace lumtar40::commands
