// The host program's one-request mode: every image of a document in one
// custom request to the processing manager (12104), and with --chip a second
// one (12108) that reads the chip with the MRZ the manager holds.
#pragma once

#include <string>
#include <vector>

#include "ChipReading.h"
#include "LumtarLibrary.h"
#include "OneCallRequest.h"

namespace host {

struct OneCallOptions {
  std::string scenario;
  std::string params;
  bool xml = false;
  bool chip = false;
  // The chip's trust anchors (--csca FILE, --masterlist FILE, --pkd DIR).
  ChipReadOptions chipOptions;
  std::vector<PageImage> images;
};

// Parses the arguments of the mode (argv[0] is the program); false for a
// usage error (an unknown light, a missing value, no image).
bool ParseOneCallArguments(int argc, char** argv, OneCallOptions& options, std::string& library);

// Runs the request(s) on the loaded, initialised library with a connected
// reader and prints the report on standard output. The exit code: 0, or 1
// when an image could not be read or a request failed.
int RunOneCall(LumtarLibrary& lib, ImagingLibrary& imaging, const OneCallOptions& options);

}  // namespace host
