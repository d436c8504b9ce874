// Settings of the print-quality test: the [TEST_QUALITY] and [CUSTOM]
// sections, the norms of fonts and print classes and the working values
// derived from them, and the set-up and release of the test.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "halvorex/ippi_aply.h"
#include "platform/ini_file.h"
#include "platform/known_folders.h"
#include "quorzel/debug_log.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/print_quality.h"
#include "quorzel/module_paths.h"

namespace quorzel {

// Every caller gets the same object, built on the first call. The steps pass their work through
// it: the options leave raw settings there, SetTestQualityParams turns them into working norms,
// and the measurement of a symbol reads those norms and overwrites the per-symbol values.
PrintQualityState& TestQuality() {
  static PrintQualityState state;
  return state;
}

namespace {

// Turns millimetres into template pixels. It is a double so that a product with a fractional
// length keeps its fraction until the code rounds it.
constexpr double K = kTemplateScale;

// Window sizes are millimetres, scaled by K. Positions are hundredths of a millimetre, so a line
// pitch of 420 is 4.2 mm; the five of them fill slots 6 to 10 of the position norms.
struct FontNorm {
  const char* name;
  double window_height, window_width;
  int32_t position[5];  // line pitch, line distance, symbol pitch, straightness, neighbour step
};
constexpr FontNorm kFonts[] = {
    {"I", 3.6, 2.7, {420, 65, 230, 130, 65}},
    {"III", 4.8, 2.7, {480, 150, 230, 180, 90}},
    {"IV OCR-A", 5.6, 3.4, {530, 200, 330, 220, 110}},
    {"IV OCR-B", 5.6, 3.4, {530, 200, 330, 220, 110}},
};
// Font "I": stroke, width, letter height, digit height (millimetres).
constexpr double kStroke = 0.35, kWidthH2 = 1.4, kLetterH3 = 2.2, kDigitH4 = 2.4;

// The first six values are ratios, while the tolerance is in millimetres and is doubled before
// use: class "Y" with 0.15 allows 0.30 mm either way. The codes are the ones ReadCustomOptions
// maps back to class names.
struct ClassNorm {
  const char* name;
  int32_t code;
  double KSP80, KIK, KSPemptiness, KoefStain, KSPMiddleMin, KoefMiddle, tolerance;
};
constexpr ClassNorm kClasses[] = {
    {"X", 21, 0.6, 1.5, 0.4, 0.65, 0.3, 0.5, 0.08},
    {"Y", 22, 0.5, 1.75, 0.35, 0.7, 0.3, 0.5, 0.15},
    {"Z", 23, 0.35, 2.0, 0.3, 0.75, 0.3, 0.5, 0.15},
};
// Slots 0 to 5 of the position norms for the table classes, whatever the font, in hundredths of a
// millimetre: 500 is 5 mm.
constexpr int32_t kFixedPositions[6] = {500, 700, 1990, 1560, 1355, 925};

bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The comparison is exact, case included. An unlisted name gives null, which the caller must test
// before it uses the norm.
const FontNorm* FontNamed(const std::string& font) {
  for (const FontNorm& f : kFonts)
    if (font == f.name) return &f;
  return nullptr;
}

// The private debug folder under the user's local data folder (0700 at
// every level we create); empty when it cannot be made.
std::string MakeDebugFolder() {
  std::string base;
  if (platform::known_folders::GetKnownFolderPath(platform::known_folders::FOLDERID_LocalAppData, base) !=
          platform::known_folders::S_OK ||
      base.empty())
    return {};
  std::string path = base;
  // mkdir makes one level at a time, so each parent has to exist before its child. A level that is
  // already there is accepted through EEXIST.
  for (const char* part : {"Tavrin", "Logs", "QuorzelDll"}) {
    path += "/";
    path += part;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  }
  struct stat st {};
  // EEXIST does not tell what exists, so the last level is checked here. lstat does not follow a
  // symbolic link, so a link fails the folder test, as does a folder owned by another user.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  ::chmod(path.c_str(), 0700);
  path += "/";
  // The limit of 260 counts the closing slash. A longer path is reported as empty, just like a
  // folder that could not be made.
  return path.size() <= 260 ? path : std::string();
}

}  // namespace

// Both the switch and a usable folder are needed, so callers may build paths from debug_folder
// once this returns true.
bool QualityDebugOn() {
  const PrintQualityState& q = TestQuality();
  return q.debug && !q.debug_folder.empty();
}

// Does nothing while debugging is off. A failed save is only logged, so it cannot change the
// outcome of the test.
void SaveQualityDebugImage(const GreyBitmap& image, const std::string& path) {
  if (!QualityDebugOn()) return;
  const IppiSize size = image.size();
  if (image.pixels.empty() ||
      !::halvorex::SaveImageToBmpFile(image.data(), image.stride, &size, 8, path))
    LogDebugMessage("  Error save debug image " + path);
}

// Names the folder after the milliseconds since local midnight: 10:15:30.250 gives 36930250. The
// same millisecond on another day leads to the same folder, which is then reused. An empty result
// tells the caller to save no images.
std::string MakeQualitySessionFolder() {
  PrintQualityState& q = TestQuality();
  if (!QualityDebugOn()) return {};
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const long day_ms = ((local.tm_hour * 60L + local.tm_min) * 60L + local.tm_sec) * 1000L + static_cast<long>(ms);
  const std::string folder = q.debug_folder + std::to_string(day_ms);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    LogDebugMessage("  Error create debug folder " + folder);
    // Switching debugging off here keeps later documents from trying again; it stays off until the
    // options are loaded anew.
    q.debug = false;
    return {};
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    q.debug = false;
    return {};
  }
  return folder + "/";
}

