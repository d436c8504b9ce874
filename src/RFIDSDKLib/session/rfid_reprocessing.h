// Scenario steps the chip library answers itself, before the application:
// the terminal-authentication steps through the EAC PKI web service, and
// the chip-authentication keys and active-authentication challenges of an
// online reprocessing transaction (the service's request travels encrypted
// end to end through the data-transfer module).
#pragma once

#include <cstdint>
#include <string>

// `slot` points at the step's request text. True when the step was answered
// here: the slot then points at the answer text (valid until the next step
// answered here) or holds no pointer (the step is refused). False: the
// application answers.
bool ProcessScenarioStep(const char** slot);

// One request to the reprocessing service: 1 with the decrypted answer,
// RFID_Error_NotAvailable without reprocessing parameters,
// RFID_Error_InvalidParameter without a scenario name, RFID_Error_Failed
// when the service gave no usable answer.
uint32_t sendReprocServiceRequest(const std::string& request, const std::string& scenario,
                                  const std::string& requestKey, std::string& answer);

// The chip-authentication request with the service's keys put in and a new
// "CA_Register" element; empty when the answer holds no keys.
std::string fillInCAResponse(const std::string& request, const std::string& serviceAnswer);

// Whether the EAC PKI web-service client can answer terminal authentication.
bool RFIDTcc_UsableForTA();
