// The main library's face-service client: the process-wide instance made at
// start-up, configured by the "extPortrait" settings of the process
// parameters, asked for by the portrait bit of the processing features and
// used by the portrait graphical analysis command.
#pragma once

#include <string>

class TExtPortrait;

namespace lumtar40 {

TExtPortrait& FaceService();
// Hands the "extPortrait" settings (compact JSON text) to the client: the
// child settings not given go back to their defaults.
void ConfigureFaceService(const std::string& settingsText);
// Settings were given and the client took them and found its service (in
// SERVICE mode without asking).
bool FaceServiceEnabled();
// FaceServiceEnabled after asking the service again.
bool ProbeFaceService();

}  // namespace lumtar40
