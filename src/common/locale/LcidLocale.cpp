// LCID to locale name, code page and locale object.
#include "common/locale/LcidLocale.h"

#include <langinfo.h>

#include <map>
#include <mutex>
#include <unordered_map>

#include "common/resources/LookupTables.h"

namespace {

// LCID to ANSI code page. 1259 is not a Windows code page: it names the
// Georgian character table of the code-page tables.
const std::unordered_map<int32_t, int32_t>& LcidCodePageTable() {
  static const std::unordered_map<int32_t, int32_t> table = [] {
    std::unordered_map<int32_t, int32_t> t;
    auto add = [&t](int32_t codePage, std::initializer_list<int32_t> lcids) {
      for (int32_t lcid : lcids) t[lcid] = codePage;
    };
    add(1250, {0x0405, 0x040E, 0x0415, 0x0418, 0x041A, 0x041B, 0x041C, 0x0424, 0x081A});
    add(1251, {0x0402, 0x0419, 0x0422, 0x0423, 0x0428, 0x042F, 0x043F, 0x0440, 0x0444, 0x0450,
               0x082C, 0x0843, 0x0C1A});
    add(1252, {0x0000, 0x0403, 0x0406, 0x0407, 0x0409, 0x040A, 0x040B, 0x040C, 0x040F, 0x0410,
               0x0413, 0x0414, 0x0416, 0x041D, 0x0421, 0x042D, 0x0436, 0x0438, 0x043E, 0x0441,
               0x0456, 0x0807, 0x0809, 0x080A, 0x080C, 0x0810, 0x0813, 0x0814, 0x0816, 0x081D,
               0x083E, 0x0C07, 0x0C09, 0x0C0A, 0x0C0C, 0x1007, 0x1009, 0x100A, 0x100C, 0x1407,
               0x1409, 0x140A, 0x140C, 0x1809, 0x180A, 0x180C, 0x1C09, 0x1C0A, 0x2009, 0x200A,
               0x2409, 0x240A, 0x2809, 0x280A, 0x2C09, 0x2C0A, 0x3009, 0x300A, 0x3409, 0x340A,
               0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A});
    add(1253, {0x0408});
    add(1254, {0x041F, 0x042C, 0x0443});
    add(1255, {0x040D});
    add(1256, {0x0401, 0x0420, 0x0429, 0x0801, 0x0C01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001,
               0x2401, 0x2801, 0x2C01, 0x3001, 0x3401, 0x3801, 0x3C01, 0x4001});
    add(1257, {0x0425, 0x0426, 0x0427});
    add(1258, {0x042A});
    add(1259, {0x0437});
    return t;
  }();
  return table;
}

bool HasUnicodeClasses(locale_t loc) {
  std::string codeset = nl_langinfo_l(CODESET, loc);
  return codeset == "UTF-8";
}

}  // namespace

std::string GetLocaleNameForLcid(int32_t lcid) {
  const auto& names = GetLanguageNamesMap();
  auto it = names.find(lcid);
  return it == names.end() ? std::string() : it->second;
}

int32_t GetCodePageForLcid(int32_t lcid) {
  const auto& table = LcidCodePageTable();
  auto it = table.find(lcid);
  return it == table.end() ? -1 : it->second;
}

namespace common::locale {

locale_t CtypeLocaleForName(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, locale_t> cache;
  static locale_t userDefault = [] {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc != static_cast<locale_t>(0) && HasUnicodeClasses(loc)) return loc;
    if (loc != static_cast<locale_t>(0)) freelocale(loc);
    loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc != static_cast<locale_t>(0) ? loc : LC_GLOBAL_LOCALE;
  }();
  if (name.empty()) return userDefault;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(name);
  if (it == cache.end()) {
    locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    it = cache.emplace(name, loc != static_cast<locale_t>(0) ? loc : userDefault).first;
  }
  return it->second;
}

locale_t CtypeLocaleForLcid(int32_t lcid) { return CtypeLocaleForName(GetLocaleNameForLcid(lcid)); }

}  // namespace common::locale
