#include "halvorex/authenticity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "halvorex/checks.h"
#include "halvorex/color_points.h"
#include "halvorex/photo_checks.h"
#include "halvorex/photo_edge_check.h"
#include "platform/ini_file.h"
#include "quorzel/debug_log.h"
#include "quorzel/identifiers.h"
#include "quorzel/module_callbacks.h"
#include "quorzel/module_paths.h"
#include "quorzel/record_lookups.h"
#include "quorzel/record_memory.h"

namespace halvorex {

namespace {

namespace fs = std::filesystem;

struct AuthState {
  bool initialised = false;
  bool save_debug = false;
  std::string debug_folder;
  TPhotoCheckOptions photo;
  TAuthenticityCheckResult irb900{2, ch_result_not_done(), 0, nullptr};
  TAuthenticityCheckResult holograms{4096, ch_result_not_done(), 0, nullptr};
  TAuthenticityCheckResult photo_result{8192, ch_result_not_done(), 0, nullptr};
  TObjectsList hologram_objects{0, 0, nullptr, 0};

  // The result records are plain structures: their blocks go with the state,
  // when the library is unloaded or the process exits, so that the library's
  // unload needs to touch nothing of it.
  ~AuthState() {
    quorzel::ClearAuthenticityCheckResult(&irb900);
    quorzel::ClearObjectsList(&hologram_objects);
    quorzel::ClearAuthenticityCheckResult(&holograms);
    quorzel::ClearAuthenticityCheckResult(&photo_result);
  }

  static constexpr int32_t ch_result_not_done() { return quorzel::ch_Check_WasNotDone; }
};

AuthState& State() {
  static AuthState state;
  return state;
}

void Log(std::string_view text) { quorzel::LogDebugMessageTimed(text); }

// Creates every missing folder of the path with mode 0700 and accepts the
// last one only when it is a real folder of this user that no one else may
// enter.
bool MakePrivateFolders(const std::string& path) {
  std::error_code ec;
  fs::path target(path);
  fs::path built;
  for (const auto& part : target) {
    built /= part;
    if (built.empty() || fs::exists(built, ec)) continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 0077) != 0 && ::chmod(target.c_str(), 0700) != 0) return false;
  return true;
}

// Document-type groups of the photo checks.
bool InPhotoGroup1(uint32_t id) {
  for (uint32_t v : {457605521u, 828117039u, 874815613u, 2078778962u, 2078819235u, 3325122447u})
    if (v == id) return true;
  return false;
}
bool InPhotoGroup2(uint32_t id) {
  for (uint32_t v : {709706995u, 1171200983u, 1369317533u, 2162277385u})
    if (v == id) return true;
  return false;
}

}  // namespace

bool SaveDebugImages() { return State().save_debug; }
const std::string& DebugImageFolder() { return State().debug_folder; }
const TPhotoCheckOptions& PhotoCheckOptions() { return State().photo; }
bool AuthInitialised() { return State().initialised; }
TAuthenticityCheckResult& IRB900Result() { return State().irb900; }
TAuthenticityCheckResult& HologramsResult() { return State().holograms; }
TAuthenticityCheckResult& PhotoCheckResult() { return State().photo_result; }
TObjectsList& HologramObjects() { return State().hologram_objects; }

std::string DebugImagePath(const std::string& name) {
  if (!SaveDebugImages() || DebugImageFolder().empty()) return {};
  return DebugImageFolder() + name;
}

// The notify callback takes its code and value as two 64-bit integers, so
// a negative result code reaches the host as it stands.
void NotifyResult(int32_t code) {
  if (quorzel::NotifyFunctionType notify = quorzel::NotifyFunction()) notify(0, code);
}

