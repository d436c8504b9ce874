// Helpers of the result XML tests: an arena that owns generated records, a
// small generator of varied values, reading documents back (tinyxml2 for
// structure, xmllint from libxml2 as the independent judge of
// well-formedness) and navigation by element paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <tinyxml2.h>
#include <unistd.h>

#include "platform/wintypes.h"
#include "results/records/geometry_records.h"
#include "results/result_container.h"
#include "results/xml/xml_serializer.h"

namespace xml_test {

// Owns every block of the generated records; all blocks are zero-filled.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  template <class T>
  T* Make(size_t count = 1) {
    const size_t bytes = count * sizeof(T);
    void* block = ::operator new(bytes == 0 ? 1 : bytes);
    std::memset(block, 0, bytes == 0 ? 1 : bytes);
    blocks_.emplace_back(block);
    return static_cast<T*>(block);
  }
  char* Text(std::string_view text) {
    char* copy = Make<char>(text.size() + 1);
    std::memcpy(copy, text.data(), text.size());
    return copy;
  }

 private:
  struct Free {
    void operator()(void* block) const { ::operator delete(block); }
  };
  std::vector<std::unique_ptr<void, Free>> blocks_;
};

// Varied values of every width and sign, reproducibly from a seed.
class Gen {
 public:
  Gen(Arena& arena, uint32_t seed) : arena_(arena), rng_(seed) {}

  uint32_t U32() { return static_cast<uint32_t>(rng_()); }
  int32_t I32() { return static_cast<int32_t>(rng_()); }
  uint16_t U16() { return static_cast<uint16_t>(rng_()); }
  uint8_t U8() { return static_cast<uint8_t>(rng_()); }
  uint32_t Below(uint32_t limit) { return static_cast<uint32_t>(rng_() % limit); }
  // Quarter steps print exactly with "%.8g".
  float F32() { return static_cast<float>(static_cast<int32_t>(Below(4000)) - 2000) / 4.0f; }
  std::string Word() { return "w" + std::to_string(Below(100000)) + "-" + std::to_string(++counter_); }
  char* Text() { return arena_.Text(Word()); }
  template <size_t N>
  void Fixed(char (&target)[N]) {
    const std::string word = Word();
    std::memset(target, 0, N);
    std::memcpy(target, word.data(), std::min(word.size(), N - 1));
  }
  TRect Rect() { return TRect{I32(), I32(), I32(), I32()}; }
  POINT Point() { return POINT{I32(), I32()}; }
  uint8_t* Bytes(uint32_t length) {
    auto* bytes = arena_.Make<uint8_t>(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = U8();
    return bytes;
  }
  // A width x height image (8-bit with a grey palette, or 24-bit), rows
  // padded to 4 bytes, 300 dpi.
  TRawImageContainer Image(int32_t width, int32_t height, uint16_t bits) {
    TRawImageContainer image{reinterpret_cast<BITMAPINFO*>(arena_.Make<uint8_t>(1064)), nullptr};
    BITMAPINFOHEADER& h = image.bmi->bmiHeader;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biXPelsPerMeter = 11811;
    h.biYPelsPerMeter = 11811;
    h.biSizeImage = static_cast<uint32_t>(((width * bits + 31) / 32) * 4 * height);
    for (int i = 0; i < 256; ++i)
      image.bmi->bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    image.bits = Bytes(h.biSizeImage);
    return image;
  }
  TRawImageContainer SmallImage() { return Image(3 + static_cast<int32_t>(Below(6)), 2 + static_cast<int32_t>(Below(5)), Below(2) ? 8 : 24); }

  Arena& arena() { return arena_; }

 private:
  Arena& arena_;
  std::mt19937 rng_;
  uint32_t counter_ = 0;
};

inline TResultContainer Container(uint32_t type, const void* buffer, uint32_t length, uint32_t page = 0) {
  TResultContainer container{};
  container.result_type = type;
  container.buf_length = length;
  container.buffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
  container.page_idx = page;
  return container;
}

// The XML text of a container; empty when MakeXml refuses it.
inline std::string XmlOf(const XmlSerializerInternal& serializer, const TResultContainer& container) {
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  if (!serializer.MakeXml(&container, &buffer, &length, container.page_idx)) return {};
  std::string text(reinterpret_cast<const char*>(buffer), length);
  delete[] buffer;
  return text;
}

// A parsed document; `section` is its one section element (or null).
struct Parsed {
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* section = nullptr;
  bool ok = false;
};

inline std::unique_ptr<Parsed> Parse(const std::string& text) {
  auto parsed = std::make_unique<Parsed>();
  parsed->ok = parsed->doc.Parse(text.c_str(), text.size()) == tinyxml2::XML_SUCCESS;
  parsed->section = parsed->doc.RootElement();
  return parsed;
}

// The element at a path of child names ("a/b/c"), the first of each name;
// null when a step is missing.
inline const tinyxml2::XMLElement* At(const tinyxml2::XMLElement* element, const std::string& path) {
  size_t begin = 0;
  while (element != nullptr && begin <= path.size()) {
    const size_t end = path.find('/', begin);
    const std::string name = path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    element = element->FirstChildElement(name.c_str());
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return element;
}

// The text at a path; "<missing>" when there is no such element.
inline std::string TextAt(const tinyxml2::XMLElement* element, const std::string& path) {
  const tinyxml2::XMLElement* found = At(element, path);
  if (found == nullptr) return "<missing>";
  return found->GetText() != nullptr ? found->GetText() : "";
}

// The names of the child elements, in order.
inline std::vector<std::string> ChildNames(const tinyxml2::XMLElement* element) {
  std::vector<std::string> names;
  for (const auto* child = element ? element->FirstChildElement() : nullptr; child != nullptr;
       child = child->NextSiblingElement())
    names.emplace_back(child->Name());
  return names;
}

inline int CountChildren(const tinyxml2::XMLElement* element, const char* name) {
  int count = 0;
  for (const auto* child = element ? element->FirstChildElement(name) : nullptr; child != nullptr;
       child = child->NextSiblingElement(name))
    ++count;
  return count;
}

// A private folder removed with its content at the end of the scope.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/tavrin-xml-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a shell command; its exit status and what it printed (both streams).
struct CommandResult {
  int status = -1;
  std::string output;
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  size_t read;
  while ((read = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) result.output.append(chunk, read);
  result.status = ::pclose(pipe);
  return result;
}

inline bool WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

// Checks documents with libxml2's parser: every document must be
// well-formed. One xmllint run for all of them; its messages name the files.
inline CommandResult XmlLint(const std::vector<std::pair<std::string, std::string>>& namedDocuments) {
  TempFolder folder;
  std::string command = "xmllint --noout";
  for (const auto& [name, text] : namedDocuments) {
    const std::string path = folder.path() + "/" + name + ".xml";
    if (!WriteFile(path, text)) return CommandResult{-1, "cannot write " + path};
    command += " '" + path + "'";
  }
  return RunCommand(command);
}

// The text of the first node an XPath expression selects, read by xmllint.
inline CommandResult XPathText(const std::string& document, const std::string& expression) {
  TempFolder folder;
  const std::string path = folder.path() + "/doc.xml";
  if (!WriteFile(path, document)) return CommandResult{-1, "cannot write " + path};
  return RunCommand("xmllint --xpath 'string(" + expression + ")' '" + path + "'");
}

}  // namespace xml_test
