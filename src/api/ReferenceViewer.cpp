/*
 * Finds an optional viewer library through the registry, loads it and forwards the host's calls to
 * its entry points. All calls share one Binding, which moves from unbound to bound to connected.
 * InitZelm_DLL has to bind the library before Connect can work, and Connect has to succeed before
 * UpdateWindow or the two selection calls are accepted, while UpdatePanel needs only the binding.
 * The public functions that use the Binding hold its recursive mutex, and exceptions from calls
 * into the viewer are caught and logged instead of reaching the host.
 */
#include "api/ReferenceViewer.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>

#include "api/ApiCodes.h"
#include "api/LibraryState.h"
#include "common/dll/library.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "modularity/EventQueue.h"
#include "platform/registry.h"

namespace lumtar40::viewer {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kViewerCapability = 0x80;
constexpr uint32_t kRegistryBufferBytes = 512;

using InitFunction = void (*)(void* window, intptr_t host);
using ShowImageFunction = int32_t (*)(const void* record);
using SetPanelFunction = void (*)(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
using SetWindowSizeFunction = void (*)(int32_t x, int32_t y, int32_t width, int32_t height);
// Entry points resolved and kept for the viewer's own callers; not called here.
using OtherFunction = void (*)();

// The function pointers are usable only while bound is true, and connected is true only while
// bound is.
struct Binding {
  std::recursive_mutex mutex;
  dll_helper::library library;
  dll_helper::symbols symbols;
  bool bound = false;
  bool connected = false;
  // The last record the viewer accepted; binding and connecting reset it to zeros, disconnecting
  // does not.
  TZelmSelection last{};
  InitFunction init = nullptr;
  ShowImageFunction showImage = nullptr;
  ShowImageFunction showImageAsync = nullptr;
  SetPanelFunction setPanel = nullptr;
  SetWindowSizeFunction setWindowSize = nullptr;
  OtherFunction countriesCount = nullptr, countryName = nullptr, countryCode = nullptr, documentsCount = nullptr,
                documentName = nullptr, sideEnabled = nullptr, description = nullptr, setLanguage = nullptr,
                getLanguage = nullptr;

  Binding() {
    // The strings are looked up in the library exactly as written, so their spelling has to match
    // its exports, odd or not.
    symbols.add(init, "aZelm_Init")
        .add(showImage, "aZelm_ShowImage")
        .add(showImageAsync, "aZelm_ShowImageAsync", true)
        .add(setPanel, "aZelm_SetPanel")
        .add(setWindowSize, "aZelm_SetWindowSize")
        .add(countriesCount, "aZelm_GetCountriesCount")
        .add(countryName, "aZelm_GetCountryName")
        .add(countryCode, "aZelm_GetCountryCode")
        .add(documentsCount, "aZelm_GetDocumentsCount")
        .add(documentName, "aZelm_GetDocumentName")
        .add(sideEnabled, "aZelm_IsSideEnadled")
        .add(description, "aZelm_GetDescription")
        .add(setLanguage, "aZelm_SetLanguage")
        .add(getLanguage, "aZelm_GetLanguage");
  }
};

Binding& B() {
  // Built on first use, which the language makes safe between threads, and kept at one address for
  // the rest of the process.
  static Binding binding;
  return binding;
}

template <typename... Args>
void Log(int32_t level, std::string_view format, Args&&... args) {
  common::log::get_logger()->log("Lumtar40::Zelm", level, format, std::forward<Args>(args)...);
}

// A text value of the key, or empty (missing, not text, or too long).
std::string ReadPathValue(platform::registry::Hive hive, const char16_t* name) {
  platform::registry::Key key;
  if (platform::registry::Key::Open(hive, kRegistryKey, key) != platform::registry::ERROR_SUCCESS) return {};
  char16_t buffer[kRegistryBufferBytes / 2] = {};
  // The size is in bytes while the buffer counts 16-bit units: 512 bytes are 256 units.
  uint32_t size = kRegistryBufferBytes;
  uint32_t type = 0;
  if (key.GetValue(name, platform::registry::RRF_RT_REG_SZ | platform::registry::RRF_RT_REG_EXPAND_SZ, &type, buffer,
                   &size) != platform::registry::ERROR_SUCCESS)
    return {};
  // Converts the reported bytes to units and caps them at the buffer. A reported size of 10 gives
  // 5 units, and the cut at the first zero then leaves 4 characters if the fifth is the
  // terminator.
  std::u16string text(buffer, std::min<size_t>(size / 2, kRegistryBufferBytes / 2));
  if (const size_t zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
  try {
    return WStrToUtf8(text);
  } catch (const std::exception&) {
    return {};
  }
}

// The folder of the registry path: its last component dropped unless it
// ends with a separator; "\" counts as "/".
std::string LibraryPathIn(std::string path) {
  // After this only "/" has to be searched for. "C:\Zelm\app.exe" and "C:\Zelm\" both give
  // "C:/Zelm/Zelm_Dll.dll", but "C:\Zelm" gives "C:/Zelm_Dll.dll" because its last component is
  // dropped.
  for (char& c : path)
    if (c == '\\') c = '/';
  const size_t slash = path.rfind('/');
  // A value without a separator yields the bare file name, which LoadViewer then refuses as not
  // absolute.
  if (slash == std::string::npos) return kLibraryName;
  return path.substr(0, slash + 1) + kLibraryName;
}

// Only a library named by an absolute path without "..", in a trusted
// folder, is loaded; the loaded file must be that one.
bool LoadViewer(Binding& b, const std::string& path) {
  const fs::path p(path);
  if (!p.is_absolute()) return false;
  for (const fs::path& part : p)
    if (part == "..") return false;
  const std::u16string wide = Utf8ToWStr(path);
  b.library.set_file_name(wide);
  if (!b.library.load().good()) return false;
  // The comparison below is on exact text, so this path keeps the forward slashes that
  // LibraryPathIn produced.
  const std::u16string expected = Utf8ToWStr(p.parent_path().string()) + u"/" +
                                  dll_helper::library_path_resolver::platform_file_name(
                                      Utf8ToWStr(p.filename().string()));
  if (b.library.loaded_path() != expected || !b.symbols.bind(b.library).good()) {
    // Unloading here keeps a library that came from another path, or whose symbols did not bind,
    // from staying loaded while bound is false.
    b.library.unload();
    return false;
  }
  return true;
}

void ClearSelection(Binding& b) { std::memset(&b.last, 0, sizeof b.last); }

// Hides the panel and stops the viewer when it is connected.
void StopViewer(Binding& b) {
  if (!b.connected) return;
  try {
    // The panel is hidden before init receives the null window that ends the session.
    b.setPanel(0, 0, 0, 0);
    b.init(nullptr, 0);
  } catch (...) {
    Log(common::log::level::Error, "EXCEPTION: unknown");
  }
  // Cleared even after an exception, so the selection calls are refused until the next Connect.
  b.connected = false;
}

}  // namespace

TZelmSelection MakeSelection(const char* country, const char* documentCode, int32_t value) {
  TZelmSelection s{};
  // Copies at most 3 characters into the zeroed 4-byte field, so the terminator always remains:
  // "ABCD" becomes "ABC".
  if (country) std::strncpy(s.country, country, 3);
  s.value = value;
  // Only a null code gives -1. An empty string passes through every test below and leaves kind,
  // noCode and layout at 0.
  if (!documentCode) {
    s.kind = -1;
    s.noCode = -1;
    return s;
  }
  const std::string c = country ? country : "";
  const std::string d = documentCode;
  // The one case that depends on the country: "CA" with any other country matches no branch and
  // keeps kind and layout 0.
  if (c == "MDA" && d == "CA") {
    s.kind = 2;
    s.layout = 5;
  } else if (!d.empty() && d[0] == 'P') {
    s.layout = 2;
    // The length is tested first so that a lone "P" counts like "P<", kind 11. "PD" gives 13, "PS"
    // 14, and another second letter such as "PM" gives 0, all with layout 2.
    if (d.size() == 1 || d[1] == '<')
      s.kind = 11;
    else if (d[1] == 'D')
      s.kind = 13;
    else if (d[1] == 'S')
      s.kind = 14;
    else
      s.kind = 0;
  } else if (!d.empty() && d[0] == 'I') {
    s.kind = 12;
    s.layout = 5;
  } else if (!d.empty() && d[0] == 'T') {
    s.kind = 17;
    s.layout = 2;
  }
  return s;
}

std::string RegistryLibraryPath() {
  for (platform::registry::Hive hive : {platform::registry::Hive::CurrentUser, platform::registry::Hive::LocalMachine})
    for (const char16_t* name : {u"Passport", u"PATH"}) {
      const std::string value = ReadPathValue(hive, name);
      // The first non-empty value ends the search, whether or not its folder holds the library.
      if (!value.empty()) return LibraryPathIn(value);
    }
  return {};
}

bool InitZelm_DLL() {
  Binding& b = B();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  if (b.bound) return true;
  TAVRIN_FUNCTION_SCOPE_NAMED("InitZelm_DLL");
  const std::string path = RegistryLibraryPath();
  if (path.empty()) return false;
  fs_.log("Loading Zelm DLL - {}...", path);
  // A failed load leaves bound false, so the next call tries again; callers learn the outcome from
  // IsBound, not from the return value.
  b.bound = LoadViewer(b, path);
  b.connected = false;
  ClearSelection(b);
  fs_.log("Loading Zelm DLL - {}.", b.bound ? "Done" : "Failed");
  return true;
}

void FreeZelm_DLL() {
  Binding& b = B();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  if (!b.bound) return;
  // Has to come before the unload, because it still calls through the library's function pointers.
  StopViewer(b);
  b.library.unload();  // the symbols forget every entry point
  b.bound = false;
  b.connected = false;
}

bool IsBound() {
  std::lock_guard<std::recursive_mutex> lock(B().mutex);
  return B().bound;
}

bool IsConnected() {
  std::lock_guard<std::recursive_mutex> lock(B().mutex);
  return B().connected;
}

int32_t Connect(intptr_t host) {
  Binding& b = B();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  // No library, no main object and a missing capability bit all give the host the same answer.
  if (!b.bound || !MainObject() || (State().capabilities & kViewerCapability) == 0) return err::NotAvailable;
  TAVRIN_FUNCTION_SCOPE_NAMED("_ZelmUser_Connect");
  try {
    b.init(&common::modularity::SynchroEventQueue(), host);
    // The panel starts hidden; UpdateWindow with a nonzero show makes it visible.
    b.setPanel(0, 0, 0, 0);
    // Set only after both viewer calls have returned, so an exception on a first connection leaves
    // the viewer unconnected.
    b.connected = true;
    ClearSelection(b);
    return err::NoError;
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "EXCEPTION: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "EXCEPTION: unknown");
  }
  return err::Failed;
}

int32_t Disconnect() {
  Binding& b = B();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  if (!b.bound) return err::NotAvailable;
  if (!MainObject()) return err::NotOffered;
  // Does nothing when the viewer is bound but not connected, so a repeated Disconnect still
  // answers NoError.
  StopViewer(b);
  return err::NoError;
}

int32_t UpdateWindow(int32_t width, int32_t height, int32_t show, intptr_t panel) {
  Binding& b = B();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  if (!b.bound || !b.connected) return err::NotAvailable;
  try {
    if (show) {
      // The second argument is 1 to show and 0 to hide. The size is passed on only when showing,
      // so width and height are ignored for hiding.
      b.setPanel(0, 1, 0, panel);
      b.setWindowSize(0, 0, width, height);
    } else {
      b.setPanel(0, 0, 0, panel);
    }
  } catch (...) {
    Log(common::log::level::Error, "EXCEPTION: unknown");
  }
  return err::NoError;
}

int32_t UpdatePanel(intptr_t a, intptr_t c1, intptr_t c2, intptr_t d) {
  Binding& b = B();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  // Connected is not required here, unlike in UpdateWindow.
  if (!b.bound || !b.setPanel) return err::NotAvailable;
  try {
    b.setPanel(a, c1, c2, d);
  } catch (...) {
    Log(common::log::level::Error, "EXCEPTION: unknown");
  }
  return err::NoError;
}

int32_t SelectDocument(const char* country, const char* documentCode, int32_t value) {
  Binding& b = B();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  if (!b.bound || !b.connected) return err::NotAvailable;
  const TZelmSelection record = MakeSelection(country, documentCode, value);
  try {
    // Any nonzero answer counts as not shown, and b.last then keeps the previous selection.
    if (b.showImage(&record) != 0) return err::NotAvailable;
    b.last = record;
    return err::NoError;
  } catch (...) {
    Log(common::log::level::Error, "EXCEPTION: unknown");
  }
  return err::NotAvailable;
}

int32_t SelectDocument2(const void* record) {
  Binding& b = B();
  std::lock_guard<std::recursive_mutex> lock(b.mutex);
  // The state is checked before the argument, so a null record gives InvalidParameter only while
  // connected.
  if (!b.bound || !b.connected) return err::NotAvailable;
  if (!record) return err::InvalidParameter;
  try {
    if (b.showImage(record) != 0) return err::NotAvailable;
    // Reads 28 bytes, the size of TZelmSelection, so the host's record has to be at least that
    // long.
    std::memcpy(&b.last, record, sizeof b.last);
    return err::NoError;
  } catch (...) {
    Log(common::log::level::Error, "EXCEPTION: unknown");
  }
  return err::NotAvailable;
}

}  // namespace lumtar40::viewer