bool LoadAuthOptions() {
  AuthState& s = State();
  std::string path = quorzel::OwnFolderFile(kAuthOptionsFile);
  Log("Load " + path);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    path = quorzel::GetProductModuleFullPath(kAuthOptionsFile);
    Log("Load " + path);
    if (!fs::is_regular_file(path, ec)) {
      Log("Error Load " + path);
      return false;
    }
  }
  Log("Succesfull Load " + path);
  ReadAuthOptionsFrom(path);
  return true;
}

void ReadAuthOptionsFrom(const std::string& path) {
  AuthState& s = State();
  platform::IniFile ini(path);
  s.save_debug = ini.ReadBool("OPTIONS", "SAVE_DEBUG", false);
  s.debug_folder.clear();
  if (s.save_debug) {
    std::string root = quorzel::DebugRootFolder();
    std::string folder = root.empty() ? std::string() : root + "HalvorexDll";
    if (folder.empty() || !MakePrivateFolders(folder)) {
      s.save_debug = false;
    } else {
      s.debug_folder = folder + "/";
    }
  }
  constexpr char kPhoto[] = "Authenticity_PassportRUS_Photo";
  TPhotoCheckOptions& o = s.photo;
  o.PhotoSize_Variance = ini.ReadInteger(kPhoto, "PhotoSize_Variance", 100) / 100.0f;
  o.Pattern_Shift_Max = ini.ReadInteger(kPhoto, "Pattern_Shift_Max", 20) / 100.0f;
  o.Delta_Hue = ini.ReadInteger(kPhoto, "Delta_Hue", 4);
  o.Pattern_Hue_Def = ini.ReadInteger(kPhoto, "Pattern_Hue_Def", 98);
  o.Pattern_Hue_DeltaToLeft = ini.ReadInteger(kPhoto, "Pattern_Hue_DeltaToLeft", 10);
  o.Pattern_Hue_DeltaToRight = ini.ReadInteger(kPhoto, "Pattern_Hue_DeltaToRight", 10);
  o.Delta_Brightness = ini.ReadInteger(kPhoto, "Delta_Brightness", 25);
  o.MaxPercentIRVisibility = ini.ReadInteger(kPhoto, "MaxPercentIRVisibility", 25);
  o.Pattern_Interrupt_Porog = ini.ReadInteger(kPhoto, "Pattern_Interrupt_Porog", 100);
  o.Pattern_Interrupt_ShiftY = ini.ReadInteger(kPhoto, "Pattern_Interrupt_ShiftY", 5);
  o.Different_Lines_Thickness = ini.ReadInteger(kPhoto, "Different_Lines_Thickness", 40) / 1000.0;
}

int32_t AUTH_Init() {
  AuthState& s = State();
  Log("  Begin _AUTH_Init()...");
  if (s.initialised) {
    Log("  End _AUTH_Init(), Result = 0");
    return 0;
  }
  if (!LoadAuthOptions()) {
    Log("  End _AUTH_Init(), Result = " + std::to_string(kAuthNoOptionsFile));
    return kAuthNoOptionsFile;
  }
  s.irb900.Count = 0;
  s.holograms.Count = 0;
  s.hologram_objects.Count = 0;
  s.photo_result.Count = 0;
  InitColorFilter();
  s.initialised = true;
  Log("  End _AUTH_Init(), Result = 0");
  return 0;
}

int32_t AUTH_ProcessCommand(int32_t command, TResultContainerList* containers, void** result) {
  Log("  Begin _AUTH_ProcessCommand( " + std::to_string(command) + " )...");
  int32_t code = 0;
  switch (command) {
    case AUTH_IR_B900:
      code = ImProc_IRB900_Check(containers, result);
      break;
    case AUTH_Holograms:
      code = ImProc_Holograms_Check(containers, &State().hologram_objects, result);
      break;
    case AUTH_PhotoChecks: {
      const uint32_t id = static_cast<uint32_t>(quorzel::GetDocumentTypeId(containers));
      if (result) *result = nullptr;
      if (InPhotoGroup1(id)) {
        code = RunPassportPhotoChecksA(containers, result);
      } else if (InPhotoGroup2(id)) {
        code = RunPassportPhotoChecksB(containers, result);
      }
      if (code != 0) NotifyResult(code);
      break;
    }
    default:
      break;
  }
  Log("  End _AUTH_ProcessCommand( " + std::to_string(command) + " ), Result = " + std::to_string(code));
  return code;
}

