// The two log writers of the MRZ modules. Both write one line to standard
// error (the debugger output of this platform) when their switch is on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorzel {

// The full file name of this library, recorded while it loads.
void SetModuleFileName(std::string path);
const std::string& ModuleFileName();

// Switch of LogDebugMessage; the reader sets it from the registry while it
// loads, the preprocessing module never does.
void SetDebugLogEnabled(bool on);
bool DebugLogEnabled();
// Switch of LogDebugMessageTimed: true when the registry value
// "LogToDebugView" of the product key is 1.
void SetTimedLogEnabled(bool on);
bool TimedLogEnabled();
// Reads the switch of the timed writer from the registry.
void ReadTimedLogSwitch();

// "(thread) {private bytes} module: message".
std::string FormatDebugLine(std::string_view message);
// "(thread) module - hh:nn:ss.zzz: message".
std::string FormatTimedLine(std::string_view message);

void LogDebugMessage(std::string_view message);
void LogDebugMessageTimed(std::string_view message);

// The private memory of the process in bytes (its data and stack pages); 0
// when it cannot be read.
uint64_t PrivateBytes();

}  // namespace quorzel
