// The document reference viewer: a separately installed library that shows
// reference images and descriptions of document types next to the host's
// window. It is bound by name when the library is initialised (its folder
// from the registry key "Software\Tavrin\Zelm"), unbound when the library
// is freed or the last reader disconnects, and reached by the host through
// six exports. Without the viewer every export answers 26.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumtar40::viewer {

#pragma pack(push, 4)
// What the viewer is asked to show (little-endian, 28 bytes).
struct TZelmSelection {
  char country[4];     // up to 3 ASCII characters, zero-terminated
  int32_t kind;        // document kind; -1 without a document code
  int32_t noCode;      // 0, or -1 without a document code
  int32_t value;       // the host's third argument
  int32_t layout;      // layout code
  uint8_t reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(TZelmSelection) == 28);
static_assert(offsetof(TZelmSelection, kind) == 4);
static_assert(offsetof(TZelmSelection, value) == 12);
static_assert(offsetof(TZelmSelection, layout) == 16);

// The record for a country code, a document code (the first characters of
// an MRZ document code, or null) and the host's value.
TZelmSelection MakeSelection(const char* country, const char* documentCode, int32_t value);

// The registry key and the file name of the viewer library.
inline constexpr const char16_t* kRegistryKey = u"Software\\Tavrin\\Zelm";
inline constexpr const char* kLibraryName = "Zelm_Dll.dll";

// The library path the registry names ("Passport", else "PATH"; the user's
// key, then the machine's); empty when there is none or a value is longer
// than 512 bytes.
std::string RegistryLibraryPath();

// Binds the viewer: true when the registry named a path (also when loading
// then failed), at once when already bound.
bool InitZelm_DLL();
// Disconnects and unbinds the viewer; nothing when unbound.
void FreeZelm_DLL();
bool IsBound();
bool IsConnected();

// The exports' bodies.
int32_t Connect(intptr_t host);
int32_t Disconnect();
int32_t UpdateWindow(int32_t width, int32_t height, int32_t show, intptr_t panel);
int32_t UpdatePanel(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
int32_t SelectDocument(const char* country, const char* documentCode, int32_t value);
int32_t SelectDocument2(const void* record);

}  // namespace lumtar40::viewer
