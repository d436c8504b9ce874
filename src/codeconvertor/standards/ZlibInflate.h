// Bounded inflation of the zlib streams that compressed barcode payloads
// carry (health certificates, ICAO barcodes).
#pragma once

#include <cstddef>
#include <string>

namespace codeconvertor {

// The zlib stream (header, deflate data, trailer) inflated into `output`;
// false for anything else, a broken or cut stream, or output above `limit`
// bytes (the inflation stops there, so a small stream cannot make it grow
// without end).
bool InflateZlib(const std::string& input, size_t limit, std::string& output);

}  // namespace codeconvertor
