// The OV5640 driver's frames: one read through the bridge and its judgement,
// the frame thread with its double buffer, the caller's frame in thread or
// direct mode, and the chip command codes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "korvane/chips/CamOV5640_2.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "platform/thread_priority.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Separates trouble with the device from a merely bad frame. The frame thread answers it with a
// 500 ms rest instead of raising the divider, and GetRawFrame gives up at once, since further
// reads would not help.
bool DeviceProblem(int32_t r) {
  return r == hwdeviceqzt::kDisconnected || r == hwdeviceqzt::kDriverCallFailed ||
         r == hwdeviceqzt::kFifoOrRegisterFailed;
}

}  // namespace

// ---------------------------------------------------------------------------
// Frame-rate history and the thread-mode frame judge.

void FrameTimes::Add(int64_t now) {
  // Stamps fill slots 1 to 49 in order, so count stays the index of the newest stamp and stops
  // growing at 49.
  if (count < 49) {
    stamp[++count] = now;
    return;
  }
  // With all slots taken, stamps 2 to 49 move down by one, which drops the oldest and frees slot
  // 49. The ranges overlap, hence memmove rather than memcpy.
  std::memmove(stamp + 1, stamp + 2, 48 * sizeof(int64_t));
  stamp[49] = now;
}

// Returns frames per second times 100, rounded up, so that two decimals fit in an integer. A count
// of 10 over a span of 500 ms gives 10 / 0.5 = 20 fps, returned as 2000. No stamps, or a span that
// is not positive, gives 0 and avoids the division.
int64_t FrameTimes::FpsTimes100() const {
  const int64_t span = stamp[count] - stamp[0];
  if (count == 0 || span <= 0) return 0;
  const double fps = count / (static_cast<double>(span) / 1e9);
  return static_cast<int64_t>(std::ceil(fps * 100));
}

// Decides whether a finished frame was exposed wholly under the current light and parameters. The
// stamps are nanoseconds and are compared as milliseconds; the first failing test names the
// reason. With vts 1000, rowTime 60, totalFrameTime 20 and exposure 100, frame is 30, nExposure
// 10, calc 30 - 20 + 10 = 20 and delay 20 + 1 + 10 = 31. A read that began 5 ms after the light is
// refused as "VTS"; one that began 25 ms and ended 55 ms after it is taken.
ThreadFrameVerdict JudgeThreadFrame(int64_t readStartNs, int64_t readEndNs, int64_t lightOnNs, int64_t paramTimeNs,
                                    int32_t exposure, int32_t vts, double rowTime, int32_t totalFrameTime,
                                    int64_t minParamTime, int64_t carry, int32_t attempt) {
  ThreadFrameVerdict v;
  const int32_t nExposure = exposure / 10;
  const int64_t nParamTime = (readStartNs - paramTimeNs) / 1000000;
  int64_t nLightTime = (readEndNs - lightOnNs) / 1000000;
  // The carry comes from the verdict before: if the light came on 12 ms after that read had
  // started, the next frame's light time counts 12 ms less. The first attempt and those after the
  // third ignore it.
  if (attempt == 1 || attempt == 2) nLightTime -= carry;
  const int32_t frame = static_cast<int32_t>(vts * rowTime / 2000);
  const int64_t nStartVSLightTime = (lightOnNs - readStartNs) / 1000000;
  const int32_t calc = frame - totalFrameTime + nExposure;
  CiLog("CCamOV5640_2::GetRawFrame: VTS {}", vts);
  CiLog("CCamOV5640_2::GetRawFrame: nStartVSLightTime={}, nLightTime={}, nParamTime={}, nExposure={}",
        nStartVSLightTime, nLightTime, nParamTime, nExposure);
  CiLog("CCamOV5640_2::GetRawFrame: total frame {}, calculated param = {}", totalFrameTime, calc);
  // The light came on while this frame was already being read, so part of it is dark. The lateness
  // is handed back as the carry for the next attempt.
  if (nStartVSLightTime > 0) {
    v.carry = nStartVSLightTime;
    v.reason = "StartVSLight";
    CiLog("CCamOV5640_2::GetRawFrame: Skip frame due to StartVSLight frame = {}", nStartVSLightTime);
    return v;
  }
  if (static_cast<uint32_t>(-nStartVSLightTime) < static_cast<uint32_t>(calc)) {
    v.reason = "VTS";
    CiLog("CCamOV5640_2::GetRawFrame: Skip frame due to less than frame VTS = {}", calc);
    return v;
  }
  if (static_cast<uint32_t>(nParamTime) < static_cast<uint32_t>(minParamTime)) {
    v.reason = "param";
    CiLog("CCamOV5640_2::GetRawFrame: Skip due to param Time");
    return v;
  }
  const int64_t delay = totalFrameTime + 1 + nExposure;
  CiLog("CCamOV5640_2::GetRawFrame: Exposure {}, light time = {}, delay time = {}, total frame {}, param Time {}",
        nExposure, nLightTime, delay, totalFrameTime, nParamTime);
  if (nLightTime >= delay && nLightTime >= 0) {
    v.take = true;
    return v;
  }
  v.reason = "light";
  CiLog("CCamOV5640_2::GetRawFrame: Skip frame due to light time {}", nLightTime);
  return v;
}

