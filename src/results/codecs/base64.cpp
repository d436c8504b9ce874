// Base64 encoding and decoding.
#include "results/codecs/base64.h"

#include <cstdint>
#include <utility>

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The six-bit values of the 256 byte values in one alphabet, -1 outside it.
struct ValueTable {
  int8_t values[256];
  explicit ValueTable(const char* alphabet) {
    for (int c = 0; c < 256; ++c) values[c] = -1;
    for (int v = 0; v < 64; ++v) values[static_cast<unsigned char>(alphabet[v])] = static_cast<int8_t>(v);
  }
};

const int8_t* ValuesOf(Base64Alphabet variant) {
  static const ValueTable standard(kStandard), urlSafe(kUrlSafe);
  return variant == Base64Alphabet::UrlSafe ? urlSafe.values : standard.values;
}

}  // namespace

Base64Encoder::Base64Encoder(const std::string& text) : input_(text.begin(), text.end()) {
  SetAlphabet(Base64Alphabet::Standard);
}

Base64Encoder::Base64Encoder(const std::vector<uint8_t>& bytes, uint32_t options)
    : options_(options), input_(bytes) {
  SetAlphabet((options & 1) ? Base64Alphabet::UrlSafe : Base64Alphabet::Standard);
}

Base64Encoder::Base64Encoder(const void* data, size_t length) {
  SetAlphabet(Base64Alphabet::Standard);
  if (data && length != 0 && length < static_cast<size_t>(INT64_MAX)) {
    auto* bytes = static_cast<const uint8_t*>(data);
    input_.assign(bytes, bytes + length);
  }
}

void Base64Encoder::SetAlphabet(Base64Alphabet variant) {
  variant_ = variant;
  alphabet_ = variant == Base64Alphabet::UrlSafe ? kUrlSafe : kStandard;
}

void Base64Encoder::Encode() {
  if (encoded_) return;
  encoded_ = true;
  const size_t n = input_.size();
  output_.resize((n + 2) / 3 * 4);
  char* out = output_.data();
  const uint8_t* in = input_.data();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = alphabet_[(v >> 18) & 63];
    *out++ = alphabet_[(v >> 12) & 63];
    *out++ = alphabet_[(v >> 6) & 63];
    *out++ = alphabet_[v & 63];
  }
  if (n - i == 1) {
    const uint32_t v = uint32_t{in[i]} << 16;
    *out++ = alphabet_[(v >> 18) & 63];
    *out++ = alphabet_[(v >> 12) & 63];
    if (pad_) {
      *out++ = '=';
      *out++ = '=';
    }
  } else if (n - i == 2) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8);
    *out++ = alphabet_[(v >> 18) & 63];
    *out++ = alphabet_[(v >> 12) & 63];
    *out++ = alphabet_[(v >> 6) & 63];
    if (pad_) *out++ = '=';
  }
  output_.resize(static_cast<size_t>(out - output_.data()));
}

const std::string& Base64Encoder::Result() {
  Encode();
  return output_;
}

Base64Decoder::Base64Decoder(std::string text, Base64Alphabet variant)
    : variant_(variant), input_(std::move(text)) {}

Base64Decoder::Base64Decoder(std::string text, Base64Alphabet variant, Options options)
    : variant_(variant), options_(options), input_(std::move(text)) {}

void Base64Decoder::Decode() {
  if (decoded_ || input_.empty()) return;
  decoded_ = true;
  const size_t length = input_.size();
  output_.resize(length / 4 * 3 + (length % 4) * 3 / 4);
  size_t emitted = 0;
  uint32_t bits = 0;
  int held = 0;
  const int8_t* values = ValuesOf(variant_);
  char* out = output_.data();
  auto lineBreak = [&](char c) { return options_.skipLineBreaks && (c == '\r' || c == '\n'); };
  for (size_t i = 0; i < length; ++i) {
    const char c = input_[i];
    const int v = values[static_cast<unsigned char>(c)];
    if (v >= 0) {
      bits = (bits << 6) | static_cast<uint32_t>(v);
      held += 6;
      if (held >= 8) {
        held -= 8;
        out[emitted++] = static_cast<char>((bits >> held) & 0xFF);
      }
      continue;
    }
    if (lineBreak(c)) continue;
    if (c == '=') {
      if (options_.strictLength && length % 4 != 0) {
        status_ = PaddingInUnalignedText;
        output_.clear();
        return;
      }
      // Only one more "=" (and line breaks where they are skipped) may follow.
      size_t following = 0;
      bool misplaced = false;
      for (size_t j = i + 1; j < length && !misplaced; ++j) {
        if (lineBreak(input_[j])) continue;
        misplaced = input_[j] != '=' || ++following > 1;
      }
      if (misplaced) {
        status_ = MisplacedPadding;
        output_.clear();
        return;
      }
      continue;
    }
    status_ = InvalidCharacter;
    output_.clear();
    return;
  }
  status_ = Ok;
  output_.resize(emitted);
}

const std::string& Base64Decoder::Result() {
  Decode();
  return output_;
}
