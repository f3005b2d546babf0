/*
 * Keeps the user's regional settings, writes numbers and dates by them, and reads typed numbers
 * back. The settings come from the system at first use and then stay in one shared value, which
 * has no lock. The formatting and parsing functions work on the Region they are given and do not
 * touch that value. Numbers pass in both directions through plain digits with a point, so the C
 * library's locale has no say.
 */
#include "platform/Region.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform {
namespace {

std::optional<Region>& Chosen() {
    static std::optional<Region> region;
    return region;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // An empty mark matches nothing; otherwise ParseNumber would match an empty Group without
    // moving on and loop for ever.
    return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

const Region& UserRegion() {
    std::optional<Region>& chosen = Chosen();
    if (!chosen) chosen = SystemRegion();
    return *chosen;
}

// An empty optional clears the kept value, and the next UserRegion call reads the system again.
// References from UserRegion must not be held across this call.
void SetUserRegion(std::optional<Region> region) { Chosen() = std::move(region); }

std::string FormatNumber(double value, int decimals, bool grouped, const Region& region) {
    if (!std::isfinite(value)) value = 0;
    decimals = std::max(0, std::min(decimals, 15));
    // The digits of the value itself, rounded to the nearest, as printf
    // rounds the exact binary value (2.05 is 2.04999..., so "2.0"). Only a value
    // that lies exactly halfway (2.25 to one decimal) is rounded away from
    // zero rather than to even; such a value has at most decimals + 1
    // decimals, so it is exact when scaled by their power of ten.
    double magnitude = std::fabs(value);
    const double finer = std::pow(10.0, decimals + 1);
    const double scaled = magnitude * finer;
    // Below 2^53 whole numbers are exact, and an fma result of 0 proves that the scaling lost
    // nothing. 2.25 to one decimal scales to 225, ends in 5 and becomes 230 / 100, so 2.3 is
    // written; for 2.05 the fma finds a remainder and the value stays.
    if (scaled < 9007199254740992.0 && std::fma(magnitude, finer, -scaled) == 0 &&
        scaled == std::floor(scaled) && std::fmod(scaled, 10.0) == 5)
        magnitude = (scaled + 5) / finer;
    // The C library's numeric marks play no part: the digits come with ".".
    char digits[400];
    // The largest double has 309 digits before the point, so with 15 decimals it still fits.
    const std::to_chars_result made = std::to_chars(digits, digits + sizeof digits, magnitude,
                                                    std::chars_format::fixed, decimals);
    const std::string_view text(digits, made.ec == std::errc() ? made.ptr - digits : 0);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string out;
    // Judged by the rounded digits, so that -0.04 to one decimal is 0.0 and not -0.0.
    const bool negative =
        value < 0 && text.find_first_not_of("0.") != std::string_view::npos;
    if (negative) out += '-';
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A mark goes where the digits left are a multiple of three: in 1234567 before the 2 and
        // the 5.
        if (grouped && i > 0 && (whole.size() - i) % 3 == 0) out += region.Group;
        out += whole[i];
    }
    if (point != std::string_view::npos) {
        out += region.Decimal;
        out += text.substr(point + 1);
    }
    return out;
}

std::optional<double> ParseNumber(std::string_view text, const Region& region) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // The number rewritten for from_chars: with the default marks, 1,234.5 becomes 1234.5.
    std::string plain;
    bool point = false;
    bool digits = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) plain += text[i++];
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (rest[0] >= '0' && rest[0] <= '9') {
            plain += rest[0];
            digits = true;
            ++i;
        } else if (!point && StartsWith(rest, region.Decimal)) {
            plain += '.';
            point = true;
            i += region.Decimal.size();
        } else if (!point && digits && StartsWith(rest, region.Group)) {
            // Grouping marks are dropped only after a digit and before the decimal mark; their
            // spacing is not checked, so 1,2,3 is 123.
            i += region.Group.size();
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    double value = 0;
    // from_chars takes no leading plus. plain is not empty here, since a digit was seen.
    const char* begin = plain.data() + (plain[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    return value;
}

namespace {

void Digits(std::string& out, int value, std::size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    out += text;
}

constexpr const char* kDayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                     "Friday", "Saturday", "Sunday"};

}  // namespace

// Takes the picture one run of equal characters at a time, the run's length choosing the form. The
// date must be valid when a name is asked for, since the names are indexed by DayOfWeek and Month
// less one.
std::string FormatDateTime(const Date& date, const TimeOfDay& time, std::string_view picture,
                           const Region& region) {
    std::string out;
    std::size_t i = 0;
    while (i < picture.size()) {
        const char c = picture[i];
        if (c == '\'') {
            // Quoted text, up to the closing quote; two quotes are one.
            ++i;
            if (i < picture.size() && picture[i] == '\'') {
                out += '\'';
                ++i;
                continue;
            }
            // 'o''clock' gives o'clock; text whose closing quote is missing runs to the picture's
            // end.
            while (i < picture.size()) {
                if (picture[i] == '\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                        out += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += picture[i++];
            }
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) ++run;
        const std::size_t width = std::min<std::size_t>(run, 2);
        // Hours 0 and 12 are both written 12, and 13 is 1.
        const int hour12 = time.Hour % 12 == 0 ? 12 : time.Hour % 12;
        switch (c) {
            case 'd':
                if (run >= 3) {
                    const std::string_view name = kDayNames[date.DayOfWeek() - 1];
                    out += run == 3 ? name.substr(0, 3) : name;
                } else {
                    Digits(out, date.Day(), width);
                }
                break;
            case 'M':
                if (run >= 3)
                    out += region.ShortMonths[static_cast<std::size_t>(date.Month() - 1)];
                else
                    Digits(out, date.Month(), width);
                break;
            case 'y':
                if (run >= 3)
                    Digits(out, date.Year(), 4);
                else
                    Digits(out, date.Year() % 100, width);
                break;
            case 'h':
                Digits(out, hour12, width);
                break;
            case 'H':
                Digits(out, time.Hour, width);
                break;
            case 'm':
                Digits(out, time.Minute, width);
                break;
            case 's':
                Digits(out, time.Second, width);
                break;
            case 't': {
                const std::string& marker = time.Hour < 12 ? region.Am : region.Pm;
                out += run == 1 ? marker.substr(0, marker.empty() ? 0 : 1) : marker;
                break;
            }
            default:
                // Date and time marks in a picture come out as written; DateSeparator and
                // TimeSeparator are not consulted.
                out.append(run, c);
                break;
        }
        i += run;
    }
    return out;
}

// With the default settings this reads like 5 Mar 2024 14:07:09.
std::string GeneralDateTimeText(const LocalDateTime& when, const Region& region) {
    return FormatDateTime(when.GetDate(), when.Time(), region.ShortDate, region) + ' ' +
           FormatDateTime(when.GetDate(), when.Time(), region.LongTime, region);
}

}  // namespace platform