void CCamOV5640_2::AddTime(FrameTimes& times) {
  // The clock is read before the mutex is taken, so waiting for the other thread does not shift
  // the stamp. One mutex covers both histories, because the frame thread adds grabs while the
  // caller adds copies.
  const int64_t now = Clock().NowNs();
  std::lock_guard<std::mutex> t(m_timesMutex);
  times.Add(now);
}

// ---------------------------------------------------------------------------
// One read.

CCamOV5640_2::LightOn CCamOV5640_2::LightOnOf(int camera) {
  // Returns a copy made under the lock, so time and mode come from the same
  // VEC_SET_LAST_LIGHT_TIME. The index is 0 or 1, not the camera number 1 or 2.
  std::lock_guard<std::mutex> l(m_lightMutex);
  return m_tLightOn[camera];
}

// Does one read for both modes: direct mode passes waitForLight, while the frame thread passes
// false and leaves the judging to JudgeThreadFrame. A bad frame restarts the FIFO before the
// return, so the caller can simply read again.
int32_t CCamOV5640_2::GetRawFrameInternal(uint8_t* buffer, uint32_t length, bool waitForLight) {
  if (!usb_ || !lock_ || !buffer) return hwdeviceqzt::kBadArgument;
  // The mode is taken once, because the buffer offset, the transfer and the marker scan below must
  // all agree on it.
  const bool jpeg = m_bJpegMode;
  if (jpeg && length <= 8) return hwdeviceqzt::kBadArgument;
  m_tReadStart = Clock().NowNs();
  bool good = true;
  uint8_t* data = jpeg ? buffer + 4 : buffer;
  if (waitForLight) {
    const int ci = m_nActiveCamera == 2 ? 1 : 0;
    const int64_t elapsed = (Clock().NowNs() - LightOnOf(ci).time) / 1000000;
    const int64_t delay = m_nExposeDelay;
    // Sleeps only for what is left of the exposure delay: with a delay of 40 ms and the light on
    // for 15 ms, 25 ms remain.
    if (static_cast<uint64_t>(elapsed) < static_cast<uint64_t>(delay)) {
      CiLog("CCamOV5640_2::GetRawFrameInternal: wait Time start, {}", delay - elapsed);
      Clock().SleepMs(delay - elapsed);
      CiLog("CCamOV5640_2::GetRawFrameInternal: wait Time end");
    }
  }
  {
    // The read is queued before the request goes out, so a transfer is already pending when data
    // arrives. The lock keeps other commands from slipping between the two, and is let go before
    // the blocking wait so that it is not held for a whole frame.
    Guard guard(*lock_);
    // The device layer reads length - 4 bytes in JPEG mode; they land after
    // the length word.
    usb_->AsyncReadFile(data, length, jpeg);
    // The timeout grows by half on each read until it reaches 100 or more: 40 becomes 60, 90, then
    // 135 and stays there. The wait below uses twice this value.
    if (m_nTimeout < 100) m_nTimeout = static_cast<int32_t>(m_nTimeout * 1.5);
    const uint8_t request[1] = {0x1F};
    usb_->SendCommand(request, 1, nullptr, 0);
  }
  uint32_t got = 0;
  const int32_t result = usb_->GetResultsBlocked(static_cast<uint32_t>(2 * m_nTimeout), &got);
  // Only kBadFrame or the forced flag marks the frame bad at this point. Other codes are handed to
  // the caller unchanged, if the JPEG check does not reject the frame first.
  if (result == hwdeviceqzt::kBadFrame || m_bForceBadFrame) good = false;
  m_tReadEnd = Clock().NowNs();
  if (jpeg && good) {
    bool scan = false;
    uint32_t jpegLength = 0;
    bool ended = false;
    // The scan begins after the length word and needs both markers, start of scan (FF DA) and end
    // of image (FF D9). Stopping at p + 1 < length keeps the two-byte look inside the buffer.
    for (uint32_t p = 4; p + 1 < length; ++p) {
      if (buffer[p] != 0xFF) continue;
      if (buffer[p + 1] == 0xDA) scan = true;
      if (buffer[p + 1] == 0xD9) {
        // The image starts at offset 4 and ends with the marker at p + 1, so its length is p + 2 -
        // 4. A marker found at p = 1000 gives 998 bytes, offsets 4 to 1001. Without an end marker
        // the length word is written as 0.
        jpegLength = p - 2;
        ended = true;
        break;
      }
    }
    std::memcpy(buffer, &jpegLength, 4);
    if (!ended || !scan) {
      good = false;
      CiLog("CCamOV5640_2::GetRawFrameInternal:Can't Find start and end of frame");
    }
  }
  if (good) {
    // A frame came in: the presence sensor's timer starts again.
    if (reader_ != nullptr)
      if (korvane::hw::ISensor* sensor = reader_->GetSensor(false)) sensor->ReloadTimer();
    m_nLastGrabResult = result;
    return result;
  }
  // The lock is held over all three steps and their pauses, so no other thread can send a command
  // to a half-restarted FIFO. StopFifo and its companions take the same lock again, which works
  // because it is recursive.
  Guard guard(*lock_);
  ++m_nSimBadFrames;
  ++m_nTotalBadFrames;
  const int32_t stop = StopFifo();
  Clock().SleepMs(60);
  const int32_t abort = AbortRead();
  Clock().SleepMs(60);
  const int32_t start = StartFifo();
  Clock().SleepMs(60);
  // This return leaves m_nLastGrabResult as it was, so FrameThread stores the code itself before
  // waking a waiting caller.
  if (stop == hwdeviceqzt::kFifoOrRegisterFailed || abort == hwdeviceqzt::kFifoOrRegisterFailed ||
      start == hwdeviceqzt::kFifoOrRegisterFailed)
    return hwdeviceqzt::kFifoOrRegisterFailed;
  m_nLastGrabResult = hwdeviceqzt::kNoRegisterAccessForReset;
  return hwdeviceqzt::kNoRegisterAccessForReset;
}

