#include "api/cino/CINOProtocol.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "platform/serial/serial.h"

namespace {

constexpr uint8_t kFlag = 0x7E;
constexpr uint8_t kEscape = 0x5C;
constexpr uint8_t kEscaped[] = {0x7E, 0x5C, 0x06, 0x15, 0x11, 0x13};
constexpr size_t kFrameOverhead = 9;  // flag, six header bytes, LRC, flag

bool Has(const Bytes& f, uint8_t b1, uint8_t b2, uint8_t b3) {
  return f.size() >= 4 && f[1] == b1 && f[2] == b2 && f[3] == b3;
}

Bytes Payload(const Bytes& f) { return Bytes(f.begin() + 7, f.end() - 2); }

// A sound query answer whose payload begins with the query's code.
bool AnswersQuery(const Bytes& f, uint8_t q1, uint8_t q2) {
  return CINOProtocol::IsSound(f) && Has(f, 0x17, 0x00, 0x01) && f.size() >= kFrameOverhead + 2 && f[7] == q1 &&
         f[8] == q2;
}

// Follows the bytes of a collection as they come, pairing the flags as the
// scan of the collected bytes does, to know whether a frame is open and how
// many more bytes it needs at the least. Escapes are undone on the way so
// that the length field can be read; a bad escape is left to the decoding.
class FrameTracker {
 public:
  // Feeds bytes; `closed` gets each frame that closes among them.
  template <class Closed>
  void Feed(const uint8_t* bytes, size_t n, Closed&& closed) {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = bytes[i];
      if (!open_) {
        if (b == kFlag) {
          open_ = true;
          escape_ = false;
          frame_.assign(1, kFlag);
        }
        continue;
      }
      if (b == kFlag) {
        frame_.push_back(kFlag);
        open_ = false;
        closed(frame_);
      } else if (escape_) {
        frame_.push_back(b < sizeof kEscaped ? kEscaped[b] : b);
        escape_ = false;
      } else if (b == kEscape) {
        escape_ = true;
      } else {
        frame_.push_back(b);
      }
    }
  }

  bool Open() const { return open_; }

  // The fewest bytes on the wire that can close the open frame: what its
  // length field says is left (one byte at a time once the field is
  // exceeded), or up to the shortest frame while the field has not come.
  // Between frames, a shortest frame.
  size_t Needed() const {
    if (!open_) return kFrameOverhead;
    const size_t have = frame_.size();
    if (have < 7) return kFrameOverhead - have;
    const size_t total = ((static_cast<size_t>(frame_[5]) << 8) | frame_[6]) + kFrameOverhead;
    return total > have ? total - have : 1;
  }

 private:
  bool open_ = false;
  bool escape_ = false;
  Bytes frame_;
};

}  // namespace

CINOProtocol::CINOProtocol(serial::Serial& port)
    : port_(port), sleeper_([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {}

Bytes CINOProtocol::Encode(const Bytes& frame) {
  Bytes out;
  out.reserve(frame.size() + 8);
  for (size_t i = 0; i < frame.size(); ++i) {
    const uint8_t b = frame[i];
    if (i == 0 || i + 1 == frame.size()) {
      out.push_back(b);
      continue;
    }
    bool escaped = false;
    for (uint8_t k = 0; k < sizeof kEscaped; ++k)
      if (b == kEscaped[k]) {
        out.push_back(kEscape);
        out.push_back(k);
        escaped = true;
        break;
      }
    if (!escaped) out.push_back(b);
  }
  return out;
}

Bytes CINOProtocol::Decode(const Bytes& wire) {
  Bytes out;
  out.reserve(wire.size());
  for (size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] != kEscape) {
      out.push_back(wire[i]);
      continue;
    }
    if (i + 1 >= wire.size()) throw std::runtime_error("Unexpected end of response");
    const uint8_t code = wire[++i];
    if (code >= sizeof kEscaped) throw std::runtime_error("Unexpected escape char");
    out.push_back(kEscaped[code]);
  }
  return out;
}

uint8_t CINOProtocol::Lrc(const Bytes& frame, size_t begin, size_t end) {
  uint8_t x = 0;
  for (size_t i = begin; i < end && i < frame.size(); ++i) x ^= frame[i];
  return x;
}

