/*
 * Converts text by running it through an iconv descriptor owned by a small wrapper, with one
 * wrapper opened per call, so the conversions share no state. A failed open shows in ok() and has
 * to be tested before Run, since each public function has its own answer to it: the 1252 table,
 * the unchanged input or an empty string. Input that iconv refuses is replaced and stepped over,
 * so a bad sequence does not end the conversion.
 */
#include "quorzel/formats/ansi_text.h"

#include <cerrno>
#include <iconv.h>

namespace quorzel {

namespace {

class Converter {
 public:
  // iconv_open takes the target charset first and the source second, the same order as here.
  Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure as -1 cast to the handle type, not as null.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts; an input sequence that cannot be converted gives `replacement`
  // and skips `skip` input bytes.
  std::string Run(const char* data, size_t size, const std::string& replacement, size_t skip) {
    std::string out;
    char buffer[256];
    auto* in = const_cast<char*>(data);
    size_t left = size;
    while (left > 0) {
      char* dst = buffer;
      size_t room = sizeof buffer;
      size_t r = iconv(cd_, &in, &left, &dst, &room);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (r == static_cast<size_t>(-1)) {
        // E2BIG only says the 256-byte buffer is full. Its bytes are already appended and iconv
        // has moved in and left, so the loop goes on from there.
        if (errno == E2BIG) continue;
        out += replacement;
        size_t n = skip < left ? skip : left;
        in += n;
        left -= n;
        // Puts the descriptor back in its initial shift state, so the refused sequence does not
        // affect what follows.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    char* dst = buffer;
    size_t room = sizeof buffer;
    // A null input makes iconv write the closing shift sequence that a stateful target charset may
    // need.
    iconv(cd_, nullptr, nullptr, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string CodePageCharset(int32_t code_page) { return "CP" + std::to_string(code_page); }

std::string AnsiToUtf8(const std::string& text, int32_t code_page) {
  Converter c("UTF-8", CodePageCharset(code_page));
  if (!c.ok()) {
    Converter fallback("UTF-8", CodePageCharset(1252));
    return fallback.Run(text.data(), text.size(), "?", 1);
  }
  return c.Run(text.data(), text.size(), "?", 1);
}

std::string Utf8ToAnsi(const std::string& text, int32_t code_page) {
  Converter c(CodePageCharset(code_page), "UTF-8");
  if (!c.ok()) return text;
  std::string out;
  // Character by character, so that an unmappable character becomes one
  // "?" and an invalid byte stays.
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: 0xE2 >> 4 is 14, so three bytes. A stray
    // continuation byte such as 0x80 gets 1 and is copied below.
    size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    if (i + n > text.size()) n = 1;
    if (n == 1 && lead >= 0x80) {
      out += text[i];
      ++i;
      continue;
    }
    // Skipping n bytes drops the whole character, so it costs one "?" and not one per byte.
    out += c.Run(text.data() + i, n, "?", n);
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  Converter c("UTF-8", "UTF-16LE");
  if (!c.ok()) return std::string();
  return c.Run(reinterpret_cast<const char*>(text.data()), text.size() * 2, "?", 2);
}

std::u16string Utf8ToUtf16(const std::string& text) {
  Converter c("UTF-16LE", "UTF-8");
  if (!c.ok()) return std::u16string();
  // The replacement is one whole UTF-16LE unit, which keeps the later units aligned. The explicit
  // length 2 is needed to keep its zero byte.
  const std::string bytes = c.Run(text.data(), text.size(), std::string("?\0", 2), 1);
  std::u16string out(bytes.size() / 2, u'\0');
  // The low byte comes first: 0x16, 0x04 becomes 0x0416.
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

}  // namespace quorzel
