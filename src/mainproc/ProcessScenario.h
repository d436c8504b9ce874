// Shared pieces of the Process scenario: the light groups of a shot and the
// state of one run.
#pragma once

#include <cstdint>
#include <vector>

#include "common/threads/SignalFlags.h"

namespace lumtar {

// The lights of a shot split into the groups the scenario consumes in turn.
struct LightGroups {
  std::vector<uint32_t> infrared;     // IR_Full, else IR_Front
  std::vector<uint32_t> white;        // White_Full, else White_Front (and OVD when it joins white)
  std::vector<uint32_t> ovd;          // OVD, White_Special
  std::vector<uint32_t> ultraviolet;  // UV
  std::vector<uint32_t> rest;         // every other light, in acquisition order
};

// Splits the ordered lights; each light taken into a group leaves the rest
// (its first occurrence). With `ovdWithWhite` OVD joins the white group and
// White_Special stays with the rest.
LightGroups SplitLightGroups(std::vector<uint32_t> ordered, bool ovdWithWhite);

// The state of one Process run.
struct ProcessRunState {
  int32_t result = 0;
  int32_t stageResult = 0;
  bool scanningNoticePending = false;
  bool processingNoticeSent = false;
  bool shotComplete = false;
  bool mrzHandled = false;
  std::vector<uint32_t> allLights;
  std::vector<uint32_t> irGroup;
  std::vector<uint32_t> whiteGroup;
  std::vector<uint32_t> uvGroup;
  uint32_t firstPage = 0xFFFFFFFFu;
  uint32_t lastPage = 0;
  int16_t savedUvExposure = 0;
};

// Appends the light to the group once when it is among all lights.
void AddLightIfRequested(const std::vector<uint32_t>& allLights, std::vector<uint32_t>& group, uint32_t light);

// Waits on the reader event flags for one light group (bit 0 to 8): true to
// go on, false to end the road (a failed shot: the run's result becomes 21,
// also when the failure was reported before the wait began). Each wait
// lasts at most 5 s after the last event bit was set.
bool WaitForLightGroup(SignalFlags& events, ProcessRunState& run, int32_t bit, const char* arrival,
                       const char* timeout);

}  // namespace lumtar
