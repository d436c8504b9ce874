// The byte-wise mean of several frames, for every camera-chip driver: the
// driver hands in its own frame grab.
#pragma once

#include <cstdint>
#include <functional>

namespace ci {

// Grabs one frame of `length` bytes into the buffer; 0 on success.
using FrameGrab = std::function<int32_t(uint8_t* buffer, uint32_t length)>;

// Takes `count` frames, each into a zeroed buffer of its own, every frame
// even after a failure, and writes their byte-wise mean (integer division)
// into `buffer`. Answers the bitwise OR of the grabs' results; -2 for a null
// buffer, a zero length or a count of 0 (nothing grabbed, buffer untouched).
int32_t GetAveragedFrame(const FrameGrab& grab, uint8_t* buffer, uint32_t length, uint8_t count);

}  // namespace ci
