// Request functions of the data-transfer module for the other modules.
#pragma once

#include <string>

struct TResultContainer;

// Module command of the data-transfer module that runs one HTTP request.
inline constexpr int kDataTransferHttpRequest = 12900;

// GET of the URL through the data-transfer module (redirects followed, the
// server certificate verified): the first byte-array container (result type
// 64) of the answer when the answer is 0 and that container holds bytes,
// else null. An empty URL sends nothing. The container belongs to the
// module's output and stays valid until its next request on this thread.
const TResultContainer* HttpGetThroughDataTransfer(const std::string& url);
