// The module command entry and the callback setters of the MRZ modules, the
// Dravlik step of connecting, and the release of the connection.
#pragma once

#include <cstdint>

#include "quorzel/library_binding.h"

namespace quorzel {

// Module commands answered here.
inline constexpr int32_t ePC_SetLogFunction = 200;
inline constexpr int32_t ePC_SetNotifyFunction = 201;
inline constexpr int32_t ePC_SetFilePathFunction = 202;

// The stored callback is the host's notification callback that the main
// library hands on, which takes its code and value as 64-bit integers; it is
// called with that type, so a negative result code reaches the host as it
// stands (a 32-bit call would arrive zero-extended).
using NotifyFunctionType = void (*)(int64_t code, int64_t value);

// The host's callbacks, nil until set; releasing the connection keeps them.
void* LogFunction();
NotifyFunctionType NotifyFunction();

// 200, 201 and 202 store a non-nil data pointer as the log, notify or
// file-path callback and answer 0 (a nil pointer keeps the old one); any
// other command answers 1 and changes nothing.
int32_t ProcessCommand(int32_t command, void* data);
// Stores the log callback; a non-nil one is handed on to a loaded Dravlik.
// Answers 0.
int32_t SetLogFunction(void* callback);
// Stores the notify callback (nil too) and, when Dravlik is loaded, hands it
// to Dravlik's setter and to its processgl with 201. Answers 0.
int32_t SetNotifyFunction(void* callback);

// The connection's libraries.
LibraryHandle& DravlikHandle();
LibraryHandle& HalvorexHandle();
// True after Dravlik was loaded and bound, until the release.
bool DravlikLoaded();

// Loads and binds Dravlik and hands it the stored notify and log callbacks
// (each when both its setter and the callback are set). True when loaded.
bool ConnectDravlik();
// Unloads the preprocessing library and, when loaded, Dravlik.
void ReleaseConnection();

}  // namespace quorzel
