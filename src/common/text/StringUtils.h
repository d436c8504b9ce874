// Text helpers shared across the libraries. Each group of helpers lives in
// its own source file (StringUtils<Group>.cpp).
#pragma once

#include <string>

class StringUtils {
 public:
  // Replaces every occurrence of `what` by `with`. After a replacement that
  // is not longer than `what`, the search resumes at the replacement itself,
  // so an occurrence that the replacement forms with the following text is
  // replaced too. An empty `what`, or `what` equal to `with`, returns the
  // text unchanged.
  static std::u16string ReplaceAll(std::u16string text, const std::u16string& what,
                                   const std::u16string& with);
};
