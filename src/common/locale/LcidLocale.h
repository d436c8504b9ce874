// Locale names, code pages and C-runtime locales by Windows language
// identifier (LCID; 0 for no language).
#pragma once

#include <cstdint>
#include <string>

#include <locale.h>

// The C-runtime locale name of an LCID from "LanguageNames.json", or empty.
std::string GetLocaleNameForLcid(int32_t lcid);
// The ANSI code page of an LCID (0 gives 1252, Georgian 1259), or -1.
int32_t GetCodePageForLcid(int32_t lcid);

namespace common::locale {

// A character-type locale object for an LCID, used per call so that the
// process locale is never switched: the LCID's locale when the C runtime
// accepts its name, else the user's default. Where the user's default has no
// Unicode character classes (the plain C locale), C.UTF-8 stands in for it,
// as every Windows locale classifies the whole of Unicode. Never null; the
// objects live for the life of the process.
locale_t CtypeLocaleForLcid(int32_t lcid);
// The same for a locale name (empty: the user's default).
locale_t CtypeLocaleForName(const std::string& name);

}  // namespace common::locale
