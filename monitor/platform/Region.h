#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/LocalTime.h"

// The user's regional settings for numbers and dates, as the core shows them:
// the decimal and grouping marks, the date and time separators, and the short
// month names. Read from the system once (the user's locale on Windows, the
// LC_NUMERIC and LC_TIME categories on Linux); tests set their own. The
// defaults are the C locale's.
namespace platform {

struct Region {
    std::string Decimal = ".";
    std::string Group = ",";
    std::string DateSeparator = "/";
    std::string TimeSeparator = ":";
    std::array<std::string, 12> ShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The short date and the long time, as pictures (FormatDateTime).
    std::string ShortDate = "d MMM yyyy";
    std::string LongTime = "HH:mm:ss";
    std::string Am = "AM";
    std::string Pm = "PM";
};

// The user's settings: the system's, unless a test chose others.
const Region& UserRegion();
// Chooses the settings (a test); nothing restores the system's.
void SetUserRegion(std::optional<Region> region);
// What the system says now (platform/linux, platform/windows).
Region SystemRegion();

// A number with exactly decimals digits after the region's decimal mark,
// rounded half away from zero, its whole part grouped by thousands when
// grouped is true.
std::string FormatNumber(double value, int decimals, bool grouped, const Region& region);
// A number typed by the user: digits with the region's decimal mark, its
// grouping marks (where they belong or not) and a sign; nothing else.
std::optional<double> ParseNumber(std::string_view text, const Region& region);

// A date and a time of day written by a picture: d dd (the day), ddd dddd
// (its English name), M MM (the month), MMM MMMM (its short name), y yy
// (the year's last two digits), yyyy (the whole year), h hh (the hour of 12),
// H HH (of 24), m mm, s ss, t tt (the region's AM or PM, its first letter
// for t). Text in single quotes, and any other character, stands as it is;
// two single quotes are one.
std::string FormatDateTime(const Date& date, const TimeOfDay& time, std::string_view picture,
                           const Region& region);
// The general form: the short date, a space and the long time.
std::string GeneralDateTimeText(const LocalDateTime& when, const Region& region);

}  // namespace platform
