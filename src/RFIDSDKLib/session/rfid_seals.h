// Visible digital seals: the binary seal (ICAO 9303 part 13 header, document
// features and signature zone) and its JSON form for non-constrained
// environments, decoded into the session's seal records.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

struct RFIDVisibleSeal;
struct RFIDVisibleSealNC;

// Sorts the members of every object inside the value by name (byte order,
// a prefix first); arrays are walked, other values left alone.
void RFIDJson_SortMembers(nlohmann::ordered_json& value);

// The outcome of decoding a seal: whether its signature check can run, the
// answer of the command when it cannot.
struct RFIDSealDecode {
  bool readyForSignatureCheck = false;
  uint32_t answer = 0;
};

// Decodes a binary seal into the record (which must be empty): new lists,
// FullData, header, dates, features, ToSign and Signature. Every defect is a
// code in the record's notification list.
RFIDSealDecode RFIDVisibleSeal_Decode(RFIDVisibleSeal& record, const uint8_t* data, size_t length);
// The same for the JSON form: Type, Version, IssuingCountry, Message,
// SignatureAlg, Certificate, Signature and the sorted "data" as ToSign.
RFIDSealDecode RFIDVisibleSealNC_Decode(RFIDVisibleSealNC& record, const uint8_t* data, size_t length);

// Writes the 24-bit big-endian date number as MMDDYYYY ("%02d%02d%04d").
void RFIDSeal_DateText(const uint8_t bytes[3], char out[9]);

// RFID_Command_CheckVDSData: clears the session results, decodes the seal,
// lists it among the binary results (kind 900 or 901) and sends the seal's
// findings and its check status. The answer is the signature check's, or
// the decoding's when the check could not run.
uint32_t RFIDCheckVDSData(const uint8_t* data, uint32_t length, intptr_t output);
