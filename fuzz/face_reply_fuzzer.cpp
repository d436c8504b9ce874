// Feeds arbitrary text to the face-service reply parsers as the service's
// comparison, detection and depth answers, for a request holding a
// document, a chip and a live portrait and a depth map of the live
// portrait's size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "procmgr/face/face_service_request.h"
#include "procmgr/face/face_service_response.h"
#include "results/codecs/base64.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/graphic_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  cv::Mat face(12, 10, CV_8UC3, cv::Scalar(80, 120, 200));
  TDocGraphicField fields[3]{};
  TDocGraphicsInfo infos[3]{};
  common::container::RclHolder holder;
  const uint32_t types[3] = {6, 103, 32};
  for (int i = 0; i < 3; ++i) {
    fields[i].FieldType = 201;
    fields[i].image = rawImageFromMat(face, 11811, 11811);
    infos[i] = {1, &fields[i]};
    TResultContainer c{};
    c.result_type = types[i];
    c.buffer = reinterpret_cast<uint8_t*>(&infos[i]);
    c.buf_length = sizeof(TDocGraphicsInfo);
    holder.add(c);
  }
  {
    rclhelp::FaceServiceRequest request(holder);
    request.setSearch("{}");
    const std::vector<float> depth(10 * 12, 0.25f);
    Base64Encoder encoder(depth.data(), depth.size() * sizeof(float));
    request.depthData = encoder.Result();
    common::container::RclHolder output;
    rclhelp::ParsePortraitComparisonResponse(request, reply, output, 50, 0);
    rclhelp::ParsePortraitDetectResponse(reply, output);
    rclhelp::ParseDepthResponse(request, reply, output, 0);
  }
  for (auto& field : fields) FreeRawImageBlocks(field.image);
  return 0;
}
