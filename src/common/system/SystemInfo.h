// Describing the machine and naming machine-wide objects.
#pragma once

#include <string>

// The machine's host name, empty on failure (or when longer than 32
// characters, the room the callers give it).
std::string GetComputerNameUtf8();
// The name of the user the process runs as, empty on failure.
std::string GetUserNameUtf8();
// The operating system and its version: the kernel's name and release, then
// its version text in parentheses; empty on failure.
std::string GetOsVersionString();
// "Global\" followed by the ASCII letters and digits of `name`, upper-cased;
// at most 259 characters.
std::string MakeGlobalMutexName(const std::string& name);