int32_t AUTH_ExchangeData(int32_t dataType, TMemBuffer* data) {
  Log("  Begin _AUTH_ExchangeData( " + std::to_string(dataType) + " )...");
  if (!data) return kAuthMissingArgument;
  int32_t code = 0;
  TForeAndBackGroundPoints* points = ForeAndBackGroundPoints();
  switch (dataType) {
    case AUTH_Data_SetHologramsData: {
      Log("  Begin _AUTH_ExchangeData( AUTH_Data_SetHologramsData )...");
      TObjectsList& objects = State().hologram_objects;
      quorzel::ClearObjectsList(&objects);
      if (!data->Memory) {
        code = kAuthMissingArgument;
      } else {
        TObjectsList host;
        std::memcpy(&host, data->Memory, sizeof(host));
        objects.ObjectsType = host.ObjectsType;
        objects.Reserved = host.Reserved;
        // A count without an objects array copies no objects and keeps the
        // count at 0, so no later check walks a missing array.
        if (host.Count > 0 && host.Objects) {
          auto* copy = static_cast<TObjectProperties*>(
              quorzel::AllocRecordMemory(sizeof(TObjectProperties) * static_cast<size_t>(host.Count)));
          std::memcpy(copy, host.Objects, sizeof(TObjectProperties) * static_cast<size_t>(host.Count));
          objects.Objects = copy;
          objects.Count = host.Count;
        }
      }
      Log("  End _AUTH_ExchangeData( AUTH_Data_SetHologramsData )...");
      break;
    }
    case AUTH_Data_GetColorPointsSize:
      if (!points) {
        code = kAuthUnusableInput;
        break;
      }
      data->Capacity = static_cast<uint32_t>(points->GetDataSize());
      break;
    case AUTH_Data_WriteColorPoints:
    case AUTH_Data_ReadColorPoints: {
      if (!points) {
        code = kAuthUnusableInput;
        break;
      }
      // A failed write or read answers the classifier's code instead of
      // 0: a host must not take a buffer too small to be written, or data
      // the classifier refused, for a completed exchange.
      const int32_t r = dataType == AUTH_Data_WriteColorPoints ? points->WriteDataToBuff(data)
                                                               : points->ReadDataFromBuff(data);
      code = r < 0 ? r : 0;
      break;
    }
    case AUTH_Data_GetColorPointsAddress:
      if (!points) {
        code = kAuthUnusableInput;
        break;
      }
      data->Memory = reinterpret_cast<uint8_t*>(points->GetDataAdress());
      break;
    case AUTH_Data_InitColorPoints:
      if (!points || !points->InitFromStruct(reinterpret_cast<const TPointsStructTeacher*>(data->Memory)))
        code = kAuthUnusableInput;
      break;
    default:
      break;
  }
  Log("  End _AUTH_ExchangeData( " + std::to_string(dataType) + " ), Result = " + std::to_string(code));
  return code;
}

void AUTH_Disconnect() {
  AuthState& s = State();
  Log("  Begin _AUTH_Disconnect()...");
  FreeColorFilter();
  quorzel::ClearAuthenticityCheckResult(&s.irb900);
  s.irb900.Result = quorzel::ch_Check_WasNotDone;
  quorzel::ClearObjectsList(&s.hologram_objects);
  quorzel::ClearAuthenticityCheckResult(&s.holograms);
  quorzel::ClearAuthenticityCheckResult(&s.photo_result);
  s.initialised = false;
  Log("  End _AUTH_Disconnect()");
}

}  // namespace halvorex
