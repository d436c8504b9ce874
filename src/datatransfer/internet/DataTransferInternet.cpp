// The callback provider.
#include "datatransfer/internet/DataTransferInternet.h"

#include "results/record_memory.h"

namespace datatransfer::internet {

namespace {
// Turns a module call into one HTTP request for the host's callback and the callback's response
// into a result container. The request takes its body from the byte-array input and its text from
// the JSON argument. The answer stays in a shared holder that is emptied at the start of the next
// call, so callers must have finished with it by then.
constexpr uint32_t kByteArray = 64;
}

DataTransferInternet::DataTransferInternet(std::shared_ptr<IDataTransferCallback> callback,
                                           std::shared_ptr<common::container::RclHolder> output)
    : callback_(std::move(callback)), output_(std::move(output)) {}

DataTransferInternet::~DataTransferInternet() = default;

int DataTransferInternet::process(int, const TResultContainerList* input, const char* json,
                                  TResultContainerList** output, char**) {
  // A null json is sent on as an empty text.
  Request request{kRequestHttp, {}, json != nullptr ? json : ""};
  if (const TResultContainer* body = TResultContainerList::Find(input, kByteArray);
      body != nullptr && body->buffer != nullptr)
    request.data.assign(body->buffer, body->buffer + body->buf_length);
  Response response;
  if (callback_) callback_->call(request, response);  // only the response's code counts
  else response.code = 1;
  if (!output_) output_ = std::make_shared<common::container::RclHolder>();
  output_->clear();
  if (response.code != 0) return 1;
  // An empty body leaves *output untouched, so callers should set it to null beforehand.
  if (output != nullptr && !response.data.empty()) {
    TResultContainer c{};
    c.result_type = kByteArray;
    c.buf_length = static_cast<uint32_t>(response.data.size());
    c.buffer = results::NewBytes(response.data.data(), response.data.size());
    output_->addOwned(c);
    *output = &output_->list();
  }
  return 0;
}

}  // namespace datatransfer::internet
