// Base64 (RFC 4648) encoder and decoder, standard ("+" "/") or URL-safe
// ("-" "_") alphabet, "=" padding in both (the encoder can leave it out).
// Encoder and decoder are one-shot: the first Encode/Decode/Result does the
// work, later calls return it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class Base64Alphabet : int32_t { Standard = 1, UrlSafe = 2 };

class Base64Encoder {
 public:
  // The bytes of a narrow text, standard alphabet.
  explicit Base64Encoder(const std::string& text);
  // Bytes; bit 0 of `options` selects the URL-safe alphabet.
  Base64Encoder(const std::vector<uint8_t>& bytes, uint32_t options);
  // Bytes by pointer and length, standard alphabet; nothing is taken for a
  // null pointer, a length of 0 or one not below the largest signed 64-bit
  // value.
  Base64Encoder(const void* data, size_t length);

  // Without padding the last group keeps only the characters it needs. Set
  // before the first Encode.
  void SetPadding(bool pad) { pad_ = pad; }

  void Encode();
  const std::string& Result();
  // The text, moved out of the encoder (encoding first if needed).
  std::string TakeResult() {
    Encode();
    return std::move(output_);
  }
  // The options word given at construction (only bit 0 has an effect).
  uint32_t options() const { return options_; }

 private:
  void SetAlphabet(Base64Alphabet variant);

  const char* alphabet_ = nullptr;
  Base64Alphabet variant_ = Base64Alphabet::Standard;
  uint32_t options_ = 0;
  std::string output_;
  bool encoded_ = false;
  bool pad_ = true;
  std::vector<uint8_t> input_;
};

class Base64Decoder {
 public:
  enum Status : int32_t {
    Ok = 0,
    PaddingInUnalignedText = 1,  // "=" in a text whose length is no multiple of 4
    InvalidCharacter = 2,        // a character outside the alphabet
    MisplacedPadding = 3,        // "=" anywhere but at the end
  };

  // How the decoder treats line breaks and "=" in a text whose length is no
  // multiple of 4.
  struct Options {
    bool skipLineBreaks = false;  // carriage returns and line feeds are passed over
    bool strictLength = true;     // "=" in such a text is PaddingInUnalignedText
  };

  explicit Base64Decoder(std::string text, Base64Alphabet variant = Base64Alphabet::Standard);
  Base64Decoder(std::string text, Base64Alphabet variant, Options options);

  void Decode();
  const std::string& Result();
  // The decoded bytes moved out (for callers that wipe them after use).
  std::string TakeResult() {
    Decode();
    return std::move(output_);
  }
  Status status() const { return status_; }

 private:
  Base64Alphabet variant_;
  Options options_;
  std::string input_;
  std::string output_;
  bool decoded_ = false;
  Status status_ = Ok;
};
