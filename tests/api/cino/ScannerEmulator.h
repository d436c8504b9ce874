// A scripted scanner on the master side of a pseudo-terminal: it answers
// the device-information queries, acknowledges every other frame (or
// refuses the output command a given number of times), keeps every frame it
// received as it came on the wire, and sends scanned frames on demand. Its
// framing is written here from the wire format, apart from the code under
// test.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/PseudoTerminal.h"

namespace cinotest {

using Bytes = std::vector<uint8_t>;

inline Bytes Escape(const Bytes& frame) {
  Bytes out{frame.front()};
  for (size_t i = 1; i + 1 < frame.size(); ++i) {
    const uint8_t b = frame[i];
    switch (b) {
      case 0x7E: out.insert(out.end(), {0x5C, 0x00}); break;
      case 0x5C: out.insert(out.end(), {0x5C, 0x01}); break;
      case 0x06: out.insert(out.end(), {0x5C, 0x02}); break;
      case 0x15: out.insert(out.end(), {0x5C, 0x03}); break;
      case 0x11: out.insert(out.end(), {0x5C, 0x04}); break;
      case 0x13: out.insert(out.end(), {0x5C, 0x05}); break;
      default: out.push_back(b);
    }
  }
  out.push_back(frame.back());
  return out;
}

inline Bytes Unescape(const Bytes& wire) {
  static const uint8_t kBack[] = {0x7E, 0x5C, 0x06, 0x15, 0x11, 0x13};
  Bytes out;
  for (size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == 0x5C && i + 1 < wire.size() && wire[i + 1] < 6) out.push_back(kBack[wire[++i]]);
    else out.push_back(wire[i]);
  }
  return out;
}

// Frame with the given header bytes 1-3, payload and LRC, unescaped.
inline Bytes Frame(uint8_t b1, uint8_t b2, uint8_t b3, const Bytes& payload) {
  Bytes f{0x7E, b1, b2, b3, 0x00, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  uint8_t lrc = 0;
  for (size_t i = 1; i < f.size(); ++i) lrc ^= f[i];
  f.push_back(lrc);
  f.push_back(0x7E);
  return f;
}

inline Bytes Hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

class ScannerEmulator {
 public:
  ScannerEmulator() : thread_([this] { Run(); }) {}
  ~ScannerEmulator() {
    stop_ = true;
    thread_.join();
  }

  const std::string& SlavePath() const { return pty_.SlavePath(); }
  serialtest::PseudoTerminal& Pty() { return pty_; }

  // Answers to queries by their code (q1 << 8 | q2): the payload after the
  // two code bytes. A query without an answer gets nothing back.
  void SetAnswer(uint16_t code, const Bytes& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[code] = value;
  }
  // The output command is refused this many times before it is accepted.
  void RefuseOutputCommand(int times) { refusals_ = times; }
  // The scanning on or off command gets a frame out of place (a query
  // answer) instead of its acknowledgement this many times.
  void AnswerScanningOutOfPlace(int times) { outOfPlace_ = times; }
  // Sends one scanned-data frame with this payload.
  void Scan(const Bytes& payload) { Send(Escape(Frame(0x14, 0x00, 0x00, payload))); }
  void Send(const Bytes& wire) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    pty_.Send(wire);
  }

  // Every frame received so far, as it came on the wire.
  std::vector<Bytes> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  void ClearReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
  }
  bool ScanningOn() const { return scanning_; }
  // Waits until at least `count` frames have come (true) or `ms` passed.
  bool WaitForFrames(size_t count, int ms = 3000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return received_.size() >= count; });
  }

 private:
  void Run() {
    Bytes pending;
    uint8_t buffer[1024];
    while (!stop_) {
      pollfd p{pty_.Master(), POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) continue;
      const ssize_t n = ::read(pty_.Master(), buffer, sizeof buffer);
      if (n <= 0) continue;
      pending.insert(pending.end(), buffer, buffer + n);
      for (;;) {
        const auto start = std::find(pending.begin(), pending.end(), uint8_t{0x7E});
        if (start == pending.end()) {
          pending.clear();
          break;
        }
        const auto end = std::find(start + 1, pending.end(), uint8_t{0x7E});
        if (end == pending.end()) {
          pending.erase(pending.begin(), start);
          break;
        }
        const Bytes wire(start, end + 1);
        pending.erase(pending.begin(), end + 1);
        Answer(wire);
      }
    }
  }

  void Answer(const Bytes& wire) {
    const Bytes f = Unescape(wire);
    Bytes reply;
    if (f.size() >= 11 && f[1] == 0xD6) {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto it = answers_.find(static_cast<uint16_t>(f[7] << 8 | f[8]));
      if (it != answers_.end()) {
        Bytes payload{f[7], f[8]};
        payload.insert(payload.end(), it->second.begin(), it->second.end());
        reply = Escape(Frame(0x17, 0x00, 0x01, payload));
      }
    } else if (f.size() >= 8 && f[1] == 0x80 && f[2] == 0x01 && f[3] == 0x03 && refusals_ > 0) {
      --refusals_;
      reply = Escape(Frame(0x0E, 0x00, 0x00, {}));
    } else {
      const bool scanning = f.size() >= 9 && f[1] == 0x80 && f[2] == 0x02;
      if (scanning) scanning_ = f[7] == 0x01;
      if (scanning && outOfPlace_ > 0) {
        --outOfPlace_;
        reply = Escape(Frame(0x17, 0x00, 0x01, {0x00, 0x00}));
      } else {
        reply = Escape(Frame(0x0F, 0x00, 0x00, {}));
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(wire);
    }
    changed_.notify_all();
    if (!reply.empty()) Send(reply);
  }

  serialtest::PseudoTerminal pty_;
  std::mutex mutex_;
  std::mutex writeMutex_;
  std::condition_variable changed_;
  std::map<uint16_t, Bytes> answers_;
  std::vector<Bytes> received_;
  std::atomic<int> refusals_{0};
  std::atomic<int> outOfPlace_{0};
  std::atomic<bool> scanning_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace cinotest
