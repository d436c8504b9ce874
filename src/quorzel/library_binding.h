// Libraries loaded by name and bound into process-wide entry-point
// variables: the comparison library and the preprocessing library.
//
// A name "X.dll" stands for the file "libX.so". It is looked for in
// GetFileFolder(), then through GetProductLibraryFullPath() (never in the
// update folder); a folder that another user owns or others may write to is
// never loaded from, and the current folder is never searched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorzel {

using LibraryHandle = void*;
// Resolves a library's exports into its variables; true when every required
// one was found, else every variable of the library is cleared (a null
// handle resolves nothing).
using BindProcedure = bool (*)(LibraryHandle);
using UnbindProcedure = void (*)();

// Frees a library still held in `handle`, finds and loads the file, binds
// it; on a failed bind frees it again. On any failure no variable of the
// library stays set. Logs "Succesfull LoadLibrary " or
// "Error LoadLibrary " with the path tried. True when loaded and bound.
bool LoadLibraryAndBind(LibraryHandle& handle, std::string_view file_name, BindProcedure bind);
// The path LoadLibraryAndBind would load for the name.
std::string LibraryLoadPath(std::string_view file_name);
void FreeLibraryHandle(LibraryHandle& handle);
// FreeLibraryHandle, then the unbind procedure (always).
void UnloadLibrary(LibraryHandle& handle, UnbindProcedure unbind);

// Entry points whose argument lists their owners fix; held untyped until
// then.
using OpaqueEntry = void (*)();
// A module's command entry: command, data, three further arguments.
using ProcessglEntry = int32_t (*)(int32_t command, void* data, void* arg3, void* arg4, void* arg5);
// A callback setter: takes one pointer, answers 0.
using CallbackSetterEntry = int32_t (*)(void* callback);

// The comparison library.
namespace dravlik {
extern OpaqueEntry DRAVLIK_Init;
extern OpaqueEntry DRAVLIK_SetParam;
extern OpaqueEntry DRAVLIK_ProcessFunc;
extern CallbackSetterEntry _SetNotifyFunction;
extern CallbackSetterEntry _SetLogFunction;
extern ProcessglEntry processgl;
}  // namespace dravlik
// Required: DRAVLIK_Init and DRAVLIK_ProcessFunc; the other four optional.
bool BindDravlik(LibraryHandle handle);
void UnbindDravlik();

// The preprocessing and authenticity library.
namespace halvorex {
extern OpaqueEntry ippPreprocImageRoi;
extern OpaqueEntry ippPreprocImageRoiStruct;
extern OpaqueEntry ippPreprocResizeImageRoiStructExt;
extern OpaqueEntry ippExecuteColorFiltrByText;
extern OpaqueEntry ImProc_UV_Validity_Of_MexCard;
extern OpaqueEntry _AUTH_Init;
extern OpaqueEntry _AUTH_ExchangeData;
extern OpaqueEntry _AUTH_ProcessCommand;
extern ProcessglEntry processgl;
}  // namespace halvorex
// Optional: ippExecuteColorFiltrByText, ImProc_UV_Validity_Of_MexCard and
// processgl; the other six required.
bool BindHalvorex(LibraryHandle handle);
void UnbindHalvorex();

}  // namespace quorzel
