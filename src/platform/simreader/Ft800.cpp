/*
 * Models the display controller as a block of memory plus a command interpreter. Address bytes
 * come in through Bulk and set the read or write address, which the following Read or Write uses
 * and advances. A write that reaches the ring's write offset makes Consume move the new bytes to
 * `pending_`, where Parse turns complete commands into text lines, swaps and pictures. A write to
 * the swap register decodes the display list memory instead. One mutex covers all of it: the
 * public calls and Bulk take it, and the private helpers expect it to be held.
 */
#include "platform/simreader/Ft800.h"

#include "platform/simreader/BoardSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <csetjmp>

#include <jpeglib.h>

namespace platform::simboard {

namespace {

// The controller's memory map as its data sheet gives it.
constexpr uint32_t kRamDl = 0x100000;
constexpr uint32_t kRegId = 0x102400;
constexpr uint32_t kRegDlSwap = 0x102450;
constexpr uint32_t kRegCmdRead = 0x1024E4;
constexpr uint32_t kRegCmdWrite = 0x1024E8;
constexpr uint32_t kRegTouchXY = 0x102510;
constexpr uint32_t kRegTransformA = 0x10251C;
constexpr uint32_t kMemorySize = 0x10A000;
// Both 16-bit halves are 0x8000; a touch read returns this when no touch is queued.
constexpr uint32_t kNoTouch = 0x80008000;

// Cuts the text at 159 characters. The arguments go through C varargs, so pass numbers or C
// strings, not std::string.
std::string Format(const char* f, auto... v) {
  char text[160];
  std::snprintf(text, sizeof text, f, v...);
  return text;
}

const char* Primitive(uint32_t p) {
  switch (p) {
    case 1: return "BITMAPS";
    case 2: return "POINTS";
    case 3: return "LINES";
    case 4: return "LINE_STRIP";
    case 5: return "EDGE_STRIP_R";
    case 6: return "EDGE_STRIP_L";
    case 7: return "EDGE_STRIP_A";
    case 8: return "EDGE_STRIP_B";
    case 9: return "RECTS";
    default: return "?";
  }
}

const char* BitmapFormat(uint32_t f) {
  static const char* const names[] = {"ARGB1555", "L1", "L4", "L8", "RGB332", "ARGB2", "ARGB4", "RGB565",
                                      "PALETTED", "TEXT8X8", "TEXTVGA", "BARGRAPH"};
  return f < 12 ? names[f] : "?";
}

// Where a JPEG that starts at `from` ends (one past its end-of-image
// marker), walking its segments and entropy-coded data; 0 while it is not
// complete, SIZE_MAX for bytes that are no JPEG.
size_t JpegEnd(const std::vector<uint8_t>& b, size_t from) {
  const size_t n = b.size();
  // Too few bytes to judge yet, which the caller must treat as "wait for more" and not as an
  // error.
  if (n < from + 2) return 0;
  if (b[from] != 0xFF || b[from + 1] != 0xD8) return SIZE_MAX;
  size_t i = from + 2;
  for (;;) {
    if (i + 2 > n) return 0;
    if (b[i] != 0xFF) return SIZE_MAX;
    const uint8_t m = b[i + 1];
    // Any number of FF fill bytes may precede a marker, so step by one and try the next FF as its
    // start.
    if (m == 0xFF) { ++i; continue; }
    if (m == 0xD9) return i + 2;
    // These markers stand alone; reading a length after them would misjudge the data that follows.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) { i += 2; continue; }
    if (i + 4 > n) return 0;
    const size_t length = static_cast<size_t>(b[i + 2] << 8 | b[i + 3]);
    if (length < 2) return SIZE_MAX;
    // The length includes its own two bytes but not the marker: a segment of length 67 advances by
    // 69. This may land past the end, which the check at the top of the loop reports as
    // incomplete.
    i += 2 + length;
    // Compressed data follows a scan header without any length. FF 00 is a data byte and FF D0 to
    // FF D7 are restart markers inside it, so only another FF pair ends the scan.
    if (m == 0xDA) {
      while (i + 1 < n && !(b[i] == 0xFF && b[i + 1] != 0x00 && !(b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7))) ++i;
      if (i + 1 >= n) return 0;
    }
  }
}

// Decodes a JPEG as the controller's decoder does: baseline only. The
// picture's size, or false.
struct JpegError {
  // Must stay the first member: the error handler casts libjpeg's pointer to it back to the whole
  // JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

bool DecodeBaseline(const std::vector<uint8_t>& jpeg, int* width, int* height) {
  jpeg_decompress_struct info{};
  JpegError error{};
  std::vector<uint8_t> row;  // outside the jump's reach: freed on every return
  info.err = jpeg_std_error(&error.manager);
  // libjpeg's default handler ends the process, and a replacement must not return, so it jumps
  // back to the setjmp below.
  error.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
  error.manager.output_message = [](j_common_ptr) {};
  // Has to come before the first libjpeg call that can fail. `info` starts zeroed so that
  // destroying it also works if its creation was what failed.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  // Progressive files are refused from the header alone, before any picture data is decoded.
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.progressive_mode) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  row.resize(static_cast<size_t>(info.output_width) * info.output_components);
  // The rows are thrown away, but decoding them all lets an error in the middle of the picture
  // count as a failure.
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
  }
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

// The board's bulk writes: the address bytes of the next transfer.
class Ft800::Bulk : public I2cChip {
 public:
  explicit Bulk(std::shared_ptr<Ft800> chip) : chip_(std::move(chip)) {}
  uint32_t Read(int32_t, uint8_t*, uint32_t) override { return 0; }
  bool Write(int32_t, const uint8_t* data, uint32_t length) override {
    // Takes the controller's own mutex, because SetAddress changes addresses that Read and Write
    // use.
    std::lock_guard<std::mutex> lock(chip_->mutex_);
    if (!chip_->present_) return false;
    // A wrong length still succeeds as a transfer; SetAddress records it as a fault and keeps the
    // old addresses.
    chip_->SetAddress(data, length);
    return true;
  }

