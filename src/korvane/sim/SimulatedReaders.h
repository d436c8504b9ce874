// Simulated readers behind the reader library's hardware interfaces, the
// test double of the real drivers. Readers are described by a settings file
// in the form of the simulated control library's "simreader.json":
//
//   {"readers": [{"vid": 1204, "pid": 58133, "port": 1, "description": "...",
//                 "memoryImage": "reader-53.bin", "chip": 613, "chip2": 0,
//                 "connection": 4, "jpeg": 1, "lightVersion": 11535,
//                 "display": [800, 480], "present": true, ...}]}
//
// The device path is made in the camera driver's form
// "\\?\usb#vid_XXXX&pid_YYYY#<port>#{6a986b4e-...}" unless "path" gives it.
// "memoryImage" names a memory image (beside the settings file) holding the
// device parameters 1 to 39.
//
// The reader's memory is a chip on a simulated board of its own, read and
// written through the memory objects of the camera driver's readers
// (BoardMemory.h): "memory" "eeprom" (one 64 KiB half, the default),
// "eeprom2" (two halves) or "flash" (an SPI flash of "flashBytes", 512 KiB
// or 4 MiB). The memory dumps, erase, restore and RAM mapping, the user
// data (parameter 8) and the settings block (parameters 2 and 3) go
// through it; the image's user data, settings time and hardware number are
// placed in it when the reader is opened. The settings block is the one the
// simulated control library keeps for the reader's "serial" number
// ("simreader-memory-<serial>.bin" beside the settings file, dated by its
// write time); a block written goes to that file too. "settingsInvalid"
// leaves the block's status unset; "persist" keeps the memory from a close
// to the next open of the path. Scripted failures: "initialize" (the answer of
// Initialize, for example -20 or -14), "failRead" (parameter numbers whose
// reads fail), "failChip" (the chip version cannot be read), "noLight" (no
// light controller), "sensorWontStop" (StopSensor fails and the sensor keeps
// running). A reader whose "present" turns false is removed: the observer
// reports its handle and its open device stops answering.
//
// When a reader entry carries a "board" object (the simulated board's keys,
// platform/simreader/SimBoard.h), the readers are listed as the installed
// library lists them: from the boards' sysfs tree under TAVRIN_SYSFS_ROOT.
// A board with a memory of its own ("eeprom" or "flashImage") runs the
// reader object of the camera driver's readers (ci::CCamReaderDevice) over
// the board, which the library makes from the settings on the first opening
// and keeps while it is loaded; its light board's document sensor sees a
// document while the entry says "document": 1. Other readers answer from
// the settings as described above.
//
// The settings file is the one TAVRIN_KORVANE_SIM names, else
// "simreader.json" beside the library. Every hardware call is appended to
// the call log, in memory and to "korvane-sim-journal.txt" beside the
// settings file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvane::sim {

// The settings file in use.
std::string SettingsPath();

// The call log: one line per call, "<path or handle> <operation> ...".
std::vector<std::string> CallLog();
void ClearCallLog();

// A memory image: the device parameters by number.
using MemoryImage = std::map<int32_t, std::vector<uint8_t>>;
bool ReadMemoryImage(const std::string& file, MemoryImage& image);
bool WriteMemoryImage(const std::string& file, const MemoryImage& image);

// The path the camera driver gives a device of that vendor, product and port.
std::string DriverPath(uint16_t vid, uint16_t pid, int32_t port);

}  // namespace korvane::sim
