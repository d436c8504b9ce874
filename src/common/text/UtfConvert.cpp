#include "common/text/UtfConvert.h"

#include <exception>
#include <iterator>
#include <stdexcept>

#include <utf8.h>
#include <utf8/unchecked.h>

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Copies `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string ReplaceInvalid(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(clean), kReplacement);
  return clean;
}

// Runs `fn` and turns what it throws into the error form shared by the plain
// conversions: a standard error carrying the same message, or a logic error
// naming the conversion.
template <typename Fn>
auto Rethrowing(const char* name, Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  } catch (...) {
    throw std::logic_error(std::string("Failed unicode '") + name +
                           "()' conversion with unknown exception");
  }
}

}  // namespace

std::u16string Utf8ToWStr(const std::string& text) {
  return Rethrowing("Utf8ToWStr", [&] {
    std::string clean = ReplaceInvalid(text);
    std::u16string out;
    out.reserve(static_cast<size_t>(utf8::distance(clean.begin(), clean.end())));
    utf8::utf8to16(clean.begin(), clean.end(), std::back_inserter(out));
    return out;
  });
}

std::u16string convert_checked(std::string_view text) {
  try {
    std::string clean = ReplaceInvalid(text);
    std::u16string out;
    utf8::utf8to16(clean.begin(), clean.end(), std::back_inserter(out));
    return out;
  } catch (const utf8::exception&) {
    std::throw_with_nested(utf8::exception());
  } catch (const std::exception&) {
    std::throw_with_nested(std::exception());
  } catch (...) {
    throw std::logic_error("Failed unicode 'convert_checked()' conversion with unknown exception");
  }
}

std::string WStrToUtf8(const std::u16string& text) {
  return Rethrowing("WStrToUtf8", [&] {
    std::string out;
    out.reserve(text.size());
    utf8::utf16to8(text.begin(), text.end(), std::back_inserter(out));
    return out;
  });
}

std::u16string UncheckedUtf8ToWStr(const std::string& text) {
  return Rethrowing("UncheckedUtf8ToWStr", [&] {
    std::string scratch = text;
    std::u16string out;
    // The count validates the whole text before anything is converted.
    out.reserve(static_cast<size_t>(utf8::distance(scratch.begin(), scratch.end())));
    utf8::unchecked::utf8to16(scratch.begin(), scratch.end(), std::back_inserter(out));
    return out;
  });
}

std::string UncheckedWStrToUtf8(const std::u16string& text) {
  return Rethrowing("UncheckedWStrToUtf8", [&] {
    std::string out;
    if (text.empty()) return out;
    out.reserve(text.size() * 2);
    auto inserter = std::back_inserter(out);
    for (size_t i = 0; i < text.size(); ++i) {
      uint32_t cp = text[i];
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (i + 1 == text.size()) break;  // a lead surrogate at the end is dropped
        cp = (cp << 10) + static_cast<uint32_t>(text[i + 1]) - 0x35FDC00u;
        ++i;
      }
      inserter = utf8::unchecked::append(cp, inserter);
    }
    return out;
  });
}
