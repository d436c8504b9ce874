// Bounded inflation of the zlib streams that compressed barcode payloads
// carry (health certificates, ICAO barcodes).
#pragma once

#include <cstddef>
#include <string>

namespace codeconvertor {

// The zlib stream (header, deflate data, trailer) inflated into `output`;
// false for anything else, a broken or cut stream, bytes after the end of
// the stream, or output above `limit` bytes (the inflation stops there, so a
// small stream cannot make it grow without end). `error` (may be null) gets
// the reason of a failure as a short sentence.
bool InflateZlib(const std::string& input, size_t limit, std::string& output, std::string* error = nullptr);

}  // namespace codeconvertor
