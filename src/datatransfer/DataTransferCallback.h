// The records a host's data-transfer callback receives and fills, and the
// callback interface itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datatransfer {

// Request kinds handed to the callback.
inline constexpr int32_t kRequestHttp = 300;        // an HTTP request (callback provider)
inline constexpr int32_t kRequestQuery = 400;       // a query (command 12903)
inline constexpr int32_t kRequestWltPhoto = 401;    // a WLT photo conversion (command 12904)

struct Request {
  int32_t type = 0;
  std::vector<uint8_t> data;  // the request body (HTTP requests only)
  std::string parameters;     // the command's JSON text (HTTP requests and conversions)
};

struct Response {
  int32_t code = 0;           // 0 success, anything else failure
  std::vector<uint8_t> data;  // the answer body (HTTP) or the answer text (query)
  std::string text;           // the answer text of a conversion
};

class IDataTransferCallback {
 public:
  virtual ~IDataTransferCallback() = default;
  // Fills the response; 0 on success.
  virtual int32_t call(const Request& request, Response& response) = 0;
};

}  // namespace datatransfer
