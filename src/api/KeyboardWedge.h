// The keyboard-wedge output: after a lexical analysis the library types a
// line made of recognised fields into the application that has the focus on
// the host computer, through a COM-to-HID adapter on a serial port. The text
// comes from the "com_to_hid" member of the host's JSON parameters: a format
// with %field% placeholders, field definitions (fixed values chosen by the
// document, texts of the lexical-analysis result, dates, substitutions). It
// is converted to code page 1251 and typed key by key, switching the host
// layout between Latin and Cyrillic with configurable hot keys, or typed as
// Alt codes on the numeric keypad.
//
// Each frame is a 10-byte boot-keyboard report (or a sticky-buttons command)
// that the adapter answers with one byte; a frame counts as delivered when
// that byte equals the frame's first byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "api/KeyboardAdapter.h"

class Lumtar40;

namespace com_to_hid {

using Frame = std::vector<uint8_t>;

// ---- Key reports ----
// The US-layout key of a byte below 0x80: usage and whether Shift is needed
// (usage 0 for bytes without a key).
struct KeyUsage {
  uint8_t usage = 0;
  bool shift = false;
};
KeyUsage AsciiKeyUsage(uint8_t byte);
// The Russian-layout key of a code-page-1251 byte from 0x80.
KeyUsage CyrillicKeyUsage(uint8_t byte);
// The key report of one byte; `switchNeeded` tells whether the host layout
// must change first (a byte below 0x80 in the Cyrillic state, or from 0x80 in
// the Latin state).
Frame KeyReportForChar(uint8_t byte, bool layoutIsLatin, bool& switchNeeded);
// The report of a combination text such as "CTRL+SHIFT+'2'" or "CAPS";
// empty for an empty text.
Frame KeyCombinationReport(const std::string& combination);
// The layout hot keys: the process-wide combinations, else Shift+Alt with
// keypad 0 (Latin) or keypad 1 (Cyrillic).
Frame ToLatinReport();
Frame ToCyrillicReport();
// The three decimal digits of the byte as keypad usages.
std::vector<uint8_t> AltCodeDigits(uint8_t byte);
// The modifier bits named in a combination text (CTRL, SHIFT, ALT, WIN/GUI).
uint8_t ModifierBits(const std::string& combination);

// A short name of the frame's kind for the log ("key", "caps lock",
// "release", "sticky on", "sticky off", "other"); the frame's keys are never
// logged.
const char* FrameKind(const Frame& frame);

// ---- Process-wide settings ----
// The layout hot keys of the last run and the Alt-code settings (the
// combination starts as "ALT").
struct ProcessSettings {
  std::string toLatin;
  std::string toCyrillic;
  bool enableAltCodes = false;
  std::string altCodeCombination;
};
ProcessSettings& Settings();
// Back to the start-up values.
void ResetSettings();

// ---- Sending ----
// How long the adapter's reply byte is awaited.
inline constexpr uint32_t kReplyTimeoutMs = 500;
// Sends one frame and checks the reply byte; false for a null link or an
// empty frame (nothing sent), a failed write, no reply or a wrong reply.
bool SendDataToCom(AdapterLink* link, const Frame& frame);
// Opens the port (a terminal, or "uinput" for the software adapter), types
// a text already in code page 1251 and closes the port; true when every
// frame was delivered.
bool WriteComPort(const std::string& text, const std::string& port, const std::string& toLatin,
                  const std::string& toCyrillic, bool clearField);
// The same over a link the caller opened (used by WriteComPort once the
// port is open, and by the benchmark).
bool TypeText(AdapterLink& link, const std::string& text, bool clearField);

// ---- The whole run ----
// The text of the settings' format with every placeholder resolved from the
// main object's stored results; `required` loses the placeholders found.
// Values read from the results lose their bytes below 0x20 and 0x7F, so only
// the format's own text types Enter, Tab, Backspace or Delete.
std::string BuildText(const std::string& format, const Json::Value& fields, std::string& required,
                      Lumtar40* object);
// UTF-8 to code page 1251; '?' for every character the code page lacks.
std::string ToCodePage1251(const std::string& utf8);
// Reads "com_to_hid" from the host's JSON parameters, builds the text and
// types it; true only when every frame was delivered. Never throws; one run
// at a time.
bool SendDataToComPort();

}  // namespace com_to_hid
