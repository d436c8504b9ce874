// Feeds arbitrary JSON to the processing manager's request routines that
// read host-given members: the scenario parameters, the time-outs, the
// frame crop over a small image, the face and barcode geometry, and the
// issue list of an answer. Members of the wrong JSON type may raise the JSON
// library's errors (the manager answers those as a failed command); nothing
// else may go wrong. The request text cut without its input data members,
// when the cut is made, parses to the request less those members.
#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

#include "common/images/image_lists.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/HolderPasses.h"
#include "procmgr/manager/ImageGeometry.h"
#include "procmgr/manager/RequestData.h"
#include "procmgr/manager/RequestTextMembers.h"
#include "procmgr/manager/ResponseParts.h"
#include "procmgr/manager/ScenarioParams.h"
#include "results/rcl_holder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Json::Value input = rclhelp::jsonFromStdString(text);
  if (!input.isObject()) return 0;
  if (const auto cut = procmgr::requestTextWithoutDataMembers(text)) {
    Json::Value expected = input;
    for (const char* member : procmgr::kRequestDataMembers) expected.removeMember(member);
    if (!(rclhelp::jsonFromStdString(*cut) == expected)) __builtin_trap();
  }
  common::container::RclHolder holder;
  TRawImageContainer* image = rclhelp::createRawImage(64, 48, 1);
  common::images::AddOwnedRawImage(holder, *image, 1, 6, 0);
  delete image;
  for (int command : {12101, 12104}) {
    Json::Value request = input;
    procmgr::prepareScenarioParams(command, holder, request);
  }
  try {
    Json::Value param = input["imageInputParam"];
    procmgr::CropOrigin origin;
    procmgr::cropImagesByFrame(param, holder, 0.07, origin);
    Json::Value request = input;
    procmgr::shiftBarcodeCoordinates(request, origin);
    Json::Value faces = input["faceMetadata"];
    for (int turn : {1, 2, 4, 8}) procmgr::turnFaceMetadata(faces, turn, 64, 48);
    procmgr::logFacePositions(faces);
    procmgr::rotationCode(input["imageInputParam"]);
    procmgr::addRequestBarcodes(input, holder);
    procmgr::addRequestDocumentPosition(input, holder);
  } catch (const Json::Exception&) {
  }
  Json::Value answer(Json::objectValue);
  procmgr::buildIssuesPages(input, answer);
  return 0;
}