// ---------------------------------------------------------------------------
// The frame thread.

void CCamOV5640_2::RaiseDivider(bool fromThread) {
  // Raises the divider and sets the clocks, the video mode and the exposure again, in that order.
  // The caller must have checked that the divider is below 3. If the mode fails, the exposure is
  // not set, the bad-frame count stays, and the status is left in m_nLastGrabResult.
  Guard guard(*lock_);
  if (fromThread) m_bModeSetByFrameThread = 1;
  m_nFreqDivider = static_cast<uint8_t>(m_nFreqDivider + 1);
  m_bForceBadFrame = 0;
  for (uint8_t k = 1; k <= m_nCameraCount; ++k) SetupDefaultPLLRAW(DeviceOf(k));
  // SetVideoMode is given the mode that is already chosen, so the force flag has to be up before
  // the call.
  m_bForceVideoMode = 1;
  const int32_t r = SetVideoMode(m_nVideoMode[0]);
  if (r != 0) {
    m_nLastGrabResult = r;
    return;
  }
  for (uint8_t k = 1; k <= m_nCameraCount; ++k) CalcAndSetExpose(DeviceOf(k), m_nExposure[k - 1]);
  m_nSimBadFrames = 0;
}

void OvFrameThread(CCamOV5640_2* self) { self->FrameThread(); }

