#include "quorzel/reader/module_options.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "platform/ini_file.h"
#include "quorzel/debug_log.h"
#include "quorzel/formats/ansi_text.h"
#include "quorzel/formats/print_quality.h"
#include "quorzel/ipp_binding.h"
#include "quorzel/module_callbacks.h"
#include "quorzel/module_paths.h"
#include "quorzel/detect/mrz_driver.h"
#include "quorzel/detect/mrz_lines.h"
#include "quorzel/reader/read_records.h"
#include "quorzel/reader/strings_parser.h"

namespace quorzel {

namespace {

constexpr int32_t kConnectedResolution = 251;
constexpr const char* kOptionsSection = "OPTIONS";
constexpr const char* kCouplesSection = "ConflictCoupleList";
constexpr const char* kDravlikSection = "DRAVLIK_SetParam";
constexpr const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char* kDigits = "0123456789";

using InitEntry = int32_t (*)();
using SetParamEntry = int32_t (*)(int32_t code, void* value);

ModuleOptions g_options;

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Halves to the even neighbour.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

void Message(const std::string& text) {
  // Message boxes of the original user interface become log lines.
  if (g_options.SHOW_MESSAGES) LogDebugMessage(text);
}

int32_t CallSetParam(int32_t code, void* value) {
  return reinterpret_cast<SetParamEntry>(dravlik::DRAVLIK_SetParam)(code, value);
}

// A private folder for debug images under the user's log folder.
std::string DebugFolder() { return DebugRootFolder() + "QuorzelImages/"; }

void ReadOptionsFile(const platform::IniFile& ini) {
  ModuleOptions& o = g_options;
  o.SHOW_MESSAGES = ini.ReadBool(kOptionsSection, "SHOW_MESSAGES", false);
  o.DEBUG_SAVE_IMAGES = ini.ReadBool(kOptionsSection, "DEBUG_SAVE_IMAGES", false);
  if (o.DEBUG_SAVE_IMAGES) {
    ::mkdir(DebugRootFolder().c_str(), 0700);
    ::mkdir(o.DebugImageFolder.c_str(), 0700);
    DeleteFilesInFolder(o.DebugImageFolder, "bmp");
  }
  o.CorrectOCRbyTypeMRZ = ini.ReadBool(kOptionsSection, "CorrectOCRbyTypeMRZ", true);
  o.IsRecognizeBADSymbol = ini.ReadBool(kOptionsSection, "IsRecognizeBADSymbol", false);
  o.IsRecognizeWHITESymbol = ini.ReadBool(kOptionsSection, "IsRecognizeWHITESymbol", false);
  o.DetectRotatedVisa = ini.ReadBool(kOptionsSection, "DetectRotatedVisa", false);
  o.DetectRotatedPassport = ini.ReadBool(kOptionsSection, "DetectRotatedPassport", false);
  o.ChangeSpaseCharacter = Utf8ToAnsi(ini.ReadString(kOptionsSection, "ChangeSpaseCharacter", " "));
  o.Conflict_Symbols_Correction = ini.ReadBool(kOptionsSection, "Conflict_Symbols_Correction", true);
  if (o.Conflict_Symbols_Correction) {
    for (const std::string& line : ini.ReadSectionValues(kCouplesSection)) {
      if (o.ConflictCoupleCount >= kMaxConflictCouples) break;  // the table holds 256 couples
      const size_t eq = line.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 >= line.size()) continue;
      const std::string name = Utf8ToAnsi(line.substr(0, eq));
      const std::string value = Utf8ToAnsi(line.substr(eq + 1));
      if (name.empty() || value.empty()) continue;
      ConflictCouple& c = o.ConflictCouples[static_cast<size_t>(o.ConflictCoupleCount++)];
      c = ConflictCouple{};
      c.FirstChar = static_cast<uint8_t>(name[0]);
      c.SecondChar = static_cast<uint8_t>(value[0]);
    }
    if (o.ConflictCoupleCount == 0) o.Conflict_Symbols_Correction = false;
  }
  o.BLICKS_DELETE = ini.ReadBool(kOptionsSection, "BLICKS_DELETE", true);
  o.MIN_DD_IR_SYMBOL = ini.ReadInteger(kOptionsSection, "MIN_DD_IR_SYMBOL", 60);
  o.MAX_STRINGS_DISTANCE_Y = ini.ReadInteger(kOptionsSection, "MAX_STRINGS_DISTANCE_Y", 80);
  o.MaxStringsDistanceYPx = o.MAX_STRINGS_DISTANCE_Y;
  o.ID1_is_Limited = ini.ReadBool(kOptionsSection, "ID1_is_Limited", false);
  o.ID2_is_Limited = ini.ReadBool(kOptionsSection, "ID2_is_Limited", false);
  o.ID3_is_Limited = ini.ReadBool(kOptionsSection, "ID3_is_Limited", false);
  o.BadSymbolsCountMax = ini.ReadInteger(kOptionsSection, "BadSymbolsCountMax", 25);
  o.ValidProbabilityMin = ini.ReadInteger(kOptionsSection, "ValidProbabilityMin", 80);
  o.FAST_CMP = ini.ReadInteger(kDravlikSection, "FAST_CMP", 0);
  o.FAST_CMP_SubFonts = ini.ReadInteger(kDravlikSection, "FAST_CMP_SubFonts", 0);
  o.RECOGN_FULL_PROB = static_cast<float>(ini.ReadInteger(kDravlikSection, "RECOGN_FULL_PROB", 90)) / 100.0f;
  o.TEST_MODE_OCR = ini.ReadBool(kDravlikSection, "TEST_MODE_OCR", false);
}

void SetAlphabetPart(TAlphabet_Part& part, char name, const char* values) {
  part.apName = static_cast<uint8_t>(name);
  StrToCharArray(part.apValues, sizeof part.apValues, values);
}

void SetReadOnlyAlphabets(bool test) {
  for (NamedFormat& nf : ListMRZDescriptions) {
    if (!nf.format || !nf.format->ReadOnly) continue;
    CurrentMRZFormat = nf.format.get();
    for (NamedField& field : nf.format->ListFields) {
      if (!field.field) continue;
      TAlphabets& a = field.field->FAlphabet;
      switch (field.field->TypeField) {
        case 0:
        case 1:
        case 26:
          if (test) SetAlphabetPart(a[2], 'D', kDigits);
          else StrToCharArray(a[2].apValues, sizeof a[2].apValues, "");
          break;
        case 12:
          if (test) {
            SetAlphabetPart(a[2], 'D', kDigits);
            StrToCharArray(a[0].apValues, sizeof a[0].apValues, kLetters);
          } else {
            StrToCharArray(a[2].apValues, sizeof a[2].apValues, "");
            StrToCharArray(a[0].apValues, sizeof a[0].apValues, "FM");
          }
          break;
        case 3:
        case 4:
        case 5:
          if (test) SetAlphabetPart(a[0], 'C', kLetters);
          else StrToCharArray(a[0].apValues, sizeof a[0].apValues, "");
          break;
        default:
          break;
      }
    }
  }
}

}  // namespace