// Stores only names, switches and raw integers; nothing is derived until SetTestQualityParams
// runs. When the file is missing, the state keeps what it held before.
void LoadTestQualityOptionsFrom(const std::string& path) {
  PrintQualityState& q = TestQuality();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    LogDebugMessage("Error Load Test Parametres from " + path);
    return;
  }
  LogDebugMessage("Succesfull Load Test Parametres from " + path);
  const platform::IniFile ini(path);
  const char* T = "TEST_QUALITY";
  q.font = ini.ReadString(T, "FONT_TYPE", "I");
  q.klass = ini.ReadString(T, "CLASS_QOALITY", "Y");
  q.debug = ini.ReadBool(T, "DEBUG_TEST_QUALITY", false);
  q.symbols_on = ini.ReadBool(T, "SYMBOLS_PARAM_ENABLE", false);
  q.position_on = ini.ReadBool(T, "PRINT_POSITION_ENABLE", false);
  q.filling_on = ini.ReadBool(T, "TEXTUAL_FILLING_ENABLE", false);
  q.checksums_on = ini.ReadBool(T, "CHECK_SUMS_ENABLE", false);
  const char* C = "CUSTOM";
  // The custom values are whole hundredths of a ratio or of a millimetre: KIK 250 becomes 2.5, and
  // WeightDopusk_I 20 becomes 0.20 mm.
  CustomQualitySettings& c = q.custom;
  c.WeightDopusk = ini.ReadInteger(C, "WeightDopusk_Cust", 20);
  c.KSP80 = ini.ReadInteger(C, "KSP80_Cust", 30);
  c.KIK = ini.ReadInteger(C, "KIK_Cust", 250);
  c.KSPemptiness = ini.ReadInteger(C, "KSPemptiness_Cust", 30);
  c.KSPMiddleMin = ini.ReadInteger(C, "KSPMiddleMin_Cust", 50);
  c.KoefMiddle = ini.ReadInteger(C, "KoefMiddle_Cust", 40);
  c.KoefStain = ini.ReadInteger(C, "KoefStain_Cust", 80);
  c.MaxCircle = ini.ReadInteger(C, "MaxCircle_Cust", 20);
  c.DopustArea = ini.ReadInteger(C, "DopustArea_Cust", 33);
  c.MinDistance = ini.ReadInteger(C, "MinDistance_Cust", 100);
  c.MaxLength = ini.ReadInteger(C, "MaxLength_Cust", 30);
  c.MinDistanceEdge = ini.ReadInteger(C, "MinDistanceEdge_Cust", 100);
  c.WeightDopusk_I = ini.ReadInteger(C, "WeightDopusk_Cust_I", 20);
  c.WeightDopusk_III = ini.ReadInteger(C, "WeightDopusk_Cust_III", 25);
  c.WeightDopusk_IV_A = ini.ReadInteger(C, "WeightDopusk_Cust_IV_A", 30);
  c.WeightDopusk_IV_B = ini.ReadInteger(C, "WeightDopusk_Cust_IV_B", 30);
  // The order of the keys is the slot order of the position norms, because SetTestQualityParams
  // copies them index by index. Keys and defaults must be changed together.
  static constexpr const char* kKeys[kPositionNormCount] = {
      "STRINGS_BEGIN_MIN_Cust", "STRINGS_BEGIN_MAX_Cust",  "STRING1_TOP_Cust",
      "STRING1_BOTTOM_Cust",    "STRING2_TOP_Cust",        "STRING2_BOTTOM_Cust",
      "STRINGS_INTERVAL_Cust",  "STRINGS_DISTANCE_Cust",   "SYMBOLS_INTERVAL_Cust",
      "ALIGNMENT_STRING_SYMBOLS_Cust", "ALIGNMENT_NEAREST_SYMBOLS_Cust"};
  // Same numbers as kFixedPositions followed by the positions of font "I".
  static constexpr int32_t kDefaults[kPositionNormCount] = {500, 700, 1990, 1560, 1355, 925, 420, 65, 230, 130, 65};
  for (int i = 0; i < kPositionNormCount; ++i) c.Position[i] = ini.ReadInteger(C, kKeys[i], kDefaults[i]);
  if (q.debug) {
    // Debug images go to a private folder of this user; nothing already in
    // it is deleted and the process's current folder is left alone.
    q.debug_folder = MakeDebugFolder();
    if (q.debug_folder.empty()) q.debug = false;
  }
}