// Each pass goes through the pause gate, reads into one buffer, then publishes it and turns to the
// other. The stop request is looked at only at the gate, so a stop takes effect after the current
// read and its follow-up.
void CCamOV5640_2::FrameThread() {
  platform::ScopedThreadPriority priority(platform::PriorityLevel::TimeCritical);
  if (!priority.raised() && platform::ScopedThreadPriority::takeDeniedNotice())
    CiLog("CCamOV5640_2::Frame thread: time-critical priority refused, running at normal priority");
  {
    std::lock_guard<std::mutex> b(m_bufferMutex);
    // The first read goes into buffer 0, so buffer 1 is named the latest. The thread thus writes
    // only to the buffer that is not published.
    m_nLatestBuffer = 1;
  }
  CiLog("Frame thread Started");
  int b = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> t(m_threadMutex);
      // pause() waits for this flag, which means that no read is running. It goes up on every
      // pass, even without a request, and a stop request opens the gate of a paused thread.
      m_bThreadWaiting = 1;
      m_pauseCond.notify_all();
      m_pauseCond.wait(t, [this] { return !m_bPauseRequest || m_bStopRequest; });
      m_bThreadWaiting = 0;
      if (m_bStopRequest) break;
    }
    {
      std::lock_guard<std::mutex> f(m_frameMutex);
      // Lowers the cancel that the thread raised when it last parked itself; left up, it would
      // abort the first GetRawFrame after a resume.
      m_bInternalCancel = 0;
    }
    uint8_t* target = nullptr;
    uint32_t size = 0;
    {
      std::lock_guard<std::mutex> g(m_bufferMutex);
      // Only the pointer and size are fetched under the mutex, since holding it through the read
      // would block a copying caller. The vectors must therefore not be resized unless the thread
      // is paused.
      target = m_frameBuffer[b].data();
      size = static_cast<uint32_t>(m_frameBuffer[b].size());
    }
    const int32_t r = size ? GetRawFrameInternal(target, size, false) : hwdeviceqzt::kBadArgument;
    if (r == 0) {
      m_nSimBadFrames = 0;
      AddTime(m_grabTimes);
      {
        // Stamps, JPEG length and buffer index change under one lock, so a caller cannot pair the
        // new frame with the old times. The flip happens here too, which makes the next read leave
        // this buffer alone.
        std::lock_guard<std::mutex> g(m_bufferMutex);
        m_tBufferReadStart[b] = m_tReadStart;
        m_tBufferReadEnd[b] = m_tReadEnd;
        if (m_bJpegMode) std::memcpy(&m_jpegLength[b], target, 4);
        m_nLatestBuffer = static_cast<uint8_t>(b);
        b = 1 - b;
      }
      {
        // Ready is raised only after the buffer is published, otherwise a woken caller could judge
        // the previous frame. The two mutexes are taken one after the other, not nested.
        std::lock_guard<std::mutex> f(m_frameMutex);
        m_bFrameReady = 1;
      }
      m_frameCond.notify_all();
    } else if (DeviceProblem(r) || r == hwdeviceqzt::kBadArgument) {
      // Buffers not sized yet (no video mode) wait like a device problem
      // instead of counting bad frames that would raise the divider.
      // A waiting caller learns of the device's trouble at once (a failed
      // FIFO reset would otherwise leave no trace for it).
      if (DeviceProblem(r)) {
        {
          std::lock_guard<std::mutex> f(m_frameMutex);
          m_nLastGrabResult = r;
        }
        m_frameCond.notify_all();
      }
      Clock().SleepMs(500);
    } else {
      const int64_t now = Clock().NowNs();
      const int64_t t = (now - m_tLastBadFrame) / 1000000;
      CiLog("CCamOV5640_2::Frame thread: Param time freqDiv = {}", t);
      m_tLastBadFrame = now;
      Clock().SleepMs(5);
      const uint8_t divider = m_nFreqDivider, bad = m_nSimBadFrames;
      // The divider rises to 3 at most and only in JPEG mode. At divider 0, one bad frame is
      // enough if the last was under a second ago, or else two in a row. At 1 or 2 it takes two in
      // a row, since m_nSimBadFrames falls to 0 with each good frame.
      if (m_bJpegMode && divider < 3 && (t < 1000 || bad > 1)) {
        // The "set by the frame thread" flag is raised only together with the
        // mode switch that consumes it (inside RaiseDivider): left set without
        // a switch, it would keep the caller's next SetVideoMode from pausing
        // the running thread.
        if ((divider == 0 && bad >= 1) || bad > 1) {
          RaiseDivider(true);
          CiLog("CCamOV5640_2::Frame thread: Set freq divider = {}", m_nFreqDivider.load());
        }
      }
      CiLog("CCamOV5640_2::Frame thread Bad frame, thread ID = {}, simBad = {}, freq div = {}, total bads = {}, "
            "nRes = {:x}",
            0, m_nSimBadFrames.load(), m_nFreqDivider.load(), m_nTotalBadFrames.load(), r);
    }
    // With a raised divider the thread parks itself at the next gate and drops a frame that was
    // ready. Clearing m_bPlaying and m_bThreadAllowed sends GetRawFrame to direct reads until
    // thread mode is allowed again.
    if (m_nFreqDivider != 0) {
      {
        std::lock_guard<std::mutex> t(m_threadMutex);
        m_bPauseRequest = 1;
      }
      {
        std::lock_guard<std::mutex> f(m_frameMutex);
        m_bFrameReady = 0;
        m_bInternalCancel = 1;
      }
      m_bPlaying = 0;
      m_bThreadAllowed = 0;
      m_pCancelFlag = &m_bInternalCancel;
    }
  }
  {
    std::lock_guard<std::mutex> e(m_endMutex);
    m_bThreadStarted = 0;
  }
  m_endCond.notify_all();
}

