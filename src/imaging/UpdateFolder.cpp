#include "imaging/UpdateFolder.h"

#include <cwctype>

#include "common/files/FilesystemUtils.h"
#include "common/system/Environment.h"
#include "common/text/StringUtils.h"

namespace imaging {
namespace {

// Replaces until the text no longer changes.
std::u16string ReplaceAllRepeated(std::u16string text, const std::u16string& what, const std::u16string& with) {
  for (;;) {
    std::u16string next = StringUtils::ReplaceAll(text, what, with);
    if (next == text) return text;
    text = std::move(next);
  }
}

bool IsSpace(char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

std::u16string TrimWhitespace(std::u16string text) {
  while (!text.empty() && IsSpace(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && IsSpace(text[start])) ++start;
  return text.substr(start);
}

}  // namespace

std::u16string NormalizePathSeparators(const std::u16string& path) {
  std::u16string text = ReplaceAllRepeated(path, u"\\/", u"/");
  text = ReplaceAllRepeated(text, u"/\\", u"/");
  text = ReplaceAllRepeated(text, u"\\\\", u"\\");
  text = ReplaceAllRepeated(text, u"//", u"/");
  text = StringUtils::ReplaceAll(text, u"\\", u"/");
  text = TrimWhitespace(text);
  if (path.size() > 2 && path[0] == path[1] && (path[0] == u'/' || path[0] == u'\\') && !text.empty()) {
    text.insert(text.begin(), text.front());
  }
  return text;
}

std::u16string AppendUpdatesFolderWide(const std::u16string& folder) {
  // No update folder is derived from an unset one: "updates/bin" alone would
  // name a folder below the working folder.
  if (folder.empty()) return {};
  std::u16string text = NormalizePathSeparators(folder);
  if (text.empty() || text.back() != u'/') text += u'/';
  text += u"updates\\bin";
  return NormalizePathSeparators(text);
}

bool AddUpdateFolderToPath(const std::u16string& appDataFolder) {
  const std::u16string folder = AppendUpdatesFolderWide(appDataFolder);
  if (folder.empty() || !FilesystemUtils::DirExists(folder)) return false;
  return AppendToEnvironmentPath("PATH", folder);
}

}  // namespace imaging
