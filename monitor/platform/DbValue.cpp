/*
 * Converts a single database value between its kinds. Each conversion switches on kind_ and reads
 * only the member that belongs to that kind, with text and bytes sharing text_. Text becomes a
 * number through two strict parsers, and a conversion that fails returns zero and reports it
 * through the optional ok flag.
 */
#include "platform/DbValue.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

std::string_view Trimmed(std::string_view text) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

bool ParseInteger(std::string_view text, std::int64_t& value) {
    text = Trimmed(text);
    // from_chars accepts no leading plus, so one is removed: " +42 " gives 42, and "+" alone is
    // left empty and refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both checks are needed: "12a" parses without error but stops at the "a", and
    // 9223372036854775808 is out of range. After "12a" value already holds 12, so callers must go
    // by the result.
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseReal(std::string_view text, double& value) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::general);
    // from_chars also reads "inf" and "nan"; the finite check refuses them.
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

void Tell(bool* ok, bool value) {
    if (ok) *ok = value;
}

}  // namespace

// A named function, because constructing from a std::string gives Text.
DbValue DbValue::Blob(std::string bytes) {
    DbValue value;
    value.kind_ = Kind::Blob;
    value.text_ = std::move(bytes);
    return value;
}

std::int64_t DbValue::ToInt64(bool* ok) const {
    switch (kind_) {
        case Kind::Integer:
            Tell(ok, true);
            return integer_;
        case Kind::Real: {
            // The bound is 2 to the 63rd, the first double too large for the result; llround has
            // no defined result beyond the range. The flag tells whether the number fits, not
            // whether it was whole: 2.5 gives 3 with ok true, while the text "2.5" gives 0 with ok
            // false.
            const bool fits = std::isfinite(real_) && std::fabs(real_) < 9.2233720368547758e18;
            Tell(ok, fits);
            return fits ? static_cast<std::int64_t>(std::llround(real_)) : 0;
        }
        case Kind::Text: {
            std::int64_t value = 0;
            const bool parsed = ParseInteger(text_, value);
            Tell(ok, parsed);
            return parsed ? value : 0;
        }
        default:
            Tell(ok, false);
            return 0;
    }
}

int DbValue::ToInt(bool* ok) const {
    bool fine = false;
    const std::int64_t value = ToInt64(&fine);
    // A number outside int is refused, not cut down: 3000000000 gives 0 and ok false.
    fine = fine && value >= std::numeric_limits<int>::min() &&
           value <= std::numeric_limits<int>::max();
    Tell(ok, fine);
    return fine ? static_cast<int>(value) : 0;
}

double DbValue::ToDouble(bool* ok) const {
    switch (kind_) {
        case Kind::Integer:
            Tell(ok, true);
            // Above 2 to the 53rd this can round, as 9007199254740993 becomes 9007199254740992,
            // and ok is still true.
            return static_cast<double>(integer_);
        case Kind::Real:
            Tell(ok, true);
            return real_;
        case Kind::Text: {
            double value = 0;
            const bool parsed = ParseReal(text_, value);
            Tell(ok, parsed);
            return parsed ? value : 0.0;
        }
        default:
            Tell(ok, false);
            return 0;
    }
}

std::string DbValue::ToText() const {
    switch (kind_) {
        case Kind::Integer:
            return std::to_string(integer_);
        case Kind::Real:
            return ShortestText(real_);
        case Kind::Text:
        case Kind::Blob:
            return text_;
        default:
            return {};
    }
}

bool DbValue::ToBool() const {
    switch (kind_) {
        case Kind::Integer:
            return integer_ != 0;
        case Kind::Real:
            return real_ != 0;
        case Kind::Text:
        case Kind::Blob:
            // The comparison is exact, so "0.0" and "False" count as true.
            return !text_.empty() && text_ != "0" && text_ != "false";
        default:
            return false;
    }
}

bool DbValue::operator==(const DbValue& other) const {
    // Kinds are not converted first: the integer 1 differs from the real 1.0, and text from equal
    // bytes. Two nulls are equal, unlike in SQL.
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::Integer:
            return integer_ == other.integer_;
        case Kind::Real:
            return real_ == other.real_;
        case Kind::Text:
        case Kind::Blob:
            return text_ == other.text_;
        default:
            return true;
    }
}

std::string ShortestText(double value) {
    // Negative zero also compares equal to 0 and would otherwise come out as "-0".
    if (value == 0) return "0";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(buffer, result.ptr);
}