ModuleOptions& Options() { return g_options; }

void NotifyResult(int32_t code) {
  if (code == 0) return;
  if (NotifyFunctionType fn = NotifyFunction()) fn(0, code);
}

void StrToCharArray(char* destination, size_t count, const std::string& text) {
  const size_t n = std::min(count, text.size());
  std::memcpy(destination, text.data(), n);
  std::memset(destination + n, 0, count - n);
}

bool LoadOptionsFrom(const std::string& path) {
  g_options.ConflictCoupleCount = 0;
  g_options.DebugImageFolder = DebugFolder();
  if (!FileExists(path)) {
    LogDebugMessage("Error Load Parametres from " + path);
    Message("Can''t Find IniFile \"quorzel.ini\"!");
    return false;
  }
  platform::IniFile ini(path);
  ReadOptionsFile(ini);
  LogDebugMessage("Succesfull Load Parametres from " + path);
  return LoadMRZDescriptionsOnce();
}

bool LoadOptions() {
  std::string path = OwnFolderFile(kFormatsFileName);
  LogDebugMessage("Load " + path);
  if (!FileExists(path)) {
    path = GetProductModuleFullPath(kFormatsFileName);
    LogDebugMessage("Load " + path);
  }
  return LoadOptionsFrom(path);
}

int32_t SetWorkingResolution(int32_t resolution) {
  ModuleOptions& o = g_options;
  if (!o.Connected) return 1;
  if (resolution <= 86) return -5002;
  o.Resolution = resolution;
  const double r = resolution / 25.4;
  DocSizes& s = o.DocSizesPx;
  s.ID1HeightPx = RoundEven(54.0 * r), s.ID1WidthPx = RoundEven(85.6 * r);
  s.ID2HeightPx = RoundEven(74.0 * r), s.ID2WidthPx = RoundEven(105.0 * r);
  s.ID3HeightPx = RoundEven(88.0 * r), s.ID3WidthPx = RoundEven(125.0 * r);
  s.DocSizePairs = {{{s.ID1HeightPx, s.ID1WidthPx},
                     {s.ID1WidthPx, s.ID1HeightPx},
                     {s.ID2HeightPx, s.ID2WidthPx},
                     {s.ID3HeightPx, s.ID3WidthPx}}};
  s.ID23HeightBoundPx = (s.ID3HeightPx + 3 * s.ID2HeightPx) / 4;
  s.ID23WidthBoundPx = (s.ID3WidthPx + 3 * s.ID2WidthPx) / 4;
  s.ID12HeightBoundPx = (s.ID2HeightPx + 3 * s.ID1HeightPx) / 4;
  s.ID12WidthBoundPx = (s.ID2WidthPx + 3 * s.ID1WidthPx) / 4;
  s.ID1HeightMinPx = RoundEven(s.ID1HeightPx - 9 * r), s.ID1WidthMinPx = RoundEven(s.ID1WidthPx - 9 * r);
  s.ID1HeightMaxPx = RoundEven(s.ID1HeightPx + 9 * r), s.ID1WidthMaxPx = RoundEven(s.ID1WidthPx + 9 * r);
  o.MrzPitchPx = {static_cast<int32_t>(2.75 * r + 0.5), static_cast<int32_t>(2.54 * r + 0.5),
                  static_cast<int32_t>(2.4 * r + 0.5)};
  o.MaxStringsDistanceYPx = RoundEven(static_cast<double>(o.MAX_STRINGS_DISTANCE_Y) * resolution / 254.0);
  // The line and symbol detection works at the same resolution.
  detect::MrzDetectSettings& d = detect::DetectSettings();
  d.maxStringsDistanceY = o.MAX_STRINGS_DISTANCE_Y;
  d.showMessages = o.SHOW_MESSAGES;
  d.debugSaveImages = o.DEBUG_SAVE_IMAGES;
  d.debugFolder = o.DebugImageFolder;
  detect::LimitFlags() = detect::MrzLimitFlags{o.ID1_is_Limited, o.ID2_is_Limited, o.ID3_is_Limited};
  detect::SetWorkingResolution(resolution);
  return 0;
}

