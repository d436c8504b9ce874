#include "procmgr/manager/RequestTextMembers.h"

#include <cstring>

#include "procmgr/manager/RequestData.h"

namespace procmgr {

namespace {

// A cursor over the text; every step answers false where the text is not
// what the scan can split.
class Scan {
 public:
  explicit Scan(std::string_view text) : text_(text) {}

  size_t at() const { return at_; }
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return done() ? '\0' : text_[at_]; }

  // JSON white space; a comment ends the scan.
  bool skipSpace() {
    while (!done()) {
      const char c = text_[at_];
      if (c == '/') return false;
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return true;
      ++at_;
    }
    return true;
  }
  bool expect(char c) {
    if (!skipSpace() || peek() != c) return false;
    ++at_;
    return true;
  }
  // A string from its opening quote; `escaped` tells whether it held a
  // backslash.
  bool string(bool& escaped) {
    escaped = false;
    if (peek() != '"') return false;
    ++at_;
    while (true) {
      const void* found = std::memchr(text_.data() + at_, '"', text_.size() - at_);
      if (found == nullptr) return false;
      const size_t quote = static_cast<size_t>(static_cast<const char*>(found) - text_.data());
      if (!escaped && std::memchr(text_.data() + at_, '\\', quote - at_) != nullptr) escaped = true;
      size_t slashes = 0;
      while (quote - slashes > at_ && text_[quote - slashes - 1] == '\\') ++slashes;
      at_ = quote + 1;
      if (slashes % 2 == 0) return true;
    }
  }
  // One value of any kind: strings skipped whole, objects and arrays to
  // their closing bracket, a scalar to the next delimiter.
  bool value() {
    if (!skipSpace() || done()) return false;
    const char first = peek();
    bool escaped = false;
    if (first == '"') return string(escaped);
    if (first == '{' || first == '[') {
      std::string open(1, first);
      ++at_;
      while (!open.empty()) {
        if (!skipSpace() || done()) return false;
        const char c = peek();
        if (c == '"') {
          if (!string(escaped)) return false;
        } else if (c == '{' || c == '[') {
          open.push_back(c);
          ++at_;
        } else if (c == '}' || c == ']') {
          if ((c == '}') != (open.back() == '{')) return false;
          open.pop_back();
          ++at_;
        } else {
          ++at_;
        }
      }
      return true;
    }
    const size_t start = at_;
    while (!done() && std::strchr(",}] \t\n\r/", peek()) == nullptr) ++at_;
    return at_ > start;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::optional<std::string> requestTextWithoutDataMembers(std::string_view text) {
  Scan scan(text);
  if (!scan.expect('{')) return std::nullopt;
  std::string kept = "{";
  if (!scan.skipSpace()) return std::nullopt;
  if (scan.peek() == '}') {
    scan.expect('}');
  } else {
    while (true) {
      if (!scan.skipSpace()) return std::nullopt;
      const size_t keyStart = scan.at();
      bool escaped = false;
      if (!scan.string(escaped) || escaped) return std::nullopt;
      const std::string_view key = text.substr(keyStart + 1, scan.at() - keyStart - 2);
      if (!scan.expect(':')) return std::nullopt;
      if (!scan.value()) return std::nullopt;
      if (!isRequestDataMember(key)) {
        if (kept.size() > 1) kept.push_back(',');
        kept.append(text.substr(keyStart, scan.at() - keyStart));
      }
      if (!scan.skipSpace()) return std::nullopt;
      if (scan.peek() == ',') {
        scan.expect(',');
        continue;
      }
      if (!scan.expect('}')) return std::nullopt;
      break;
    }
  }
  if (!scan.skipSpace() || !scan.done()) return std::nullopt;
  kept.push_back('}');
  return kept;
}

}  // namespace procmgr
