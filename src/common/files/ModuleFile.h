// The library file that holds this code. A module handle here is the base
// address at which a library (or the program) is mapped.
#pragma once

#include <string>

using ModuleHandle = const void*;

// The handle of the library that contains this code (null on failure). The
// runtime is linked into each shared library, so each library finds itself.
ModuleHandle GetThisModuleHandle();
ModuleHandle GetOwnModuleHandle();
// The full path of that library's file; empty on failure.
std::u16string GetOwnModulePath();
std::u16string GetThisModuleFilePath();

// The normalised UTF-8 full path of a module's file; empty on failure. A
// module loaded by a relative name is named by the absolute path of the file
// it was loaded from, whatever the working folder is now.
std::string GetModuleFilePathUtf8(ModuleHandle module);
// The folder of that path, ending with "/".
std::string GetModuleFolderUtf8(ModuleHandle module);
// Keeps the library that contains this code mapped until the process ends,
// whatever unloads it later: for a thread that still returns through its
// code after the host may have unloaded it. Once is enough; later calls do
// nothing.
void KeepThisModuleLoaded();
