// What the text detector saw on a bank-card page, written for checking the
// card-number resolution by eye: the card-number result, the detector's
// answer and the page with the blocks drawn. The files go only below the
// private debug root (common::files::privateDebugRoot) when it already
// exists and is private, into the sub-folder the request
// names (relative, without ".."), and only when the module's debug image
// switch is on; the images show a card number.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dochelpers/bankcard/card_number_layout.h"
#include "results/result_container.h"

namespace docloc {

// The folder "<root>/<name>/cc" for a request's folder name; empty when the
// root is empty or not an existing folder, or the name is empty, absolute
// or holds a ".." part.
std::filesystem::path textDetectorDebugFolder(const std::filesystem::path& root, const std::string& name);

// Writes "etalon_.json", "textDetector.json" (only for a non-empty answer),
// "textWordsAll.jpg", "textWordsFiltered.jpg" and "textCCNumber.jpg" into
// textDetectorDebugFolder(root, name), new owner-only files. Missing
// sub-folders are made private (0700); a folder that resolves outside the
// root, a link or a folder that is not the user's alone is not written. Failures
// are logged, never thrown. True when the folder was made and the files
// were written.
bool saveTextDetectorDebug(const std::filesystem::path& root, const std::string& name,
                           const TResultContainerList* page, const CardNumberResult& number,
                           const std::vector<TextBlock>& all, const std::vector<TextBlock>& filtered,
                           const char* answer);

}  // namespace docloc
