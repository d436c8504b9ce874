// Path texts of the common runtime: "/" is the only separator; joins fold
// mixed and doubled separators and keep a leading "//".
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Folds "\/", "/\", "\\" and "//" into one separator, turns the remaining
// "\" into "/", trims white space at both ends and keeps the leading "//" of
// a network path. A trailing "/" is kept.
std::string NormalizePathText(const std::string& text);
std::u16string NormalizePathText(const std::u16string& text);

// Writes the normalised folder, "/" unless it already ends with one, then
// the part unchanged; an empty folder writes the part alone.
void AppendPathPart(std::ostream& out, const std::string& folder, const std::string& part);
// The wide form appends to a text (the standard streams have no UTF-16 form).
void AppendPathPart(std::u16string& out, const std::u16string& folder, const std::u16string& part);

// The normalised form of what AppendPathPart writes.
std::string JoinPath(const std::string& folder, const std::string& part);
std::u16string JoinPath(const std::u16string& folder, const std::u16string& part);

// The normalised path without its last component, ending with "/"; a path
// that ends with "/" is returned normalised; a bare name gives "".
std::u16string ParentFolder(const std::u16string& path);
// The non-empty components of the normalised path.
std::vector<std::u16string> SplitPath(const std::u16string& path);
