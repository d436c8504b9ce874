// The user's short date format. Windows keeps it as a letter mask; here it is
// taken from the user's LC_TIME locale (D_FMT) and written as the same kind of
// mask (dd, d, MM, MMM, yy, yyyy and the separators between them).
#include <clocale>
#include <langinfo.h>
#include <locale.h>

#include "common/dates/DateUtils.h"

namespace dateutils {

std::string GetSystemShortDateFormat() {
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return {};
  std::string format = nl_langinfo_l(D_FMT, user);
  freelocale(user);

  std::string mask;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      mask += format[i];
      continue;
    }
    if (++i >= format.size()) return {};
    char conversion = format[i];
    if (conversion == 'E' || conversion == 'O') {  // locale modifiers
      if (++i >= format.size()) return {};
      conversion = format[i];
    }
    switch (conversion) {
      case 'd': mask += "dd"; break;
      case 'e': mask += "d"; break;
      case 'm': mask += "MM"; break;
      case 'b':
      case 'h': mask += "MMM"; break;
      case 'y': mask += "yy"; break;
      case 'Y': mask += "yyyy"; break;
      case 'D': mask += "MM/dd/yy"; break;
      case 'F': mask += "yyyy-MM-dd"; break;
      case '%': mask += '%'; break;
      default: return {};  // not a plain date layout
    }
  }
  return mask;
}

}  // namespace dateutils