void SetStrictReadOnlyAlphabets() { SetReadOnlyAlphabets(false); }
void SetTestReadOnlyAlphabets() { SetReadOnlyAlphabets(true); }

int32_t PrepareConnectedState() {
  ModuleOptions& o = g_options;
  CreateWorkBitmaps();
  const int32_t code = SetWorkingResolution(kConnectedResolution);
  if (o.TEST_MODE_OCR) SetTestReadOnlyAlphabets();
  else SetStrictReadOnlyAlphabets();
  for (size_t i = 0; i < o.SkewAngles.size(); ++i) o.SkewAngles[i] = static_cast<float>(i) * 0.2f - 3.1f;
  SetAlphabetPart(o.DefaultAlphabets[0], 'C', kLetters);
  SetAlphabetPart(o.DefaultAlphabets[1], 'c', "");
  SetAlphabetPart(o.DefaultAlphabets[2], 'D', kDigits);
  SetAlphabetPart(o.DefaultAlphabets[3], 'S', "<");
  if (InitTestQuality()) {
    ReadCustomOptions(&kDefaultQualityOptions, kConnectedResolution);
    LogDebugMessage("MRZTestQuality - Ok.");
  }
  ResetModuleOutput();
  ClearTextResult(SecondTextResult());
  ResetQualityResult(SecondQualityResult());
  return code;
}

