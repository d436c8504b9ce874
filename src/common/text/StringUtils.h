// Text helpers shared across the libraries. Each group of helpers lives in
// its own source file (StringUtils<Group>.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// OpenCV's rectangle, declared here so that this header does not pull OpenCV in.
namespace cv {
template <typename T>
class Rect_;
typedef Rect_<int> Rect2i;
typedef Rect2i Rect;
}  // namespace cv

class StringUtils {
 public:
  // --- Number quadruples and rectangles written as "a,b,c,d" (StringUtilsQuad.cpp).
  // Four numbers read with stream extraction, a ',' after each skipped; all
  // zeros unless four are read. Anything after the fourth is ignored.
  static void ParseIntQuad(const std::string& text, int32_t out[4]);
  static void ParseFloatQuad(const std::string& text, float out[4]);
  static std::string RectToString(int32_t a, int32_t b, int32_t c, int32_t d);
  // x, y, x + width, y + height: the form parseRectText reads back.
  static std::string RectToLtrbString(const cv::Rect& rect);

  // --- Letter case (StringUtilsCase.cpp). Kind 1 upper case by the LCID's
  // locale, 2 lower case, 3 capitalised words (upper after ' ', '-' or '^').
  // Other kinds leave the text. Always 0.
  static int ChangeCaseForLcid(std::string& text, int32_t lcid, int32_t kind);
  // Upper case by the process's global locale object.
  static char ToUpperChar(char c);
  static char16_t ToUpperWChar(char16_t c);

  // --- Code pages (StringUtilsCodePage.cpp). The first of the 8-bit code
  // pages 1250..1259 whose upper half holds the character; 0 when none does.
  static int32_t FindCodePageOfChar(char16_t c);

  // --- Hexadecimal (StringUtilsHex.cpp).
  static std::string BytesToHex(const std::vector<uint8_t>& bytes);
  // Upper-case digits only; an odd length or any other character gives empty.
  static std::vector<uint8_t> HexToBytes(const std::string& text);
  // "0x" and eight digits.
  static std::string ToHexString(uint32_t value, bool upperCase);

  // --- Conversions and parsing (StringUtilsMisc.cpp).
  // UTF-8 of the code units; when they are not valid UTF-16, one byte per
  // unit (its low eight bits).
  static std::string Utf16ToUtf8OrBytes(std::u16string_view units);
  static std::string Concat(const std::vector<std::string>& parts);
  static long StrToLong(const std::string& text, int base);
  static long WStrToLong(const std::u16string& text);
  // True for '0'..'9'.
  static bool IsDigitChar(char c);
  // UTF-8 of UTF-16LE bytes (an odd last byte ignored); the bytes themselves
  // when they are not valid UTF-16.
  static std::string Utf16BytesToUtf8(const std::vector<uint8_t>& bytes);
  // A new zero-terminated copy owned by the caller (delete[]), or null.
  static char* DupCString(const char* text);
  // The copy, owned by the list (appended at its end), or null.
  static char* DupCStringToList(const char* text, std::list<std::unique_ptr<char[]>>& owned);
  // n random letters a..z.
  static std::string RandomString(size_t length);

  // --- Punctuation removal before comparisons (StringUtilsRegexChars.cpp).
  // Removes every character of "[-+*\()<>/#,{}.:;$'=]" not in `keep`.
  static std::string RemoveRegexChars(const std::string& text, const std::string& keep);
  // Removes + * ( ) < > / # , { } . : ; $ ' = and backslashes; keeps the
  // hyphen and the square brackets.
  static std::u16string RemoveRegexCharsAndBackslash(const std::u16string& text);

  // --- Characters by language (common/locale/). Each call uses a locale
  // object of the LCID's locale and leaves the process locale alone.
  // 1250 + the index of the first code-page character table holding the
  // character, or 0.
  static int32_t GetCodePageForChar(char16_t c);
  static char16_t ToUpperForLcid(char16_t c, int32_t lcid);
  static std::u16string ToUpperStringForLcid(const std::u16string& text, int32_t lcid);
  static bool IsUpperForLcid(char16_t c, int32_t lcid);
  static bool IsLowerForLcid(char16_t c, int32_t lcid);
  // Bytes in the LCID's code page to UTF-16; empty unless every character is
  // alphanumeric or one of "-:,.; /" (Hebrew and Arabic texts are not checked).
  static std::u16string DecodeAndValidateForLcid(const std::string& bytes, int32_t lcid);
  // '0'..'9' for an Arabic-Indic or extended Arabic-Indic digit.
  static char16_t ArabicDigitToAscii(char16_t c);
  // Arabic presentation forms (U+FE80..U+FEF4) replaced by their letters.
  static std::u16string NormalizeArabicForms(const std::u16string& text);

  // Replaces every occurrence of `what` by `with`. After a replacement that
  // is not longer than `what`, the search resumes at the replacement itself,
  // so an occurrence that the replacement forms with the following text is
  // replaced too. An empty `what`, or `what` equal to `with`, returns the
  // text unchanged.
  static std::u16string ReplaceAll(std::u16string text, const std::u16string& what,
                                   const std::u16string& with);
  // A copy of `text` with every `what` code unit turned into `with`
  // (exact 16-bit comparison; surrogate halves count on their own).
  static std::u16string ReplaceChar(const std::u16string& text, char16_t what, char16_t with);
};

// The rectangle of "left,top,right,bottom"; zeros unless four integers are read.
cv::Rect parseRectText(const std::string& text);
// Four comma-separated floating-point numbers (a comma after a number is
// skipped, numbers after the fourth ignored); four zeros when fewer than four
// can be read.
std::array<float, 4> parseFloatRectText(const std::string& text);

// zlib streams of byte strings; empty on any error.
std::string ZlibCompressString(const std::string& data, int level);
std::string ZlibDecompressBuffer(const void* data, size_t size);
std::string ZlibDecompressString(const std::string& data);
// The inflated bytes when they are at most `maxSize`; empty on any error and
// as soon as the output would grow past the cap.
std::string ZlibDecompressStringCapped(const std::string& data, size_t maxSize);
