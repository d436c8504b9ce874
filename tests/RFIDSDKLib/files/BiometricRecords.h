// Building biometric data groups in tests: the biometric information
// template group, the binary face, finger, minutiae and iris records, and
// the tagged data-block elements, each written from the record layouts.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "FileBytes.h"

namespace chipfiles {

// Appends the low bytes of value, highest first. Bits above the requested width are dropped
// without notice, so 70000 in two bytes becomes 0x11 0x70. The width may run from 0 to 8; a larger
// one would shift a 64-bit value by 64 or more, which C++ leaves undefined.
inline void PutBe(Bytes& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline Bytes Be(uint64_t value, int bytes) {
  Bytes out;
  PutBe(out, value, bytes);
  return out;
}

// Minimal two's-complement integer content.
inline Bytes IntBytes(int64_t v) {
  Bytes out;
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  // A leading byte goes while the next byte still carries the same sign bit. 257 ends as 01 01,
  // 128 keeps its zero as 00 80, and -181 keeps FF 4B because 4B alone would read as positive. The
  // size test leaves one byte for 0 and for -1.
  while (out.size() > 1 && ((out[0] == 0x00 && (out[1] & 0x80) == 0) || (out[0] == 0xFF && (out[1] & 0x80) != 0)))
    out.erase(out.begin());
  return out;
}

// Tagged elements: [n] primitive and constructed, SEQUENCE, INTEGER.
inline Bytes P(uint8_t n, const Bytes& value) { return Tlv(0x80u | n, value); }
inline Bytes PI(uint8_t n, int64_t v) { return P(n, IntBytes(v)); }
// DER requires true to be written as 0xFF; other non-zero bytes are valid in BER alone.
inline Bytes PB(uint8_t n, bool v) { return P(n, Bytes{static_cast<uint8_t>(v ? 0xFF : 0x00)}); }
// Bit 0x20 inside 0xA0 marks the element as constructed. n has to stay below 31, the value that
// announces a multi-byte tag number. An empty child list gives an element without content.
inline Bytes C(uint8_t n, std::initializer_list<Bytes> children) { return Tlv(0xA0u | n, Cat(children)); }
inline Bytes Seq(std::initializer_list<Bytes> children) { return Tlv(0x30, Cat(children)); }
inline Bytes Int(int64_t v) { return Tlv(0x02, IntBytes(v)); }
// The coded element of the common blocks: [n] { [1] { [0] code } }.
inline Bytes Coded(uint8_t n, uint8_t code) { return C(n, {C(1, {P(0, Bytes{code})})}); }
// The code element of the finger and iris blocks: [n] { [0] code }.
inline Bytes Code0(uint8_t n, uint8_t code) { return C(n, {P(0, Bytes{code})}); }

// A tagged data block: application tag 0x64/0x65/0x66, version block
// {generation, year} and the representation list.
inline Bytes DataBlock(uint8_t applicationTag, std::initializer_list<Bytes> representations, int generation = 3,
                       int year = 2019) {
  // The OR takes the bare tag number as well as the full tag: 0x05 and 0x65 both end as 0x65. Each
  // representation is placed as given, so a test can put a wrong element type into [1].
  return Tlv(0x60u | applicationTag, Cat({C(0, {PI(0, generation), PI(1, year)}), C(1, representations)}));
}
// The 0x7F2E wrapper of a tagged data block.
inline Bytes DerBdb(const Bytes& block) { return Tlv(0x7F2E, Tlv(0xA1, block)); }

// Header template values (0 = element left out).
struct Header {
  uint32_t formatOwner = 0x0101;
  uint32_t formatType = 0x0008;
  int type = 2;      // biometric type, -1 left out
  int subtype = -1;  // -1 left out
};
// Elements go out in rising tag order, and 0x80 is written whatever h holds. The defaults give
// 0x80 with 01 01, 0x81 with 02, 0x87 with 01 01 and 0x88 with 00 08. Owner and type are cut to 16
// bits.
inline Bytes HeaderTemplate(const Header& h, uint8_t tag = 0xA1) {
  Bytes v = Tlv(0x80, Bytes{0x01, 0x01});
  if (h.type >= 0) v = Cat({v, Tlv(0x81, Bytes{static_cast<uint8_t>(h.type)})});
  if (h.subtype >= 0) v = Cat({v, Tlv(0x82, Bytes{static_cast<uint8_t>(h.subtype)})});
  if (h.formatOwner != 0) v = Cat({v, Tlv(0x87, Be(h.formatOwner, 2))});
  if (h.formatType != 0) v = Cat({v, Tlv(0x88, Be(h.formatType, 2))});
  return Tlv(tag, v);
}
inline Bytes Bit(std::initializer_list<Bytes> children) { return Tlv(0x7F60, Cat(children)); }
inline Bytes BinaryBdb(const Bytes& record) { return Tlv(0x5F2E, record); }
// count lets the declared number differ from the templates supplied. A negative value takes the
// real number, while 0 is written as a declared count of zero.
inline Bytes Group(uint8_t groupTag, std::initializer_list<Bytes> templates, int count = -1) {
  const int n = count < 0 ? static_cast<int>(templates.size()) : count;
  return Tlv(groupTag, Tlv(0x7F61, Cat({Int(n), Cat(templates)})));
}

// --- Binary records ---

struct FaceImage {
  uint8_t gender = 1, eye = 1, hair = 1;
  uint8_t pose[3] = {0, 0, 0};
  uint8_t poseU[3] = {0, 0, 0};
  std::vector<std::array<uint16_t, 4>> points;  // type, code, x, y
  uint8_t faceImageType = 1, imageDataType = 0;
  uint16_t width = 0, height = 0;
  Bytes image;
  int64_t lengthDelta = 0;  // added to the facial record data length
};
inline Bytes FaceEntry(const FaceImage& f) {
  Bytes out;
  // 20 bytes of fixed fields (4 length, 2 point count, 14 attributes), 8 for each feature point,
  // 12 of image information, then the image. One point and a 20-byte image give 20 + 8 + 12 + 20 =
  // 60.
  const uint64_t length = 20 + 8 * f.points.size() + 12 + f.image.size();
  // The sum is signed so that a negative delta can make the field too small: 182 with a delta of
  // -100 is written as 82. The bytes that follow do not change.
  PutBe(out, static_cast<uint64_t>(static_cast<int64_t>(length) + f.lengthDelta), 4);
  PutBe(out, f.points.size(), 2);
  out.insert(out.end(), {f.gender, f.eye, f.hair, 0, 0, 0, 0, 0, f.pose[0], f.pose[1], f.pose[2], f.poseU[0],
                         f.poseU[1], f.poseU[2]});
  for (const auto& p : f.points) {
    out.push_back(static_cast<uint8_t>(p[0]));
    out.push_back(static_cast<uint8_t>(p[1]));
    PutBe(out, p[2], 2);
    PutBe(out, p[3], 2);
    PutBe(out, 0, 2);
  }
  out.insert(out.end(), {f.faceImageType, f.imageDataType});
  PutBe(out, f.width, 2);
  PutBe(out, f.height, 2);
  out.insert(out.end(), {1, 2, 0, 0, 0, 0});
  out.insert(out.end(), f.image.begin(), f.image.end());
  return out;
}
// FAC "010": header, then the entries (each as FaceEntry writes it).
inline Bytes FaceRecord(const std::vector<Bytes>& entries, int faces = -1, const char* version = "010",
                        int64_t lengthDelta = 0) {
  Bytes body;
  for (const Bytes& e : entries) body.insert(body.end(), e.begin(), e.end());
  Bytes out = Text("FAC");
  out.push_back(0);
  out.insert(out.end(), version, version + 3);
  out.push_back(0);
  // 14 is the header itself: 4 bytes of identifier, 4 of version, 4 of length and 2 of face count.
  // lengthDelta falsifies this field alone.
  PutBe(out, static_cast<uint64_t>(static_cast<int64_t>(14 + body.size()) + lengthDelta), 4);
  PutBe(out, faces < 0 ? entries.size() : static_cast<size_t>(faces), 2);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// FIR "010" general header (32 bytes) with the record length field.
struct FingerHeader {
  uint8_t fingers = 1, scaleUnits = 1;
  uint16_t scanH = 500, scanV = 500;
  uint8_t depth = 8, compression = 0;
};
inline Bytes FingerRecordHeader(const FingerHeader& h, uint64_t recordLength) {
  Bytes out = Text("FIR");
  out.push_back(0);
  out.insert(out.end(), {'0', '1', '0', 0});
  // Six bytes at offsets 8 to 13. The caller passes the total, header included, and nothing here
  // compares it with the bytes that follow.
  PutBe(out, recordLength, 6);
  PutBe(out, 0x1234, 2);  // capture device
  PutBe(out, 31, 2);      // acquisition level
  out.push_back(h.fingers);
  out.push_back(h.scaleUnits);
  PutBe(out, h.scanH, 2);
  PutBe(out, h.scanV, 2);
  // The second resolution pair repeats the first, so this builder cannot make the two differ.
  PutBe(out, h.scanH, 2);
  PutBe(out, h.scanV, 2);
  out.push_back(h.depth);
  out.push_back(h.compression);
  PutBe(out, 0, 2);
  return out;
}
// One 14-byte finger (view) header followed by the view bytes.
inline Bytes FingerView(uint8_t position, uint8_t views, uint8_t viewNumber, uint16_t width, uint16_t height,
                        const Bytes& data, int64_t lengthOverride = -1) {
  Bytes out;
  // An override of 0 counts as an override, which lets a test write a zero block length; a
  // negative one yields the true 14 + data size.
  PutBe(out, lengthOverride >= 0 ? static_cast<uint64_t>(lengthOverride) : 14 + data.size(), 4);
  out.insert(out.end(), {position, views, viewNumber, 80, 0});
  PutBe(out, width, 2);
  PutBe(out, height, 2);
  out.push_back(0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
inline Bytes FingerRecord(const FingerHeader& h, const Bytes& body, int64_t lengthDelta = 0) {
  const uint64_t length = 32 + body.size();
  return Cat({FingerRecordHeader(h, static_cast<uint64_t>(static_cast<int64_t>(length) + lengthDelta)), body});
}

// IIR "010": 45-byte header, then eye records.
inline Bytes IrisRecord2005(uint8_t eyes, uint16_t format, uint16_t width, uint16_t height, const Bytes& body,
                            int64_t lengthDelta = 0) {
  Bytes out = Text("IIR");
  out.push_back(0);
  out.insert(out.end(), {'0', '1', '0', 0});
  // 45 is the fixed header up to and including the 16 identifier bytes below. The header also
  // states its own size, at offset 15.
  const uint64_t length = 45 + body.size();
  PutBe(out, static_cast<uint64_t>(static_cast<int64_t>(length) + lengthDelta), 4);
  PutBe(out, 0x0102, 2);  // capture device
  out.push_back(eyes);
  PutBe(out, 45, 2);
  PutBe(out, 0x0005, 2);  // properties
  PutBe(out, 200, 2);     // diameter
  PutBe(out, format, 2);
  PutBe(out, width, 2);
  PutBe(out, height, 2);
  out.push_back(8);
  out.push_back(0);
  for (int i = 0; i < 16; ++i) out.push_back(static_cast<uint8_t>(i));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
// A 3-byte eye header, then 11 bytes before each image. Image numbers start at 1 and follow the
// list order.
inline Bytes IrisEye(uint8_t subtype, const std::vector<Bytes>& images) {
  Bytes out{subtype};
  PutBe(out, images.size(), 2);
  uint16_t number = 1;
  for (const Bytes& image : images) {
    PutBe(out, number++, 2);
    out.push_back(90);
    PutBe(out, 10, 2);
    PutBe(out, 2, 2);
    PutBe(out, image.size(), 4);
    out.insert(out.end(), image.begin(), image.end());
  }
  return out;
}
// IIR "020": 16-byte header, then representations.
inline Bytes IrisRecord2011(uint16_t count, const Bytes& body, int64_t lengthDelta = 0) {
  Bytes out = Text("IIR");
  out.push_back(0);
  out.insert(out.end(), {'0', '2', '0', 0});
  PutBe(out, static_cast<uint64_t>(static_cast<int64_t>(16 + body.size()) + lengthDelta), 4);
  PutBe(out, count, 2);
  out.push_back(1);
  out.push_back(2);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
// Writes 52 fixed bytes plus 5 for each quality block plus the image. The first four bytes are
// zero whatever the size.
inline Bytes IrisRepresentation(const std::vector<std::array<uint16_t, 3>>& quality, uint16_t number, uint8_t format,
                                uint16_t width, uint16_t height, const Bytes& image) {
  Bytes out;
  PutBe(out, 0, 4);
  PutBe(out, 2024, 2);
  out.insert(out.end(), {5, 6, 7, 8, 9});
  PutBe(out, 321, 2);
  out.push_back(1);
  PutBe(out, 0x0A0B, 2);
  PutBe(out, 0x0C0D, 2);
  out.push_back(static_cast<uint8_t>(quality.size()));
  for (const auto& q : quality) {
    out.push_back(static_cast<uint8_t>(q[0]));
    PutBe(out, q[1], 2);
    PutBe(out, q[2], 2);
  }
  PutBe(out, number, 2);
  out.insert(out.end(), {1, 2, format, 0});
  PutBe(out, width, 2);
  PutBe(out, height, 2);
  out.push_back(8);
  // Nine 16-bit values, 100 to 108, all different so that a reader taking the wrong one is
  // noticed; the reader test expects the last, 108, as the largest iris diameter.
  for (int i = 0; i < 9; ++i) PutBe(out, 100 + i, 2);
  PutBe(out, image.size(), 4);
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

// FMR: 24-byte header, then views.
inline Bytes MinutiaeRecord(const char* version, uint8_t views, const Bytes& body) {
  Bytes out = Text("FMR");
  out.push_back(0);
  out.insert(out.end(), version, version + 3);
  out.push_back(0);
  // 24 counts the header, so the field covers the whole record. views is written as given and may
  // exceed what body holds.
  PutBe(out, 24 + body.size(), 4);
  PutBe(out, 0x0042, 2);
  PutBe(out, 400, 2);
  PutBe(out, 500, 2);
  PutBe(out, 197, 2);
  PutBe(out, 197, 2);
  out.push_back(views);
  out.push_back(0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace chipfiles
