// The clipboard of this platform layer: a per-user folder under the runtime
// folder ($XDG_RUNTIME_DIR/Tavrin/clipboard, else the temporary folder)
// holding one file per data format. As on Windows, one caller at a time
// opens it (a second Open fails until Close), empties it and sets data;
// anyone may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::clipboard {

inline constexpr uint32_t CF_TEXT = 1;
inline constexpr uint32_t CF_DIB = 8;

// False when the clipboard folder cannot be made or the clipboard is open
// already (in this process or another).
bool Open();
// Removes every format; false when not open.
bool Empty();
// Replaces the data of one format; false when not open or not written.
bool SetData(uint32_t format, const void* data, size_t size);
// Releases the clipboard; false when it was not open.
bool Close();
// The data of a format; none when there is none.
std::optional<std::vector<uint8_t>> GetData(uint32_t format);
// The folder that holds the clipboard.
std::string Folder();

}  // namespace platform::clipboard
