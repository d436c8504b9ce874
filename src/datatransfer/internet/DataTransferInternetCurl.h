// The libcurl transport, the data-transfer module's default HTTP provider:
// one HTTP or HTTPS request a call, described by a JSON text of request
// parameters, with a body or an image uploaded as a multipart form.
//
// Parameters (an object; keys of another type are left out):
//   url, method (upper-cased), http_headers (header lines), cainfos (PEM
//   texts of certificates and revocation lists trusted for this request
//   besides the system's store), ssl_verifypeer, ssl_verifyhost,
//   follow_location, timeout (ms, whole transfer and connect; 20 s and 10 s
//   otherwise), proxy, proxy_userpwd, proxy_type, max_size (bytes; a
//   longer body fails the transfer) and https_only (non-zero: https alone).
// Only http and https addresses are fetched, redirects included (at most 5);
// with https_only, https addresses and redirects only.
// Answers: 0 (2xx or no status), the HTTP status otherwise, 4 when the
// transfer failed or the address is not a web address, 1 when no transfer
// could be set up, -1 for an image container without bytes.
// Outputs belong to the calling thread until its next request: the body as
// one byte-array container, and {"IP": ...} (or "null") as the output text.
#pragma once

#include "modularity/ModuleProcessFunction.h"

namespace datatransfer::internet {

class DataTransferInternetCurl : public moduleprocessgl::IProcessFunction {
 public:
  DataTransferInternetCurl();
  ~DataTransferInternetCurl() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;
};

}  // namespace datatransfer::internet
