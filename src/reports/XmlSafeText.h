// Text made fit for an XML 1.0 document. Field values reach the reports as
// pages, chips and barcodes carried them: control characters, escape
// sequences and broken UTF-8 included. The XML writer escapes markup but
// passes every other byte through, and a single control character or
// invalid sequence makes the whole report unreadable to an XML parser.
#pragma once

#include <string>
#include <string_view>

namespace reports {

// The text with every invalid UTF-8 sequence and every character XML 1.0
// does not allow (controls other than tab, line feed and carriage return,
// U+FFFE, U+FFFF) replaced by U+FFFD; a text that needs neither comes back
// unchanged.
std::string xmlSafeText(std::string_view text);

}  // namespace reports
