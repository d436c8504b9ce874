// Lists of document identifiers and texts: conversion, set operations over
// ascending lists, selections over the recognition storages' maps, and a
// stream buffer over a character range it does not own.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <streambuf>
#include <istream>
#include <string>
#include <unordered_map>
#include <vector>

// Each text read as a base-10 integer the way strtol reads it (blanks and a
// sign accepted, no digits give 0, out-of-range values saturate to int32).
void stringsToInts(const std::vector<std::string>& texts, std::vector<int32_t>& target);

// Ascending intersections: lists that are not ascending are sorted on a
// copy; a value appears as often as it appears in both.
std::vector<int32_t> intersectSorted(const std::vector<int32_t>& a, const std::vector<int32_t>& b);
std::vector<int32_t> intersectSortedRanges(const std::vector<int32_t>& a, const std::vector<int32_t>& b);
std::vector<std::string> intersectSortedStrings(const std::vector<std::string>& a, const std::vector<std::string>& b);
std::vector<int32_t> intersectSetWithList(const std::set<int32_t>& set, const std::vector<int32_t>& list);
// The values of a not matched by an equal value of b, ascending.
std::vector<int32_t> differenceSorted(const std::vector<int32_t>& a, const std::vector<int32_t>& b);

// The texts stored under the key, in the map's order.
std::vector<std::string> textsOfDocument(const std::multimap<int32_t, std::string>& map, int32_t key);
// Every key with one of the texts (or values), ascending, each once.
std::vector<int32_t> documentsWithTexts(const std::multimap<int32_t, std::string>& map,
                                        const std::vector<std::string>& texts);
std::vector<int32_t> documentsWithValues(const std::map<int32_t, int32_t>& map, const std::vector<int32_t>& values);

template <typename Value>
std::vector<int32_t> keysOf(const std::unordered_map<int32_t, Value>& map) {
  std::vector<int32_t> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}
std::vector<float> valuesOf(const std::unordered_map<int32_t, float>& map);

namespace common::type {

// A stream buffer reading from and writing to a character range it does not
// own; reading stops at the end of the range and writing past it fails.
template <typename Char, typename Traits = std::char_traits<Char>>
class basic_spanbuf : public std::basic_streambuf<Char, Traits> {
 public:
  using base = std::basic_streambuf<Char, Traits>;
  using pos_type = typename base::pos_type;
  using off_type = typename base::off_type;

  basic_spanbuf(Char* start, std::streamsize size, std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out)
      : mode_(mode) {
    setbuf(start, size);
  }
  ~basic_spanbuf() override = default;

  base* setbuf(Char* start, std::streamsize size) override {
    start_ = start;
    size_ = size < 0 ? 0 : size;
    if (mode_ & std::ios_base::out) {
      this->setp(start_, start_ + size_);
      if (mode_ & std::ios_base::ate) this->pbump(static_cast<int>(size_));
    }
    if (mode_ & std::ios_base::in) this->setg(start_, start_, start_ + size_);
    return this;
  }

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                   std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override {
    const pos_type fail = pos_type(off_type(-1));
    const bool in = (which & std::ios_base::in) != 0;
    const bool out = (which & std::ios_base::out) != 0;
    if (offset < 0 || offset > size_) return fail;
    off_type position = offset;
    if (direction != std::ios_base::beg) {
      off_type base = 0;
      if (out && !in) {
        base = this->pptr() - this->pbase();
      } else if (direction == std::ios_base::cur) {
        if (!in || out) return fail;
        base = this->gptr() - this->eback();
      } else {
        base = size_;
      }
      if (base > size_ - offset) return fail;
      position = base + offset;
    }
    if (in) this->setg(start_, start_ + position, start_ + size_);
    if (out) {
      this->setp(start_, start_ + size_);
      this->pbump(static_cast<int>(position));
    }
    return pos_type(position);
  }
  pos_type seekpos(pos_type position,
                   std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override {
    return seekoff(off_type(position), std::ios_base::beg, which);
  }

 private:
  Char* start_ = nullptr;
  std::streamsize size_ = 0;
  std::ios_base::openmode mode_;
};

using spanbuf = basic_spanbuf<char>;

// The input stream over one span buffer.
template <typename Char, typename Traits = std::char_traits<Char>>
class basic_ispanstream : public std::basic_istream<Char, Traits> {
 public:
  basic_ispanstream(const Char* start, std::streamsize size)
      : std::basic_istream<Char, Traits>(nullptr), buffer_(const_cast<Char*>(start), size, std::ios_base::in) {
    this->init(&buffer_);
  }

 private:
  basic_spanbuf<Char, Traits> buffer_;
};

using ispanstream = basic_ispanstream<char>;

}  // namespace common::type