Bytes CINOProtocol::BuildFrame(uint8_t type, uint8_t b2, uint8_t b3, const Bytes& payload) {
  Bytes f{kFlag, type, b2, b3, 0x00, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(Lrc(f, 1, f.size()));
  f.push_back(kFlag);
  return f;
}

bool CINOProtocol::IsSound(const Bytes& f) {
  if (f.size() < kFrameOverhead) return false;
  const size_t n = (static_cast<size_t>(f[5]) << 8) | f[6];
  if (n + kFrameOverhead != f.size()) return false;
  return Lrc(f, 1, 7 + n) == f[7 + n];
}

Bytes CINOProtocol::QueryFrame(uint8_t q1, uint8_t q2) { return BuildFrame(0xD6, 0x00, 0x01, {q1, q2, 0x00, 0x00}); }
Bytes CINOProtocol::SettingFrame(uint8_t a1, uint8_t a2, uint8_t value) {
  return BuildFrame(0x88, 0x00, 0x00, {a1, a2, 0x00, 0x01, value});
}
Bytes CINOProtocol::BlockFrame(const Bytes& block) { return BuildFrame(0x8B, 0x00, 0x00, block); }
Bytes CINOProtocol::ScanningFrame(bool on) { return BuildFrame(0x80, 0x02, 0x00, {static_cast<uint8_t>(on ? 1 : 0)}); }
Bytes CINOProtocol::OutputCommandFrame() { return BuildFrame(0x80, 0x01, 0x03, {0x02}); }

void CINOProtocol::SendFrame(const Bytes& frame) {
  const Bytes wire = Encode(frame);
  serial::Serial::WriteGuard guard(port_);
  port_.write(wire.data(), wire.size());
}

void CINOProtocol::ReceiveFrames(int idleCount) { Collect(idleCount, nullptr); }

void CINOProtocol::Collect(int idleCount, const ReplyTest& isReply) {
  Bytes collected;
  uint8_t buffer[1024];
  FrameTracker tracker;
  bool replied = false;
  int empty = 0;
  for (;;) {
    const size_t wanted = std::min({tracker.Needed(), sizeof buffer, kMaxCollected - collected.size()});
    size_t n;
    {
      serial::Serial::ReadGuard guard(port_);
      n = port_.read(buffer, wanted);
    }
    if (n > 0) {
      collected.insert(collected.end(), buffer, buffer + n);
      tracker.Feed(buffer, n, [&](const Bytes& frame) {
        if (isReply && isReply(frame)) replied = true;
      });
      empty = 0;
    } else {
      ++empty;
      ++emptyReads_;
    }
    // The reply is complete: nothing is left to wait for. An open frame is
    // read on to its closing flag so that no frame is cut in two.
    if (replied && !tracker.Open()) break;
    if (idleCount <= 0 && (n == 0 || !tracker.Open())) break;
    // A line that never falls idle still ends the collection at the cap.
    if (empty >= std::max(idleCount, 1) || collected.size() >= kMaxCollected) break;
  }
  size_t i = 0;
  while (i < collected.size()) {
    if (collected[i] != kFlag) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < collected.size() && collected[j] != kFlag) ++j;
    if (j >= collected.size()) break;
    queue_.push_back(Decode(Bytes(collected.begin() + i, collected.begin() + j + 1)));
    i = j + 1;
  }
}

bool CINOProtocol::WaitAck() {
  // The first frame that comes is the acknowledgement or the fault.
  Collect(3, [](const Bytes&) { return true; });
  if (queue_.empty()) return false;
  const Bytes frame = queue_.front();
  queue_.pop_front();
  if (!frame.empty() && !IsSound(frame)) throw std::runtime_error("Unexpected LRC");
  if (Has(frame, 0x0F, 0x00, 0x00)) return true;
  if (frame.size() >= 3 && frame[1] == 0x0E && frame[2] == 0x00) {
    sleeper_(std::chrono::milliseconds(1200));
    return false;
  }
  throw std::runtime_error("Expected ACK/NAK got something different");
}

std::string CINOProtocol::QueryInfo(uint8_t q1, uint8_t q2) {
  std::string answer;
  try {
    for (int attempt = 0; attempt < 3 && answer.empty(); ++attempt) {
      SendFrame(QueryFrame(q1, q2));
      const auto answers = [q1, q2](const Bytes& f) { return AnswersQuery(f, q1, q2); };
      Collect(1, answers);
      // The answer to this query: a late answer to an earlier query may
      // still come first.
      const Bytes* found = nullptr;
      for (const Bytes& f : queue_)
        if (answers(f)) {
          found = &f;
          break;
        }
      if (found) {
        const Bytes p = Payload(*found);
        if (p.size() >= 3 && p[0] == 1 && p[1] == 1)
          answer = std::to_string(p[2]);
        else if (p.size() > 2)
          answer.assign(p.begin() + 2, p.end());
      }
      queue_.clear();
    }
  } catch (...) {
    queue_.clear();
    throw;
  }
  return answer;
}

void CINOProtocol::WriteSetting(uint8_t a1, uint8_t a2, uint8_t value) {
  SendFrame(SettingFrame(a1, a2, value));
  WaitAck();
}

std::vector<Bytes> CINOProtocol::ReadScans() {
  std::vector<Bytes> scans;
  try {
    ReceiveFrames(0);
    for (const Bytes& f : queue_)
      if (IsSound(f) && Has(f, 0x14, 0x00, 0x00)) scans.push_back(Payload(f));
  } catch (...) {
    queue_.clear();
    throw;
  }
  queue_.clear();
  return scans;
}
