// Splitting and replacing in byte texts, as the payload parsers use them.
#pragma once

#include <string>
#include <vector>

// Pieces between every occurrence of the delimiter; empty pieces are kept,
// including the one after a final delimiter; an empty text gives none.
std::vector<std::string> splitByChar(const std::string& text, char delimiter);

// Every occurrence of `pattern` from `start` on replaced. After a longer
// replacement the search goes on after it, else at the replacement itself
// (so "  " -> " " collapses whole runs). An empty pattern, or one equal to
// the replacement, changes nothing.
std::string replaceSubstrings(std::string text, const std::string& pattern,
                              const std::string& replacement, size_t start = 0);
