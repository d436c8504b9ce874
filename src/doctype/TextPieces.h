// Splitting of description and payload texts into pieces.
#pragma once

#include <string>
#include <vector>

// Pieces between every occurrence of the delimiter text; empty pieces are
// kept and the piece after the last delimiter is always appended; an empty
// text gives none. An empty delimiter gives the text as one piece.
std::vector<std::string> splitByString(const std::string& text, const std::string& delimiter);
// The non-empty pieces between delimiter characters (runs collapse).
std::vector<std::string> splitString(const std::string& text, char delimiter);
