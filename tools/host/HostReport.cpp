#include "HostReport.h"

namespace host {

std::string IndentLines(const std::string& text, int spaces) {
  const std::string pad(static_cast<size_t>(spaces), ' ');
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}

void StreamedReport::WriteMembers(const nlohmann::json& members, bool leadingComma) {
  bool first = !leadingComma;
  for (const auto& [key, value] : members.items()) {
    std::fprintf(out_, "%s\n  %s: %s", first ? "" : ",", nlohmann::json(key).dump().c_str(),
                 IndentLines(value.dump(2), 2).c_str());
    first = false;
  }
}

void StreamedReport::Begin(const nlohmann::json& head) {
  if (begun_) return;
  begun_ = true;
  std::fputs("{", out_);
  WriteMembers(head, false);
  std::fprintf(out_, "%s\n  \"pages\": [", head.empty() ? "" : ",");
  std::fflush(out_);
}

void StreamedReport::AddPage(const nlohmann::json& page) {
  if (!begun_) Begin(nlohmann::json::object());
  std::fprintf(out_, "%s\n    %s", pages_ ? "," : "", IndentLines(page.dump(2), 4).c_str());
  ++pages_;
  std::fflush(out_);
}

void StreamedReport::End(const nlohmann::json& tail) {
  if (!begun_) Begin(nlohmann::json::object());
  std::fputs(pages_ ? "\n  ]" : "]", out_);
  WriteMembers(tail, true);
  std::fputs("\n}\n", out_);
  std::fflush(out_);
}

}  // namespace host