 private:
  // Keeps the controller alive for as long as the receiver exists.
  std::shared_ptr<Ft800> chip_;
};

// Zeroed memory also means both ring offsets start at 0, an empty ring.
Ft800::Ft800() : mem_(kMemorySize, 0) { mem_[kRegId] = 0x7C; }

std::shared_ptr<Ft800> Ft800::AddTo(Board& board) {
  auto chip = std::make_shared<Ft800>();
  board.AddChipAtWord(kWord, chip);
  board.SetBulkReceiver(std::make_shared<Bulk>(chip));
  return chip;
}

void Ft800::SetAddress(const uint8_t* data, uint32_t length) {
  if (length != 3) {
    ++faults_;
    return;
  }
  // The low 22 bits are the address and the top bit picks the direction: 90 24 50 sets the write
  // address to 0x102450, while 10 24 50 sets the read address to the same place.
  const uint32_t address = static_cast<uint32_t>((data[0] & 0x3F) << 16 | data[1] << 8 | data[2]);
  if (data[0] & 0x80)
    writeAt_ = address;
  else
    readAt_ = address;
}

uint32_t Ft800::Word(uint32_t a) const {
  if (a + 4 > mem_.size()) return 0;
  return mem_[a] | mem_[a + 1] << 8 | mem_[a + 2] << 16 | static_cast<uint32_t>(mem_[a + 3]) << 24;
}

void Ft800::PutWord(uint32_t a, uint32_t v) {
  // Has no bounds check, so callers must pass an address inside the memory. It also bypasses the
  // protection in Store, which is how the model updates registers the host cannot write.
  for (int i = 0; i < 4; ++i) mem_[a + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Ft800::Store(uint32_t address, const uint8_t* data, uint32_t length) {
  longest_ = std::max(longest_, length);
  // A write ending exactly at the ring's end is fine; 8 bytes at 0x108FFC count as an overrun. The
  // excess is stored behind the ring and does not wrap to its start.
  if (address >= kRamCmd && address < kRamCmd + kRingSize && address + length > kRamCmd + kRingSize) ++overruns_;
  for (uint32_t i = 0; i < length && address + i < mem_.size(); ++i) {
    const uint32_t a = address + i;
    // The read offset, the identifier and the touch registers are the controller's.
    if (a == kRegId || (a >= kRegCmdRead && a < kRegCmdRead + 4) || (a >= kRegTouchXY && a < kRegTouchXY + 4)) continue;
    mem_[a] = data[i];
  }
}

uint32_t Ft800::Read(int32_t reg, uint8_t* out, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!present_ || reg < 0) return 0;
  // Only a four-byte read at exactly this register takes a touch from the queue. The read address
  // is not advanced, so the host can poll again without sending it anew.
  if (readAt_ == kRegTouchXY && length == 4) {
    ++touchReads_;
    uint32_t xy = kNoTouch;
    if (!touches_.empty()) {
      xy = touches_.front();
      touches_.pop_front();
    }
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(xy >> (8 * i));
    return 4;
  }
  for (uint32_t i = 0; i < length; ++i) out[i] = readAt_ + i < mem_.size() ? mem_[readAt_ + i] : 0;
  readAt_ += length;
  return length;
}

bool Ft800::Write(int32_t reg, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!present_) return false;
  // A negative register marks a transfer without one, a host command; only its first byte is kept.
  if (reg < 0) {
    if (length != 3) return false;
    hostCommands_.push_back(data[0]);
    return true;
  }
  // The start is saved because the overlap tests below need it after `writeAt_` has moved on.
  const uint32_t at = writeAt_;
  Store(at, data, length);
  writeAt_ += length;
  // Tests for overlap, not equality, so a long write that merely runs across a register triggers
  // it as well.
  const auto touches = [&](uint32_t r) { return at < r + 4 && at + length > r; };
  if (touches(kRegDlSwap) && mem_[kRegDlSwap] != 0) {
    // Cleared at once, so a host that polls the register sees the swap as finished.
    mem_[kRegDlSwap] = 0;
    std::vector<std::string> lines;
    for (uint32_t a = kRamDl; a < kRamDl + 8192; a += 4) {
      const uint32_t w = Word(a);
      lines.push_back(DecodeList(w));
      // The first zero word is DISPLAY, which ends the list and is kept as its last line; without
      // one, all 2048 words are decoded.
      if (w == 0) break;
    }
    shown_ = std::move(lines);
    ++swaps_;
    JournalShown();
  }
  if (touches(kRegCmdWrite)) Consume();
  return true;
}

void Ft800::Consume() {
  // The read offset stays put here, so the host sees the ring fill up. A calibration waiting for
  // taps holds this state for good: turning taps on later does not clear `waiting_`.
  if (stalled_ || waiting_) return;
  const uint32_t w = Word(kRegCmdWrite) % kRingSize;
  uint32_t r = Word(kRegCmdRead) % kRingSize;
  // Copies up to the write offset across the ring's end: from 4092 to 8 it takes 12 bytes.
  while (r != w) {
    pending_.push_back(mem_[kRamCmd + r]);
    r = (r + 1) % kRingSize;
  }
  // All bytes count as read even if the last command is incomplete, since its start is kept in
  // `pending_`. This lets a picture larger than the 4096-byte ring arrive in portions.
  PutWord(kRegCmdRead, w);
  Parse();
  // Holds the read offset one word behind the write offset, so a host waiting for them to meet
  // keeps waiting. For w = 0 it becomes 4092.
  if (waiting_) PutWord(kRegCmdRead, (w + kRingSize - 4) % kRingSize);
}

// The two vertex forms are told apart by the top two bits and must be tested first, because their
// coordinates reach into the byte used as opcode below. For example, 0x81205000 is VERTEX2II
// 9,5,0,0.
std::string Ft800::DecodeList(uint32_t w) const {
  if ((w >> 30) == 2)
    return Format("VERTEX2II %u,%u,%u,%u", (w >> 21) & 511, (w >> 12) & 511, (w >> 7) & 31, w & 127);
  if ((w >> 30) == 1) return Format("VERTEX2F %u,%u", (w >> 15) & 0x7FFF, w & 0x7FFF);
  const uint32_t op = w >> 24;
  switch (op) {
    case 0: return w == 0 ? "DISPLAY" : Format("? %08X", w);
    case 1: return Format("BITMAP_SOURCE %u", w & 0xFFFFF);
    case 2: return Format("CLEAR_COLOR_RGB %u,%u,%u", (w >> 16) & 255, (w >> 8) & 255, w & 255);
    case 4: return Format("COLOR_RGB %u,%u,%u", (w >> 16) & 255, (w >> 8) & 255, w & 255);
    case 5: return Format("BITMAP_HANDLE %u", w & 31);
    case 7: return Format("BITMAP_LAYOUT %s,%u,%u", BitmapFormat((w >> 19) & 31), (w >> 9) & 1023, w & 511);
    case 8:
      return Format("BITMAP_SIZE %s,%s,%s,%u,%u", (w >> 20) & 1 ? "BILINEAR" : "NEAREST",
                    (w >> 19) & 1 ? "REPEAT" : "BORDER", (w >> 18) & 1 ? "REPEAT" : "BORDER", (w >> 9) & 511, w & 511);
    case 14: return Format("LINE_WIDTH %u", w & 4095);
    case 31: return Format("BEGIN %s", Primitive(w & 15));
    case 33: return "END";
    case 38: return Format("CLEAR %u,%u,%u", (w >> 2) & 1, (w >> 1) & 1, w & 1);
    // The leading question mark is what Parse looks for to count a fault; lists decoded from
    // memory show it without counting.
    default: return Format("? %08X", w);
  }
}

// Handles complete commands from the front of `pending_`. When one lacks bytes the loop ends with
// `at` still on its first word, so the next call starts that command again with more data.
void Ft800::Parse() {
  std::vector<uint8_t> b(pending_.begin(), pending_.end());
  size_t at = 0;
  auto word = [&](size_t i) {
    return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<uint32_t>(b[i + 3]) << 24;
  };
  auto xy = [](uint32_t v) { return Format("%d,%d", static_cast<int16_t>(v & 0xFFFF), static_cast<int16_t>(v >> 16)); };
  while (b.size() - at >= 4) {
    const uint32_t w = word(at);
    // Co-processor commands have their upper 24 bits all set; any other word is a display list
    // entry.
    if ((w & 0xFFFFFF00) != 0xFFFFFF00) {
      std::string line = DecodeList(w);
      if (line[0] == '?') ++faults_;
      decoded_.push_back(line);
      list_.push_back(std::move(line));
      at += 4;
      continue;
    }
    const uint32_t code = w & 0xFF;
    const size_t left = b.size() - at;
    if (code == 0x00) {
      list_.clear();
      decoded_.push_back("CMD_DLSTART");
      at += 4;
    } else if (code == 0x01) {
      decoded_.push_back("CMD_SWAP");
      // Copies the list and does not empty it: until the next CMD_DLSTART, further lines are added
      // to what was already shown.
      shown_ = list_;
      ++swaps_;
      JournalShown();
      at += 4;
    } else if (code == 0x0B) {
      if (left < 20) break;
      std::string line = "CMD_GRADIENT " + xy(word(at + 4)) + Format(",%06X,", word(at + 8) & 0xFFFFFF) +
                         xy(word(at + 12)) + Format(",%06X", word(at + 16) & 0xFFFFFF);
      decoded_.push_back(line);
      list_.push_back(std::move(line));
      at += 20;
    } else if (code == 0x0C) {
      if (left < 12) break;
      size_t end = at + 12;
      while (end < b.size() && b[end] != 0) ++end;
      if (end >= b.size()) break;
      const size_t textLength = end - (at + 12);
      // The text takes its terminating zero and is padded to whole words: 11 characters need 12
      // bytes, 24 with the header, while 12 characters need 16.
      const size_t total = 12 + (textLength + 1 + 3) / 4 * 4;
      if (left < total) break;
      const uint32_t p = word(at + 4), q = word(at + 8);
      std::string line = Format("TEXT %u,%u,%u,%u ", p & 0xFFFF, p >> 16, q & 0xFFFF, q >> 16) +
                         std::string(b.begin() + static_cast<long>(at + 12), b.begin() + static_cast<long>(end));
      decoded_.push_back(line);
      list_.push_back(std::move(line));
      at += total;
    } else if (code == 0x15) {
      if (left < 8) break;
      ++calibrations_;
      decoded_.push_back("CMD_CALIBRATE");
      if (!taps_) {
        // Commands behind the calibration stay in `pending_`, and Consume sees the flag and pulls
        // the read offset back.
        waiting_ = true;
        at += 8;
        break;
      }
      // Six consecutive 32-bit registers receive the scripted coefficients.
      for (int i = 0; i < 6; ++i) PutWord(kRegTransformA + 4 * i, coefficients_[i]);
      at += 8;
    } else if (code == 0x24) {
      if (left < 12) break;
      const size_t end = JpegEnd(b, at + 12);
      if (end == 0) break;
      if (end == SIZE_MAX) {
        ++faults_;
        decoded_.push_back("CMD_LOADIMAGE bad data");
        // With no end to the picture, the start of the next command is unknown, so everything
        // queued is dropped. The return skips the erase below, whose count no longer fits the
        // emptied queue.
        pending_.clear();
        return;
      }
      const size_t n = end - (at + 12);
      const uint32_t address = word(at + 4), options = word(at + 8);
      const std::vector<uint8_t> jpeg(b.begin() + static_cast<long>(at + 12), b.begin() + static_cast<long>(end));
      int width = 0, height = 0;
      std::string line = Format("CMD_LOADIMAGE %u,%u ", address, options);
      // The picture's end is known even if it cannot be decoded, so parsing goes on behind it;
      // only decoded ones enter `pictures_`.
      if (!DecodeBaseline(jpeg, &width, &height)) {
        ++faults_;
        line += "undecodable";
      } else {
        line += Format("%dx%d", width, height);
        pictures_.push_back(Format("%u %dx%d", address, width, height));
        if (!journal_.empty()) AppendJournal(journal_, "ft800 picture " + pictures_.back());
      }
      decoded_.push_back(line);
      list_.push_back(line);
      at += 12 + (n + 3) / 4 * 4;
      if (at > b.size()) at = b.size();
    } else {
      ++faults_;
      decoded_.push_back(Format("CMD? %08X", w));
      // The number of arguments is unknown, so only the command word is skipped and what follows
      // is read as new words.
      at += 4;
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
}

void Ft800::SetPresent(bool on) { std::lock_guard<std::mutex> l(mutex_); present_ = on; }
void Ft800::SetId(uint8_t id) { std::lock_guard<std::mutex> l(mutex_); mem_[kRegId] = id; }
// Ending a stall does not drain the ring by itself; the next write to the write offset does.
void Ft800::SetStalled(bool on) { std::lock_guard<std::mutex> l(mutex_); stalled_ = on; }
void Ft800::SetUserTaps(bool on) { std::lock_guard<std::mutex> l(mutex_); taps_ = on; }
// Takes effect at the next completed calibration; the transform registers keep their values until
// then.
void Ft800::SetCalibrationResult(const uint32_t c[6]) {
  std::lock_guard<std::mutex> l(mutex_);
  std::copy(c, c + 6, coefficients_);
}
void Ft800::Touch(uint16_t x, uint16_t y) {
  std::lock_guard<std::mutex> l(mutex_);
  // The x coordinate is the upper half: (100, 50) becomes 0x00640032, sent low byte first.
  touches_.push_back(static_cast<uint32_t>(x) << 16 | y);
}
std::vector<uint8_t> Ft800::HostCommands() const { std::lock_guard<std::mutex> l(mutex_); return hostCommands_; }
uint32_t Ft800::Register(uint32_t address) const { std::lock_guard<std::mutex> l(mutex_); return Word(address); }
std::vector<uint8_t> Ft800::Memory(uint32_t address, uint32_t length) const {
  std::lock_guard<std::mutex> l(mutex_);
  if (address >= mem_.size()) return {};
  // Clips the length to the memory's end: 16 bytes asked at 0x109FFC give 4.
  const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(mem_.size()) - address);
  return std::vector<uint8_t>(mem_.begin() + address, mem_.begin() + address + n);
}
uint32_t Ft800::ReadOffset() const { std::lock_guard<std::mutex> l(mutex_); return Word(kRegCmdRead); }
uint32_t Ft800::WriteOffset() const { std::lock_guard<std::mutex> l(mutex_); return Word(kRegCmdWrite); }
std::vector<std::string> Ft800::Shown() const { std::lock_guard<std::mutex> l(mutex_); return shown_; }
void Ft800::SetJournal(const std::string& file) {
  std::lock_guard<std::mutex> l(mutex_);
  journal_ = file;
}

// Runs with `mutex_` held and after `swaps_` was raised, so the number in the line belongs to the
// list it shows.
void Ft800::JournalShown() {
  if (journal_.empty()) return;
  std::string line = "ft800 shown " + std::to_string(swaps_) + ":";
  for (size_t i = 0; i < shown_.size(); ++i) line += (i ? " | " : " ") + shown_[i];
  AppendJournal(journal_, line);
}

uint32_t Ft800::Swaps() const { std::lock_guard<std::mutex> l(mutex_); return swaps_; }
std::vector<std::string> Ft800::Decoded() const { std::lock_guard<std::mutex> l(mutex_); return decoded_; }
// Empties only the log; the list being built and the one shown stay as they are.
void Ft800::ClearDecoded() { std::lock_guard<std::mutex> l(mutex_); decoded_.clear(); }
std::vector<std::string> Ft800::Pictures() const { std::lock_guard<std::mutex> l(mutex_); return pictures_; }
uint32_t Ft800::TouchReads() const { std::lock_guard<std::mutex> l(mutex_); return touchReads_; }
uint32_t Ft800::Calibrations() const { std::lock_guard<std::mutex> l(mutex_); return calibrations_; }
uint32_t Ft800::RingOverruns() const { std::lock_guard<std::mutex> l(mutex_); return overruns_; }
uint32_t Ft800::LongestWrite() const { std::lock_guard<std::mutex> l(mutex_); return longest_; }
uint32_t Ft800::Faults() const { std::lock_guard<std::mutex> l(mutex_); return faults_; }

}  // namespace platform::simboard
