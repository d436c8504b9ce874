// Base64 encoding and decoding.
#include "results/codecs/base64.h"

#include <cstdint>
#include <utility>

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The six-bit value of a character, or -1.
int ValueOf(char c, Base64Alphabet variant) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (variant == Base64Alphabet::Standard) {
    if (c == '+') return 62;
    if (c == '/') return 63;
  } else {
    if (c == '-') return 62;
    if (c == '_') return 63;
  }
  return -1;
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
  size_t n = input_.size();
  output_.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{input_[i]} << 16) | (uint32_t{input_[i + 1]} << 8) | input_[i + 2];
    output_ += alphabet_[(v >> 18) & 63];
    output_ += alphabet_[(v >> 12) & 63];
    output_ += alphabet_[(v >> 6) & 63];
    output_ += alphabet_[v & 63];
  }
  if (n - i == 1) {
    uint32_t v = uint32_t{input_[i]} << 16;
    output_ += alphabet_[(v >> 18) & 63];
    output_ += alphabet_[(v >> 12) & 63];
    if (pad_) output_ += "==";
  } else if (n - i == 2) {
    uint32_t v = (uint32_t{input_[i]} << 16) | (uint32_t{input_[i + 1]} << 8);
    output_ += alphabet_[(v >> 18) & 63];
    output_ += alphabet_[(v >> 12) & 63];
    output_ += alphabet_[(v >> 6) & 63];
    if (pad_) output_ += '=';
  }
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
  auto lineBreak = [&](char c) { return options_.skipLineBreaks && (c == '\r' || c == '\n'); };
  for (size_t i = 0; i < length; ++i) {
    char c = input_[i];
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
    int v = ValueOf(c, variant_);
    if (v < 0) {
      status_ = InvalidCharacter;
      output_.clear();
      return;
    }
    bits = (bits << 6) | static_cast<uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      output_[emitted++] = static_cast<char>((bits >> held) & 0xFF);
    }
  }
  status_ = Ok;
  output_.resize(emitted);
}

const std::string& Base64Decoder::Result() {
  Decode();
  return output_;
}
