// Request functions of the data-transfer module for the other modules: each
// sends module command 12900 through the module orchestrator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TResultContainer;

// Module command of the data-transfer module that runs one HTTP request.
inline constexpr int kDataTransferHttpRequest = 12900;

// GET of the URL through the data-transfer module (redirects followed, the
// server certificate verified, the default limits below): the first
// byte-array container (result type 64) of the answer when the answer is 0
// and that container holds bytes, else null. While no module answers the command, the GET runs on the
// libcurl transport directly (HttpGetDirect with the default limits). An
// empty URL sends nothing. The container belongs to the module's output (or
// to this thread) and stays valid until the next request on this thread.
const TResultContainer* HttpGetThroughDataTransfer(const std::string& url);

// Limits of one download.
struct HttpGetLimits {
  size_t maxBytes = 32u << 20;     // a longer body fails the download
  long timeoutSeconds = 60;        // the whole transfer, redirects included
  long connectTimeoutSeconds = 15;  // the connection alone ("connect_timeout")
};

// GET of the URL on the libcurl transport itself, not through the module:
// http and https only, for the first address and for every redirect (at
// most 5); the server certificate and host name are verified. True with the
// body for a 2xx answer that stays within the limits; false otherwise, with
// an empty body.
bool HttpGetDirect(const std::string& url, const HttpGetLimits& limits, std::vector<uint8_t>& body);

// GET through the data-transfer module when one answers the command, else
// HttpGetDirect; the limits travel with the request and the body's length is
// checked again on its return. Same result.
bool HttpGetWithLimits(const std::string& url, const HttpGetLimits& limits, std::vector<uint8_t>& body);

// GET of an https URL saved to the absolute `path` once the body's SHA-256
// digest is the expected one (`sha256`, 64 hexadecimal digits). The server
// certificate and host name are verified and redirects are followed only to
// https. The body goes into a new owner-only file beside the path, synced
// and renamed over it: the file at the path is whole, or as it was. 0 when
// the file was written; 12 (nothing sent) for an empty or non-https URL, a
// path that is empty, relative or climbs out of its folder (".."), a digest
// that is not 64 hexadecimal digits, or a folder that is not this user's
// alone (a link, another's, writable by the group or others); 83 when
// nothing was downloaded, the digest differs or the file cannot be written.
// The path comes from the library's configuration, never from a request or
// a server's answer.
int downLoadFileFromInternet(const std::string& url, const std::string& path, const std::string& sha256);

// One request of any method (upper-cased) through the data-transfer module:
// `body` (usually JSON) as the request body, or, with an `upload`, the image
// and the members of the JSON body as a multipart form. `parameters` is a
// JSON text of request parameters; "url" and "method" are set from the
// arguments, and a content-type header line is added unless the text holds
// "Content-Type:". The response body is copied into `response` (left as it
// is when there is none). Returns the answer of command 12900. A
// "http_headers" member that is not an array throws Json::LogicError.
int SendRequestThroughDataTransfer(const std::string& url, const std::string& body, const std::string& parameters,
                                   const std::string& method, std::string& response,
                                   const std::vector<uint8_t>& upload = {});

// The name the processing manager uses for the same request.
inline int HttpRequestThroughDataTransfer(const std::string& url, const std::string& body,
                                          const std::string& parameters, const std::string& method,
                                          std::string& response, const std::vector<uint8_t>& upload = {}) {
  return SendRequestThroughDataTransfer(url, body, parameters, method, response, upload);
}

// SendRequestThroughDataTransfer with method "POST" and no upload.
int PostThroughDataTransfer(const std::string& url, const std::string& body, const std::string& parameters,
                            std::string& response);