void CCamOV5640_2::pause() {
  if (!m_bPlaying) return;
  std::unique_lock<std::mutex> t(m_threadMutex);
  m_bPauseRequest = 1;
  // Returns once the thread stands at its gate, has ended or is told to stop. The 10 ms limit
  // matters because m_bThreadStarted is cleared without a signal on this condition. The frame
  // thread must not come here while playing: it would wait for itself.
  while (!m_bThreadWaiting && m_bThreadStarted && !m_bStopRequest) {
    CiLog("CCamOV5640_2::pause: wait");
    m_pauseCond.wait_for(t, std::chrono::milliseconds(10));
  }
  t.unlock();
  m_bPlaying = 0;
  std::lock_guard<std::mutex> f(m_frameMutex);
  m_bFrameReady = 0;
}

void CCamOV5640_2::play() {
  {
    std::lock_guard<std::mutex> t(m_threadMutex);
    // The request is cleared under the gate's mutex; otherwise the thread could test the old value
    // and fall asleep just after the signal.
    m_bPauseRequest = 0;
  }
  m_pauseCond.notify_all();
  m_bPlaying = 1;
}

void CCamOV5640_2::PauseFrameThread() {
  // pause() alone is temporary, because the next GetRawFrame in JPEG mode plays again. Clearing
  // m_bThreadAllowed makes the pause last.
  pause();
  m_bThreadAllowed = 0;
}

// Gives permission only. The thread starts reading when GetRawFrame next calls play().
void CCamOV5640_2::ResumeFrameThread() { m_bThreadAllowed = 1; }

// ---------------------------------------------------------------------------
// The caller's frame.

