// Files of the test PKI (tests/data/pki) and a small DER writer for the
// hand-made structures of the certificate and CMS tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace pkitest {

using Bytes = std::vector<uint8_t>;

// The status of a decoded record, and that of a structure fault.
inline constexpr int32_t kOk = 1;
// The value does not fit a positive int32_t, so the cast gives -2147483645, and comparisons with a
// signed status need this negative form.
inline constexpr int32_t kBad = static_cast<int32_t>(0x80000003u);

// A file that cannot be opened gives an empty vector and no error, because the iterator over the
// failed stream is at its end from the start.
inline Bytes ReadFile(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/pki/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Picks the shortest DER length form: 5 bytes give 05, 200 give 81 C8 and 1025 give 82 04 01.
// Three length bytes are the longest form, so a body must stay below 0x1000000 bytes.
inline Bytes Tlv(uint8_t tag, const Bytes& body) {
  Bytes out{tag};
  const size_t n = body.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else if (n < 0x10000) {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x83, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(0x30, Cat(parts)); }
inline Bytes Set(std::initializer_list<Bytes> parts) { return Tlv(0x31, Cat(parts)); }
inline Bytes Text(uint8_t tag, const std::string& s) { return Tlv(tag, Bytes(s.begin(), s.end())); }
// The single content byte is signed in DER, so v must stay below 0x80 to read as a positive
// number.
inline Bytes Int(uint8_t v) { return Bytes{0x02, 0x01, v}; }

inline Bytes Oid(const std::string& dotted) {
  std::vector<uint64_t> arcs;
  uint64_t v = 0;
  for (char c : dotted + ".") {
    if (c == '.') {
      arcs.push_back(v);
      v = 0;
    } else {
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  Bytes body;
  // Writes base 128 with the high bit set on all bytes but the last: 840 is 6 * 128 + 72 and
  // becomes 86 48.
  auto put = [&](uint64_t n) {
    Bytes chunk{static_cast<uint8_t>(n & 0x7F)};
    while ((n >>= 7) != 0) chunk.insert(chunk.begin(), static_cast<uint8_t>(0x80 | (n & 0x7F)));
    body.insert(body.end(), chunk.begin(), chunk.end());
  };
  put(arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return Tlv(0x06, body);
}

// Each pair becomes a SET of its own with one attribute, whose value is a PrintableString (tag
// 0x13), in the order given.
inline Bytes Name(std::initializer_list<std::pair<std::string, std::string>> rdns) {
  Bytes body;
  for (const auto& [oid, value] : rdns) {
    const Bytes rdn = Set({Seq({Oid(oid), Text(0x13, value)})});
    body.insert(body.end(), rdn.begin(), rdn.end());
  }
  return Tlv(0x30, body);
}

}  // namespace pkitest
