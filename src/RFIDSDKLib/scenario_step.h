// Scenario steps: XML documents with the root "SDK_Scenario_Step" that the
// access-control procedures exchange with the host (notification
// 0x00020020) while the session runs an XML scenario.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RFIDSDKLib/tavrin_xml_node2.h"

class TRFIDThread;

inline constexpr uint32_t RFIDNotification_ScenarioStep = 0x00020020u;

// Prints the step, logs it (the content of every element named in
// `secretElements` left out), sends it and returns the host's answer in
// `answer`. False when the host cancelled (null answer).
bool RFIDScenario_Exchange(TRFIDThread* session, TTavrinXMLDocument2& step, std::string& answer,
                           const std::vector<std::string>& secretElements);
// The text of an XML document with the content of the named elements
// emptied (for the chip log).
std::string RFIDScenario_Redacted(const std::string& text, const std::vector<std::string>& secretElements);
// Base64 of bytes, and the bytes of a Base64 text (empty when it decodes to
// nothing).
std::string RFIDScenario_Base64(const uint8_t* bytes, size_t length);
std::vector<uint8_t> RFIDScenario_FromBase64(const std::string& text);