// Looks in the module's own folder first and then under the product path. The second path is
// passed on even if nothing is there, and the loader then logs the failure.
void LoadTestQualityOptions() {
  std::string path = OwnFolderFile(kFormatsFileName);
  LogDebugMessage("Load " + path);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    path = GetProductModuleFullPath(kFormatsFileName);
    LogDebugMessage("Load " + path);
  }
  LoadTestQualityOptionsFrom(path);
}

// Converts hundredths of a millimetre to pixels, with 2540 of them to the inch: 420 at 251 dpi is
// about 41.5 pixels. A resolution below 100 is refused before anything is changed.
int32_t SetTestQualityResolution(int32_t dpi) {
  if (dpi < 100) return -5002;
  PrintQualityState& q = TestQuality();
  for (int i = 0; i < kPositionNormCount; ++i) q.position_px[i] = dpi * static_cast<double>(q.position_norms[i]) / 2540.0;
  q.position_dpi = dpi;
  return 0;
}

// Derives the working norms from a class and a font. An unknown font becomes "I" and an unknown
// class "CUSTOM", whose numbers come from q.custom, so the options have to be loaded first.
int32_t SetTestQualityParams(const std::string& class_text, const std::string& font_text, int32_t dpi) {
  PrintQualityState& q = TestQuality();
  q.font = font_text;
  if (!EqualsNoCase(q.font, "I") && !EqualsNoCase(q.font, "III") && !EqualsNoCase(q.font, "IV OCR-A") &&
      !EqualsNoCase(q.font, "IV OCR-B"))
    q.font = "I";
  q.klass = class_text;
  if (!EqualsNoCase(q.klass, "X") && !EqualsNoCase(q.klass, "Y") && !EqualsNoCase(q.klass, "Z") &&
      !EqualsNoCase(q.klass, "CUSTOM"))
    q.klass = "CUSTOM";

  const CustomQualitySettings& c = q.custom;
  // Stays null for "CUSTOM"; the steps below use that to choose between the table and the custom
  // settings.
  const ClassNorm* norm = nullptr;
  for (const ClassNorm& n : kClasses)
    if (q.klass == n.name) norm = &n;
  if (norm) {
    q.KSP80 = norm->KSP80;
    q.KIK = norm->KIK;
    q.KSPemptiness = norm->KSPemptiness;
    q.KoefStain = norm->KoefStain;
    q.KSPMiddleMin = norm->KSPMiddleMin;
    q.KoefMiddle = norm->KoefMiddle;
    q.class_code = norm->code;
    q.max_void = static_cast<int32_t>(std::nearbyint(K * 0.2));
    q.max_edge = static_cast<int32_t>(std::nearbyint(K * 0.3));
    q.min_distance = static_cast<int32_t>(std::nearbyint(K * 1.0));
  } else if (q.klass == "CUSTOM") {
    q.KSP80 = c.KSP80 / 100.0;
    q.KIK = c.KIK / 100.0;
    q.KSPemptiness = c.KSPemptiness / 100.0;
    q.KoefStain = c.KoefStain / 100.0;
    q.KSPMiddleMin = c.KSPMiddleMin / 100.0;
    q.KoefMiddle = c.KoefMiddle / 100.0;
    q.class_code = 24;
    // These settings are hundredths of a millimetre. Their defaults of 20, 30 and 100 give the
    // 0.2, 0.3 and 1.0 mm used for the table classes.
    q.max_void = kTemplateScale * c.MaxCircle / 100;
    q.max_edge = kTemplateScale * c.MaxLength / 100;
    q.min_distance = kTemplateScale * c.MinDistanceEdge / 100;
  }

  const FontNorm* font = FontNamed(q.font);
  if (font) {
    q.window_height = static_cast<int32_t>(std::nearbyint(K * font->window_height));
    q.window_width = static_cast<int32_t>(std::nearbyint(K * font->window_width));
  }
  // Only font "I" has height bounds. For class "Y" the stroke is 0.35 and w is 0.30, so letters
  // may be 2.25 to 2.85 mm high and digits 2.45 to 3.05 mm.
  if (q.font == "I" && (norm || q.klass == "CUSTOM")) {
    const double S = norm ? kStroke : 0.85 * kStroke;
    const double w = norm ? 2 * norm->tolerance : c.WeightDopusk_I / 100.0;
    q.letter_min = K * (kLetterH3 + S - w);
    q.letter_max = K * (kLetterH3 + S + w);
    q.digit_min = K * (kDigitH4 + S - w);
    q.digit_max = K * (kDigitH4 + S + w);
    // The filler's bounds leave out the stroke: 1.9 to 2.5 mm for class "Y".
    q.filler_min = K * (kLetterH3 - w);
    q.filler_max = K * (kLetterH3 + w);
    q.expected_width = K * (kWidthH2 + S + w);
  }

  if (q.klass == "CUSTOM") {
    for (int i = 0; i < kPositionNormCount; ++i) q.position_norms[i] = c.Position[i];
  } else {
    for (int i = 0; i < 6; ++i) q.position_norms[i] = kFixedPositions[i];
    if (font)
      for (int i = 0; i < 5; ++i) q.position_norms[6 + i] = font->position[i];
  }
  // The pixel values are computed from the norms just written, so this has to come last.
  SetTestQualityResolution(dpi);
  return 1;
}

