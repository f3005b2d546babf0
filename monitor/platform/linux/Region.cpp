#include "platform/Region.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

namespace platform {
namespace {

// The locale a category names the way the C library reads the environment:
// LC_ALL, then the category's own variable, then LANG.
const char* LocaleName(const char* category) {
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "C";
}

void Read(locale_t locale, nl_item item, std::string& into) {
    const char* text = ::nl_langinfo_l(item, locale);
    if (text && *text) into = text;
}

}  // namespace

Region SystemRegion() {
    Region region;
    if (locale_t numeric = ::newlocale(LC_NUMERIC_MASK, LocaleName("LC_NUMERIC"), nullptr)) {
        Read(numeric, RADIXCHAR, region.Decimal);
        Read(numeric, THOUSEP, region.Group);
        ::freelocale(numeric);
    }
    if (locale_t time = ::newlocale(LC_TIME_MASK, LocaleName("LC_TIME"), nullptr)) {
        for (int month = 0; month < 12; ++month)
            Read(time, static_cast<nl_item>(ABMON_1 + month), region.ShortMonths[month]);
        // The separators are the first mark between the fields of the
        // locale's date and time forms ("%d.%m.%Y", "%H.%M.%S").
        const auto separator = [](const char* form, std::string& into) {
            if (!form) return;
            const std::string text(form);
            const std::size_t first = text.find('%');
            if (first == std::string::npos || first + 2 >= text.size()) return;
            const std::size_t next = text.find('%', first + 2);
            if (next != std::string::npos && next > first + 2)
                into = text.substr(first + 2, next - first - 2);
        };
        separator(::nl_langinfo_l(D_FMT, time), region.DateSeparator);
        separator(::nl_langinfo_l(T_FMT, time), region.TimeSeparator);
        ::freelocale(time);
    }
    return region;
}

}  // namespace platform
