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

bool IsCLocale(const std::string& name) {
    return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// A picture (FormatDateTime) of the C library's strftime form. A field with
// no picture of its own (the time zone, the week) is left out.
std::string Picture(const std::string& form, locale_t locale, int depth = 0) {
    std::string picture;
    std::string literal;
    const auto flush = [&] {
        if (literal.empty()) return;
        bool letters = false;
        for (const char c : literal)
            letters |= (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'';
        if (letters) {
            picture += '\'';
            for (const char c : literal)
                picture += c == '\'' ? std::string("''") : std::string(1, c);
            picture += '\'';
        } else {
            picture += literal;
        }
        literal.clear();
    };
    const auto field = [&](const char* text) {
        flush();
        picture += text;
    };
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] != '%' || i + 1 >= form.size()) {
            literal += form[i];
            continue;
        }
        char spec = form[++i];
        // The flags and the alternative forms (%Ey, %Od, %-d) name the same field.
        while ((spec == 'E' || spec == 'O' || spec == '-' || spec == '_' || spec == '0' ||
                spec == '^' || spec == '#') &&
               i + 1 < form.size())
            spec = form[++i];
        switch (spec) {
            case 'd':
                field("dd");
                break;
            case 'e':
                field("d");
                break;
            case 'm':
                field("MM");
                break;
            case 'b':
            case 'h':
            case 'B':
                field("MMM");
                break;
            case 'a':
                field("ddd");
                break;
            case 'A':
                field("dddd");
                break;
            case 'y':
                field("yy");
                break;
            case 'Y':
            case 'G':
                field("yyyy");
                break;
            case 'H':
                field("HH");
                break;
            case 'k':
                field("H");
                break;
            case 'I':
                field("hh");
                break;
            case 'l':
                field("h");
                break;
            case 'M':
                field("mm");
                break;
            case 'S':
                field("ss");
                break;
            case 'p':
            case 'P':
                field("tt");
                break;
            case 'T':
                field("HH:mm:ss");
                break;
            case 'R':
                field("HH:mm");
                break;
            case 'D':
                field("MM/dd/yy");
                break;
            case 'F':
                field("yyyy-MM-dd");
                break;
            case 'r':
                if (depth == 0) {
                    flush();
                    picture += Picture(::nl_langinfo_l(T_FMT_AMPM, locale), locale, 1);
                }
                break;
            case 'n':
            case 't':
                literal += ' ';
                break;
            case '%':
                literal += '%';
                break;
            default:
                break;
        }
    }
    flush();
    // A zone left out leaves its space behind.
    while (!picture.empty() && picture.back() == ' ') picture.pop_back();
    return picture;
}

}  // namespace

Region SystemRegion() {
    Region region;
    // A C locale's marks, months and forms are the defaults, so its category
    // is not loaded at all (C.UTF-8 alone would cost the C library its list
    // of locale names and a file per category).
    const char* numericName = LocaleName("LC_NUMERIC");
    locale_t numeric = IsCLocale(numericName) ? nullptr
                                              : ::newlocale(LC_NUMERIC_MASK, numericName, nullptr);
    if (numeric) {
        Read(numeric, RADIXCHAR, region.Decimal);
        Read(numeric, THOUSEP, region.Group);
        ::freelocale(numeric);
    }
    const char* timeName = LocaleName("LC_TIME");
    locale_t time = IsCLocale(timeName) ? nullptr : ::newlocale(LC_TIME_MASK, timeName, nullptr);
    if (time) {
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
        const std::string date = Picture(::nl_langinfo_l(D_FMT, time), time);
        const std::string clock = Picture(::nl_langinfo_l(T_FMT, time), time);
        if (!date.empty()) region.ShortDate = date;
        if (!clock.empty()) region.LongTime = clock;
        Read(time, AM_STR, region.Am);
        Read(time, PM_STR, region.Pm);
        ::freelocale(time);
    }
    return region;
}

}  // namespace platform
