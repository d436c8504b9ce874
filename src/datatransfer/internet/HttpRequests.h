// Request functions of the data-transfer module for the other modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TResultContainer;

// Module command of the data-transfer module that runs one HTTP request.
inline constexpr int kDataTransferHttpRequest = 12900;

// GET of the URL through the data-transfer module (redirects followed, the
// server certificate verified): the first byte-array container (result type
// 64) of the answer when the answer is 0 and that container holds bytes,
// else null. While no module answers the command, the GET goes over libcurl
// (HttpGetDirect with the default limits) and a 2xx answer's body is handed
// out the same way. An empty URL sends nothing. The container belongs to the
// module's output (or to this thread) and stays valid until the next request
// on this thread.
const TResultContainer* HttpGetThroughDataTransfer(const std::string& url);

// Limits of one download.
struct HttpGetLimits {
  size_t maxBytes = 32u << 20;     // a longer body fails the download
  long timeoutSeconds = 60;        // the whole transfer, redirects included
  long connectTimeoutSeconds = 15;
};

// GET of the URL over libcurl: http and https only, for the first address and
// for every redirect (at most 5); the server certificate and host name are
// verified. True with the body for a 2xx answer that stays within the limits;
// false otherwise, with an empty body.
bool HttpGetDirect(const std::string& url, const HttpGetLimits& limits, std::vector<uint8_t>& body);

// GET through the data-transfer module when one answers the command (the
// body's length checked afterwards), else HttpGetDirect. Same result.
bool HttpGetWithLimits(const std::string& url, const HttpGetLimits& limits, std::vector<uint8_t>& body);
