// The face service module: a JSON request verifies the document portrait
// with the face service (15501) or registers a person and uploads the
// person's portraits (15505); requests go through the data-transfer module.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

namespace faceapi {

// The address of a person's images, or empty when the identifier could
// leave its path segment (a "/", "?", "#" or "\", "..", a control character
// or nothing at all); other characters outside the unreserved set are
// percent-encoded.
std::string personImagesPath(const std::string& id);

// POSTs (or sends with `method`) the body held by `body` (its first byte
// array) to `url` through the data-transfer module and returns the answer
// text, empty when there is none. Certificates and host names are checked
// unless the flags turn that off.
std::string sendFaceServiceRequest(const std::string& url, const std::string& method,
                                   common::container::RclHolder& body, bool verifyPeer = true,
                                   bool verifyHost = true);

class FaceApi : public moduleprocessgl::IProcessFunction {
 public:
  FaceApi();
  ~FaceApi() override;
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

 private:
  int32_t createPerson(const Json::Value& request, common::container::RclHolder& input, const std::string& url,
                       bool verifyPeer, bool verifyHost);

  std::mutex outputMutex_;
  common::container::RclHolder output_;
};

}  // namespace faceapi
