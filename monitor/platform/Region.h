#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The user's regional settings for numbers and dates, as the core shows them:
// the decimal and grouping marks, the date and time separators, and the short
// month names. Read from the system once (the user's locale on Windows, the
// LC_NUMERIC and LC_TIME categories on Linux); tests set their own.
namespace platform {

struct Region {
    std::string Decimal = ".";
    std::string Group = ",";
    std::string DateSeparator = "/";
    std::string TimeSeparator = ":";
    std::array<std::string, 12> ShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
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

}  // namespace platform
