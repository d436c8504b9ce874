// The host program's report, written as the pages are read: the JSON
// document's opening (library, mask) first, then each page's entry as soon
// as the page is done, then the members known only at the end. A long run
// holds no page's entry once it is printed.
#pragma once

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace host {

class StreamedReport {
 public:
  explicit StreamedReport(std::FILE* out) : out_(out) {}

  // Writes the opening with the members known before the first page and
  // opens the "pages" array.
  void Begin(const nlohmann::json& head);
  // Writes one entry of the "pages" array.
  void AddPage(const nlohmann::json& page);
  // Closes the "pages" array, writes the remaining members and closes the
  // document.
  void End(const nlohmann::json& tail);

  int PagesWritten() const { return pages_; }

 private:
  void WriteMembers(const nlohmann::json& members, bool leadingComma);

  std::FILE* out_;
  bool begun_ = false;
  int pages_ = 0;
};

// Text indented by `spaces` after every line break.
std::string IndentLines(const std::string& text, int spaces);

}  // namespace host
