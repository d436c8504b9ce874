// The framed byte protocol of the CINO barcode scanner over its serial
// port: frames are 7E, four header bytes and a big-endian payload length,
// the payload, an LRC (exclusive OR of everything between the start flag
// and the LRC) and 7E; the bytes between the flags travel escaped with 5C.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace serial {
class Serial;
}

using Bytes = std::vector<uint8_t>;

class CINOProtocol {
 public:
  using Sleeper = std::function<void(std::chrono::milliseconds)>;
  // The most bytes one ReceiveFrames keeps; the rest of a longer burst is
  // dropped.
  static constexpr size_t kMaxCollected = 64 * 1024;

  explicit CINOProtocol(serial::Serial& port);

  // Replaces the sleep after a NAK (tests and benchmarks).
  void SetSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

  // Escapes the bytes between the first and the last (the flags).
  static Bytes Encode(const Bytes& frame);
  // Undoes the escaping of one frame, flags included.
  static Bytes Decode(const Bytes& wire);
  // The exclusive OR of bytes 1 to 6+n of a decoded frame.
  static uint8_t Lrc(const Bytes& frame, size_t begin, size_t end);
  // A frame with start flag, header (four bytes and the payload length),
  // payload, LRC and end flag.
  static Bytes BuildFrame(uint8_t type, uint8_t b2, uint8_t b3, const Bytes& payload);
  // True when the frame is at least 9 bytes, its length field matches its
  // size and its LRC matches.
  static bool IsSound(const Bytes& frame);

  static Bytes QueryFrame(uint8_t q1, uint8_t q2);
  static Bytes SettingFrame(uint8_t a1, uint8_t a2, uint8_t value);
  static Bytes BlockFrame(const Bytes& block);
  static Bytes ScanningFrame(bool on);
  static Bytes OutputCommandFrame();

  // Encodes and writes in one write under the port's write mutex.
  void SendFrame(const Bytes& frame);
  // Reads until `idleCount` empty reads in a row and queues the frames
  // found. With 0 it is one read, carried on while a frame it began is
  // still open and bytes keep coming. Each read asks for no more bytes than
  // the open frame (or, between frames, the shortest frame) still needs, so
  // that it returns as soon as a frame closes instead of waiting out the
  // port's read time-out.
  void ReceiveFrames(int idleCount);
  bool WaitAck();
  std::string QueryInfo(uint8_t q1, uint8_t q2);
  void WriteSetting(uint8_t a1, uint8_t a2, uint8_t value);
  std::vector<Bytes> ReadScans();
  void ClearQueue() { queue_.clear(); }
  size_t QueuedFrames() const { return queue_.size(); }
  // The reads so far that brought nothing, each of which waited the whole
  // read time-out.
  uint64_t EmptyReads() const { return emptyReads_; }

 private:
  // Tells whether a frame that has just closed is the reply awaited.
  using ReplyTest = std::function<bool(const Bytes& frame)>;
  // ReceiveFrames that also ends as soon as a frame passing `isReply` has
  // closed and no other frame is open.
  void Collect(int idleCount, const ReplyTest& isReply);

  serial::Serial& port_;
  std::deque<Bytes> queue_;
  Sleeper sleeper_;
  uint64_t emptyReads_ = 0;
};