int32_t CCamOV5640_2::GetRawFrame(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0) return hwdeviceqzt::kBadArgument;
  if (!usb_ || !lock_) return hwdeviceqzt::kBadArgument;
  bool threadMode = m_bPlaying;
  // Thread mode is entered here on demand, and only for JPEG; raw frames are read directly unless
  // the thread is already playing.
  if (!threadMode && m_bThreadStarted && m_bThreadAllowed && m_bJpegMode) {
    play();
    threadMode = true;
  }
  int32_t result = 0;
  if (threadMode) {
    int64_t minParam = 0;
    int32_t lightNow = 0;
    korvane::hw::ILight* light = reader_ ? reader_->GetLightController(false) : nullptr;
    // minParam is the least time in milliseconds between a parameter change and the start of a
    // frame that may be taken. If the light controller is missing or its command fails, the
    // divider alone decides.
    if (light && light->ExecuteCommand(1, &lightNow) == 0 && (lightNow == 3 || lightNow == 11)) minParam = 60;
    else if (m_nFreqDivider == 1) minParam = 20;
    uint8_t localAbort = 0;
    int64_t carry = 0;
    result = hwdeviceqzt::kNoRegisterAccessForReset;  // no frame taken within the attempts
    for (int32_t attempt = 0; attempt < kFrameAttempts; ++attempt) {
      // Without a cancel flag set, a local byte that nobody raises stands in, so the wait below
      // needs no null case.
      uint8_t* abort = m_pCancelFlag.load();
      if (!abort) abort = &localAbort;
      bool ready = false, aborted = false;
      {
        std::unique_lock<std::mutex> f(m_frameMutex);
        // The byte belongs to the caller, who sets it from its own thread.
        std::atomic_ref<uint8_t> flag(*abort);
        // Wakes for a frame, a cancel or a device problem, or after 1000 ms. A timeout uses up one
        // of the kFrameAttempts, so a silent device cannot hold the caller forever.
        Clock().WaitFor(m_frameCond, f, 1000,
                        [&] { return m_bFrameReady || flag.load() == 1 || DeviceProblem(m_nLastGrabResult); });
        aborted = flag.load() == 1;
        // The cancel is used up here and ends only this call. A frame that was ready at the same
        // moment stays ready for the next one.
        if (aborted) flag.store(0);
        ready = m_bFrameReady;
        if (ready && !aborted) m_bFrameReady = 0;
      }
      if (aborted) {
        result = -49;
        break;
      }
      const int32_t last = m_nLastGrabResult;
      if (DeviceProblem(last)) {
        CiLog("CCamOV5640_2::GetRawFrame: Exit");
        result = last;
        break;
      }
      if (!ready) continue;
      const int ci = m_nActiveCamera == 2 ? 1 : 0;
      const uint16_t device = DeviceOf(ci + 1);
      // The two registers hold the high and low byte of the frame's line count: 0x03 and 0xE8 give
      // 1000.
      const int32_t vts = Shadow(device, 0x380E) << 8 | Shadow(device, 0x380F);
      const LightOn on = LightOnOf(ci);
      // Held through judgement and copy. The thread may finish the other buffer meanwhile but
      // cannot publish it, so it cannot turn back and overwrite the one being copied.
      std::lock_guard<std::mutex> g(m_bufferMutex);
      const int latest = m_nLatestBuffer;
      const ThreadFrameVerdict v =
          JudgeThreadFrame(m_tBufferReadStart[latest], m_tBufferReadEnd[latest], on.time, m_tParamTime[ci],
                           m_nExposure[ci], vts, m_dRowTime[ci], m_nTotalFrameTime, minParam, carry, attempt);
      carry = v.carry;
      if (!v.take) continue;
      const std::vector<uint8_t>& source = m_frameBuffer[latest];
      // The caller gets the length word and the image in JPEG mode, and the whole buffer
      // otherwise. The sum is made in 64 bits so that adding 4 to a large length cannot wrap below
      // the checks.
      const uint64_t count = m_bJpegMode ? static_cast<uint64_t>(m_jpegLength[latest]) + 4 : source.size();
      if (count > length || count > source.size()) {
        // The caller's buffer is shorter than the frame: nothing is copied.
        CiLog("CCamOV5640_2::GetRawFrame: ERROR - buffer of {} bytes for a frame of {}", length, count);
        result = hwdeviceqzt::kBadArgument;
        break;
      }
      CiLog("CCamOV5640_2::GetRawFrame: Copy buffer {}, size = {}", latest, count);
      std::memcpy(buffer, source.data(), count);
      AddTime(m_copyTimes);
      result = 0;
      break;
    }
  } else {
    int32_t reads = 0;
    for (;;) {
      const int32_t r = GetRawFrameInternal(buffer, length, true);
      ++reads;
      result = r;
      if (r == 0) {
        m_nSimBadFrames = 0;
        break;
      }
      if (DeviceProblem(r)) break;
      const uint8_t s = m_nSimBadFrames;
      // Two bad frames in a row raise the divider by one; at 3 the fourth ends the call. From
      // divider 0 with a clear count that is 2 + 2 + 2 + 4 = 10 reads, if kDirectReadBound allows
      // them. The steps match RaiseDivider, but here a failed mode becomes the call's result.
      if (s >= 2 && m_nFreqDivider < 3) {
        Guard guard(*lock_);
        m_nFreqDivider = static_cast<uint8_t>(m_nFreqDivider + 1);
        m_bForceBadFrame = 0;
        for (uint8_t k = 1; k <= m_nCameraCount; ++k) SetupDefaultPLLRAW(DeviceOf(k));
        m_bForceVideoMode = 1;
        const int32_t v = SetVideoMode(m_nVideoMode[0]);
        if (v != 0) {
          result = v;
          break;
        }
        for (uint8_t k = 1; k <= m_nCameraCount; ++k) CalcAndSetExpose(DeviceOf(k), m_nExposure[k - 1]);
        m_nSimBadFrames = 0;
        CiLog("CCamOV5640_2::GetRawFrame: Set Max Hsync - bad frame");
      } else if (s > 3) {
        break;
      }
      // Failures that are not bad frames, such as kBadArgument, do not raise m_nSimBadFrames, so
      // this bound is what ends the loop for them.
      if (reads >= kDirectReadBound) {
        CiLog("CCamOV5640_2::GetRawFrame: ERROR - {} reads failed, nRes = {:x}", reads, r);
        break;
      }
    }
    AddTime(m_copyTimes);
  }
  int64_t fpsHw = 0, fpsCopy = 0;
  {
    std::lock_guard<std::mutex> t(m_timesMutex);
    fpsHw = m_grabTimes.FpsTimes100();
    fpsCopy = m_copyTimes.FpsTimes100();
  }
  CiLog("CCamOV5640_2::GetRawFrame: End, nRes={:x}, fps hw = {}, fps copy = {}", result, fpsHw, fpsCopy);
  return result;
}

