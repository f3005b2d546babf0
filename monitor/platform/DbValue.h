#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One value read from the database or passed to it as a parameter: null, a
// whole number, a floating-point number, text (UTF-8) or bytes. The
// conversions are the ones the monitor's readers rely on: a real number
// becomes a whole one rounded half away from zero, text becomes a number only
// when all of it (less surrounding white space) is one, and a real number
// becomes the shortest text that reads back as the same number.
class DbValue {
  public:
    enum class Kind { Null, Integer, Real, Text, Blob };

    DbValue() = default;
    DbValue(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
    DbValue(bool value) : kind_(Kind::Integer), integer_(value ? 1 : 0) {}  // NOLINT
    DbValue(int value) : kind_(Kind::Integer), integer_(value) {}           // NOLINT
    DbValue(unsigned value) : kind_(Kind::Integer), integer_(value) {}      // NOLINT
    DbValue(long value) : kind_(Kind::Integer), integer_(value) {}          // NOLINT
    DbValue(long long value) : kind_(Kind::Integer), integer_(value) {}     // NOLINT
    DbValue(unsigned long value)                                            // NOLINT
        : kind_(Kind::Integer), integer_(static_cast<std::int64_t>(value)) {}
    DbValue(unsigned long long value)  // NOLINT(google-explicit-constructor)
        : kind_(Kind::Integer), integer_(static_cast<std::int64_t>(value)) {}
    DbValue(double value) : kind_(Kind::Real), real_(value) {}  // NOLINT
    DbValue(const char* text) : kind_(Kind::Text), text_(text) {}  // NOLINT
    DbValue(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}  // NOLINT
    DbValue(std::string_view text) : kind_(Kind::Text), text_(text) {}  // NOLINT
    static DbValue Blob(std::string bytes);

    Kind GetKind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }

    // The value as a whole number; ok (when given) says whether it was one.
    // Null and text that is no number give 0.
    std::int64_t ToInt64(bool* ok = nullptr) const;
    int ToInt(bool* ok = nullptr) const;
    double ToDouble(bool* ok = nullptr) const;
    // Null gives the empty text; bytes are returned as they are.
    std::string ToText() const;
    // Zero, null, the empty text, "0" and "false" are false.
    bool ToBool() const;

    // The text or the bytes themselves (empty for the other kinds).
    const std::string& Bytes() const { return text_; }
    std::int64_t Integer() const { return integer_; }
    double Real() const { return real_; }

    // Same kind and same value.
    bool operator==(const DbValue& other) const;

  private:
    Kind kind_ = Kind::Null;
    std::int64_t integer_ = 0;
    double real_ = 0;
    std::string text_;
};

// A real number as its shortest text ("0.1", "1e+05", "1234567.125").
std::string ShortestText(double value);
