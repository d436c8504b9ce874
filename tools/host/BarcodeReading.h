// The barcodes of a page, read through the main library's custom module
// request: the barcode front module (command 2281) reads the page file's
// image with every barcode reader, and the payload converter (command 1101)
// parses what it read into document fields (driving licences, boarding
// passes, seals ...).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "LumtarLibrary.h"

namespace host {

// The barcode front module's read command and the payload converter's
// command, as a custom request names them.
inline constexpr int32_t kReadBarcodesCommand = 2281;
inline constexpr int32_t kConvertPayloadCommand = 1101;

// The name of a barcode type (bcType_DECODE), "unknown" for others.
const char* BarcodeTypeName(int32_t type);

// Standard Base64 (RFC 4648) of the bytes.
std::string Base64(std::span<const uint8_t> bytes);

// The barcodes of the page file's bytes: {"codes": [...], "fields": [...]}
// with each code's symbology, decoding result, position, data (as text when
// it is printable UTF-8, else as Base64) and Macro PDF417 segment, and the
// payload converter's fields; "error" when a request failed or its answer is
// no JSON. Each code is converted on its own: a code that gave no fields (its
// parser refused the payload) or whose conversion request failed carries
// "payloadError".
nlohmann::json ReadPageBarcodes(LumtarLibrary& lib, std::span<const uint8_t> file);

// The barcode part of one custom request's answer (container-list JSON):
// the codes of every barcode container. Exposed for tests.
nlohmann::json CodesOfAnswer(const nlohmann::json& answer);
// The fields of the payload converter's text containers: type, name and
// text, or "error" in place of a text that is not a JSON string.
nlohmann::json FieldsOfAnswer(const nlohmann::json& answer);

}  // namespace host
