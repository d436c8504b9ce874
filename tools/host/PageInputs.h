// What the host program makes of its page arguments and of a page that
// cannot be decoded: folders stand for the page files in them, and a failed
// decode is named by the imaging library's code, its meaning and the reason
// the codec gave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The page files of the arguments in their order; a folder gives its
// entries (not those of its subfolders, nor hidden ones) sorted by name.
// A folder that cannot be listed, or holds no files, stays as it is and
// fails as a page.
std::vector<std::string> ExpandPageArguments(const std::vector<std::string>& arguments);

// The meaning of an imaging library result code.
std::string ImagingCodeMeaning(int32_t code);

// The reason printed for a page the imaging library did not decode.
std::string DecodeFailureReason(int32_t code, const std::string& codecMessage);

}  // namespace host