// The switches are copied on each call, but the norms are derived again only when the class
// changes. A code other than 21, 22 or 23 selects "CUSTOM".
void ReadCustomOptions(const TQualityOptions* options, int32_t dpi) {
  if (!options) return;
  PrintQualityState& q = TestQuality();
  q.symbols_on = options->SymbolsParam != 0;
  q.position_on = options->PrintPosition != 0;
  q.filling_on = options->TextualFilling != 0;
  q.checksums_on = options->CheckSums != 0;
  const char* text = options->ClassCode == 21 ? "X" : options->ClassCode == 22 ? "Y" : options->ClassCode == 23 ? "Z"
                                                                                                              : "CUSTOM";
  if (q.klass != text) SetTestQualityParams(text, q.font, dpi);
}

// Returns at once when the test is ready. Otherwise the options come first, since the norms are
// derived from them. A failed template load leaves ready false, so the next call repeats the whole
// set-up.
bool InitTestQuality() {
  PrintQualityState& q = TestQuality();
  if (q.ready) return true;
  LoadTestQualityOptions();
  for (GreyBitmap& b : q.work) b = GreyBitmap{};
  q.work[0].Resize(20, 30);
  const bool applied = SetTestQualityParams(q.klass, q.font, 251) == 1;
  q.templates.clear();
  const bool loaded = LoadTestOcrB();
  q.ready = applied && loaded;
  return q.ready;
}

// Destroys the templates, so pointers from FindQualityTemplate end here. Settings and norms stay,
// and clearing ready makes the next InitTestQuality load everything again.
void FreeTestQuality() {
  PrintQualityState& q = TestQuality();
  for (GreyBitmap& b : q.work) b = GreyBitmap{};
  FreeQualityTemplates(q.templates);
  q.ready = false;
}

}  // namespace quorzel