int32_t ConnectModule(int32_t device_type) {
  ModuleOptions& o = g_options;
  o.DeviceType = device_type;
  int32_t code = 0;
  LogDebugMessage("Start Connect...");
  if (o.Connected) {
    LogDebugMessage("Connect Code = 0");
    return 0;
  }
  if (!LoadOptions()) {
    Message("  quorzel.dll: Error Load Parametres!");
    code = -5007;
    LogDebugMessage("Error Load Parametres!");
  }
  o.StartCount = std::chrono::steady_clock::now().time_since_epoch().count();
  if (code == 0) {
    if (!ConnectDravlik()) {
      Message("Error Load Library \"Dravlik.dll\"!");
      code = -5019;
      LogDebugMessage("  Error Load Library \"Dravlik.dll\"!");
    } else if (reinterpret_cast<InitEntry>(dravlik::DRAVLIK_Init)() != 0) {
      Message("Error Init Library \"Dravlik.dll\"!");
      ReleaseConnection();
      code = -5019;
      LogDebugMessage("  Error Init Library \"Dravlik.dll\"!");
    } else if (dravlik::DRAVLIK_SetParam) {
      CallSetParam(0, &o.FAST_CMP);
      CallSetParam(1, &o.FAST_CMP_SubFonts);
    }
  }
  // A failed options load or comparison library fails the connect with its
  // code: the later steps need both.
  if (code == 0) {
    o.Connected = LoadLibraryAndBind(HalvorexHandle(), "Halvorex.dll", BindHalvorex);
    if (o.Connected && reinterpret_cast<InitEntry>(halvorex::_AUTH_Init)() != 0) {
      o.Connected = false;
      UnloadLibrary(HalvorexHandle(), UnbindHalvorex);
    }
    if (!o.Connected || !IppiLoaded) o.Connected = false, code = -5020;
    else if (!IppsLoaded) o.Connected = false, code = -5022;
    else if (!IppccLoaded) o.Connected = false, code = -5021;
    else if (!IppcvLoaded) o.Connected = false, code = -5023;
    if (o.Connected) {
      // The processor type the image-primitive library found, then the
      // library's own name and version.
      const IppLibraryVersion* v = ipp::ippiGetLibVersion ? ipp::ippiGetLibVersion() : nullptr;
      std::string line = "IntelIPP - Ok.  CPU: ";
      if (v != nullptr) {
        line.append(v->targetCpu, strnlen(v->targetCpu, sizeof v->targetCpu));
        if (v->Name != nullptr) line += std::string(" (") + v->Name + (v->Version ? std::string(" ") + v->Version : "") + ")";
      }
      LogDebugMessage(line);
    }
  }
  if (!o.Connected) {
    DisconnectModule();
    NotifyResult(code);
    LogDebugMessage("Connect Code = " + std::to_string(code));
    return code;
  }
  code = PrepareConnectedState();
  NotifyResult(code);
  LogDebugMessage("Connect Code = " + std::to_string(code));
  return code;
}

void DisconnectModule() {
  ReleaseModuleAtUnload();  // the connection and the output records emptied
  try {
    FreeTestQuality();
    FreeMRZDescriptions();
  } catch (...) {
  }
  FreeWorkBitmaps();
  g_options.Connected = false;
}

// When the process exits, the exit handlers destroy this library's objects of
// static storage before the loader runs its destructor functions, and a
// library unloaded from another library's exit handler finds those made after
// that handler was registered gone too: the options, the print-quality state,
// the format lists and the work bitmaps among them. Their own destructors free
// what they hold, so the unload touches none of them. It releases what no
// destructor releases: the libraries this one loaded (their handles are plain
// pointers) and the blocks of the result records, plain structures that are
// never destroyed.
void ReleaseModuleAtUnload() {
  try {
    ReleaseConnection();
    ResetModuleOutput();
    ClearTextResult(SecondTextResult());
    ResetQualityResult(SecondQualityResult());
  } catch (...) {
  }
}

int32_t SetParamsDravlik(int32_t code, int32_t* value) {
  ModuleOptions& o = g_options;
  switch (code) {
    case 0:
    case 1:
      if (!value) return -5001;
      (code == 0 ? o.FAST_CMP : o.FAST_CMP_SubFonts) = *value;
      if (!DravlikLoaded() || !dravlik::DRAVLIK_SetParam) return -5019;
      CallSetParam(code, code == 0 ? &o.FAST_CMP : &o.FAST_CMP_SubFonts);
      return 0;
    case 2:
    case 3:
      if (!o.Connected) return -5007;
      code == 2 ? SetStrictReadOnlyAlphabets() : SetTestReadOnlyAlphabets();
      return 0;
    case 4:
      o.CorrectOCRbyTypeMRZ = value && *value != 0;
      return 0;
    case 5:
      if (!DravlikLoaded() || !dravlik::DRAVLIK_SetParam) return -5019;
      CallSetParam(5, value);
      return 0;
    default:
      return -5002;
  }
}

}  // namespace quorzel
