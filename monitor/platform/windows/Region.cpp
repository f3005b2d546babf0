/*
 * Fills a Region from the user's Windows locale settings, turning each ANSI text into UTF-8. A
 * setting that cannot be read leaves its field as Region starts it.
 */
#include "platform/Region.h"

#include <windows.h>

#include "platform/windows/Text.h"

namespace platform {
namespace {

bool Read(LCTYPE type, std::string& into) {
    char text[128];
    const int length = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, type, text, sizeof text);
    // The length counts the terminating null: 0 is a failure, 1 an empty setting, and both leave
    // into untouched. A decimal comma gives 2, of which one character is kept.
    if (length <= 1) return false;
    into = windows::FromAnsi(std::string(text, static_cast<std::size_t>(length - 1)));
    return true;
}

}  // namespace

Region SystemRegion() {
    Region region;
    Read(LOCALE_SDECIMAL, region.Decimal);
    Read(LOCALE_STHOUSAND, region.Group);
    Read(LOCALE_SDATE, region.DateSeparator);
    Read(LOCALE_STIME, region.TimeSeparator);
    for (int month = 0; month < 12; ++month)
        Read(static_cast<LCTYPE>(LOCALE_SABBREVMONTHNAME1 + month), region.ShortMonths[month]);
    // The pictures are written as FormatDateTime reads them.
    Read(LOCALE_SSHORTDATE, region.ShortDate);
    Read(LOCALE_STIMEFORMAT, region.LongTime);
    Read(LOCALE_S1159, region.Am);
    Read(LOCALE_S2359, region.Pm);
    return region;
}

}  // namespace platform