// ---------------------------------------------------------------------------
// Chip command codes.

int32_t CCamOV5640_2::ExecuteCommand(int32_t code, void* param) {
  if (!IsChipCommandCode(code)) return hwdeviceqzt::kBadArgument;
  auto cameraParam = static_cast<ChipCameraParam*>(param);
  // Cameras are numbered 1 and 2 and index arrays as nCamera - 1, so other values must be refused
  // before use.
  auto validCamera = [&] { return cameraParam && (cameraParam->nCamera == 1 || cameraParam->nCamera == 2); };
  auto intParam = [&](int32_t* out) {
    if (!param) return false;
    // Copying the bytes means that the caller's pointer need not be aligned for an int32_t.
    std::memcpy(out, param, 4);
    return true;
  };
  switch (code) {
    case VEC_SET_CAMERA: {
      // Other device types report success without doing anything, so callers can send the command
      // regardless of type.
      if (m_nDeviceType != 30) return 0;
      if (!lock_ || !m_pPort) return hwdeviceqzt::kBadArgument;
      Guard guard(*lock_);
      if (!validCamera()) return hwdeviceqzt::kBadArgument;
      if (cameraParam->nCamera == m_nActiveCamera) return 0;
      const int32_t r = m_pPort->Write(3, cameraParam->nCamera == 1 ? 0x800000u : 0u, 0x800000u);
      // The camera line did not move: the old camera stays the active one.
      if (r == 0) m_nActiveCamera = cameraParam->nCamera;
      return r;
    }
    case VEC_GET_CAMERA:
      // Writes a single byte, unlike the other getters; a caller that passes a wider integer must
      // clear it first.
      if (!param) return hwdeviceqzt::kBadArgument;
      *static_cast<uint8_t*>(param) = m_nActiveCamera;
      return 0;
    case VEC_SET_AUTO_FOCUS:
    case VEC_SET_FOCUS: {
      if (!lock_) return hwdeviceqzt::kBadArgument;
      Guard guard(*lock_);
      if (!validCamera()) return hwdeviceqzt::kBadArgument;
      const uint16_t device = DeviceOf(cameraParam->nCamera);
      if (code == VEC_SET_AUTO_FOCUS) return ovSetAutoFocus(device, cameraParam->nValue == 1 ? 1 : 0);
      return ovSetManualFocus(device, cameraParam->nValue);
    }
    case VEC_GET_FOCUS: {
      if (!validCamera() || !cameraParam->pResult) return hwdeviceqzt::kBadArgument;
      const uint8_t camera = cameraParam->nCamera;
      *cameraParam->pResult = m_nFocus[camera - 1];
      // A value of 0 asks for the current focus. Otherwise the first table row for this camera and
      // light family replaces it, and without such a row the current focus stands.
      if (cameraParam->nValue != 0) {
        const int32_t family = FocusLightFamily(cameraParam->nValue);
        for (uint32_t i = 0; i < m_nFocusCount; ++i)
          if (m_focusTable[i].nCamera == camera && m_focusTable[i].nKind == family) {
            *cameraParam->pResult = m_focusTable[i].nPosition;
            break;
          }
      }
      return 0;
    }
    case VEC_GET_WHITE_IR_FOCUS_COEFF: {
      auto* r = static_cast<FocusCoeffRecord*>(param);
      if (!r) return hwdeviceqzt::kBadArgument;
      r->nFirstIndex = 0;
      r->nDelta[0] = m_nIrFocusDelta[0];
      r->nCameraCount = m_nCameraCount;
      // With one camera the second index and delta are left untouched, so the reader must check
      // nCameraCount first.
      if (m_nCameraCount == 2) {
        r->nSecondIndex = 1;
        r->nDelta[1] = m_nIrFocusDelta[1];
      }
      return 0;
    }
    case VEC_SET_LAST_LIGHT_TIME: {
      auto* r = static_cast<const LightTimeRecord*>(param);
      if (!r) return hwdeviceqzt::kBadArgument;
      CiLog("CCamOV5640_2::ExecuteCommand: {}", ChipCommandName(code));
      std::lock_guard<std::mutex> l(m_lightMutex);
      // The time must come from the same clock as Clock().NowNs(), because the exposure wait and
      // the frame judge subtract the two.
      m_tLightOn[m_nActiveCamera == 2 ? 1 : 0] = LightOn{r->steadyNanoseconds, r->mode};
      return 0;
    }
    case VEC_SET_JPEG_MODE: {
      int32_t on = 0;
      if (!intParam(&on) || !lock_) return hwdeviceqzt::kBadArgument;
      // The pause comes before the device lock. The frame thread needs that lock for its read, so
      // holding it here could keep the thread from ever reaching its gate.
      pause();
      m_bJpegMode = on == 1 ? 1 : 0;
      m_bForceVideoMode = 1;
      m_lastRestore[0].nVideoMode = m_lastRestore[1].nVideoMode = 0;
      Guard guard(*lock_);
      // Every step's status counts: a switch whose mode could not be set
      // again is not reported as done.
      int32_t r = StartFifo();
      Clock().SleepMs(60);
      // Statuses are joined with OR, so zero means that every step succeeded, while a nonzero
      // value may mix several codes.
      r |= EOFCommand(m_bJpegMode != 0);
      for (uint8_t k = 1; k <= m_nCameraCount; ++k) r |= SetupDefaultPLLRAW(DeviceOf(k));
      // Before any video mode was chosen there is none to set again.
      const int32_t current = m_nVideoMode[0];
      const int32_t mode = SetVideoMode(current);
      if (current != 0) r |= mode;
      Clock().SleepMs(60);
      return r;
    }
    case VEC_GET_JPEG_MODE: {
      if (!param) return hwdeviceqzt::kBadArgument;
      const int32_t v = m_bJpegMode ? 1 : 0;
      std::memcpy(param, &v, 4);
      return 0;
    }
    case VEC_SET_TEST_MODE: {
      int32_t on = 0;
      if (!intParam(&on) || !lock_) return hwdeviceqzt::kBadArgument;
      Guard guard(*lock_);
      m_bTestMode = on == 1 ? 1 : 0;
      for (uint8_t k = 1; k <= m_nCameraCount; ++k) TestMode(DeviceOf(k), m_bTestMode);
      return 0;
    }
    case VEC_SET_THREAD_MODE: {
      int32_t run = 0;
      if (!intParam(&run)) return hwdeviceqzt::kBadArgument;
      const int32_t t = m_nDeviceType;
      const bool oneCameraType = !(t == 30 || t == 32 || t == 34 || t == 57 || t == 58);
      // The listed types ignore a request to run and still return 0; VEC_GET_THREAD_MODE shows
      // what is in force. Switching off works for all types.
      if (run == 1 && !m_bThreadAllowed && oneCameraType) ResumeFrameThread();
      else if (run == 0 && m_bThreadAllowed) PauseFrameThread();
      return 0;
    }
    case VEC_GET_THREAD_MODE: {
      if (!param) return hwdeviceqzt::kBadArgument;
      const int32_t v = m_bThreadAllowed ? 1 : 0;
      std::memcpy(param, &v, 4);
      return 0;
    }
    case VEC_GET_CALIBRATION_VERSION: {
      if (!param) return hwdeviceqzt::kBadArgument;
      const uint32_t v = SpecificVersion() != 0 ? SpecificVersion() : 4;
      std::memcpy(param, &v, 4);
      return 0;
    }
    case VEC_FORCE_BAD_FRAME:
      // The forced flag is cleared where the divider is raised, which stops at 3. Set at 3, it
      // would turn every later read into a bad frame.
      if (m_nFreqDivider < 3) m_bForceBadFrame = 1;
      return 0;
    case VEC_GET_FREQ_DIVIDER:
      if (param) {
        const int32_t v = m_nFreqDivider;
        std::memcpy(param, &v, 4);
      }
      return 0;
    case VEC_SET_EXPOSURE: {
      if (!lock_) return hwdeviceqzt::kBadArgument;
      Guard guard(*lock_);
      if (!validCamera()) return hwdeviceqzt::kBadArgument;
      CalcAndSetExpose(DeviceOf(cameraParam->nCamera), cameraParam->nValue);
      return 0;
    }
    case VEC_GET_EXPOSURE:
      if (!validCamera() || !cameraParam->pResult) return hwdeviceqzt::kBadArgument;
      *cameraParam->pResult = static_cast<uint16_t>(m_nExposure[cameraParam->nCamera - 1]);
      return 0;
    default:
      return hwdeviceqzt::kBadArgument;
  }
}

}  // namespace ci
