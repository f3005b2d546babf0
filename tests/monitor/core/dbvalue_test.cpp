// core-test: portable
// The database's values: what each kind turns into when a reader asks for a
// number, a text or a truth value.
#include "platform/DbValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// One value with what the readers must make of it. Where a number is refused, its flag is false
// and the number itself is 0.
struct Conversion {
    const char* name;
    DbValue value;
    std::int64_t integer;
    bool integerOk;
    double real;
    bool realOk;
    std::string text;
    bool truth;
};

// 9007199254740993 is 2^53 + 1, which a double cannot hold: the real ends in 992 while the integer
// and the text stay exact. A real is rounded to an integer, so 2.5 gives 3, but a text must be
// written as an integer itself: "12.5" and "1e3" are refused there and accepted as reals. Of the
// texts, the empty one, "0" and "false" are untrue.
const Conversion kConversions[] = {
    {"Null", DbValue(), 0, false, 0, false, "", false},
    {"Integer", DbValue(42), 42, true, 42, true, "42", true},
    {"NegativeInteger", DbValue(-7LL), -7, true, -7, true, "-7", true},
    {"Zero", DbValue(0), 0, true, 0, true, "0", false},
    {"BigInteger", DbValue(9007199254740993LL), 9007199254740993LL, true, 9007199254740992.0,
     true, "9007199254740993", true},
    {"RealRoundsHalfAwayFromZero", DbValue(2.5), 3, true, 2.5, true, "2.5", true},
    {"NegativeRealRoundsHalfAwayFromZero", DbValue(-2.5), -3, true, -2.5, true, "-2.5", true},
    {"RealRoundsToNearest", DbValue(3.7), 4, true, 3.7, true, "3.7", true},
    {"RealShortestText", DbValue(0.1), 0, true, 0.1, true, "0.1", true},
    {"RealWithExponent", DbValue(100000.0), 100000, true, 100000, true, "1e+05", true},
    {"SmallRealWithExponent", DbValue(0.0001), 0, true, 0.0001, true, "1e-04", true},
    {"RealFixedWhenShorter", DbValue(1234567.125), 1234567, true, 1234567.125, true,
     "1234567.125", true},
    {"NegativeZeroReal", DbValue(-0.0), 0, true, 0, true, "0", false},
    {"RealTooLargeForInteger", DbValue(1e30), 0, false, 1e30, true, "1e+30", true},
    {"TextInteger", DbValue(" 12 "), 12, true, 12, true, " 12 ", true},
    {"TextWithSign", DbValue("+5"), 5, true, 5, true, "+5", true},
    {"TextReal", DbValue("12.5"), 0, false, 12.5, true, "12.5", true},
    {"TextExponent", DbValue("1e3"), 0, false, 1000, true, "1e3", true},
    {"TextHex", DbValue("0x10"), 0, false, 0, false, "0x10", true},
    {"TextWord", DbValue("abc"), 0, false, 0, false, "abc", true},
    {"EmptyText", DbValue(""), 0, false, 0, false, "", false},
    {"TextZero", DbValue("0"), 0, true, 0, true, "0", false},
    {"TextFalse", DbValue("false"), 0, false, 0, false, "false", false},
    {"Utf8Text", DbValue("M\xC3\xA4rz"), 0, false, 0, false, "M\xC3\xA4rz", true},
    {"Blob", DbValue::Blob(std::string("a\0b", 3)), 0, false, 0, false, std::string("a\0b", 3),
     true},
    {"True", DbValue(true), 1, true, 1, true, "1", true},
};

class DbValueConversion : public ::testing::TestWithParam<Conversion> {};

TEST_P(DbValueConversion, GivesWhatTheReadersExpect) {
    const Conversion& c = GetParam();
    // The flag starts as the opposite of what is expected, so a conversion that forgets to set it
    // fails the test.
    bool ok = !c.integerOk;
    EXPECT_EQ(c.value.ToInt64(&ok), c.integer);
    EXPECT_EQ(ok, c.integerOk);
    ok = !c.realOk;
    EXPECT_DOUBLE_EQ(c.value.ToDouble(&ok), c.real);
    EXPECT_EQ(ok, c.realOk);
    EXPECT_EQ(c.value.ToText(), c.text);
    EXPECT_EQ(c.value.ToBool(), c.truth);
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, DbValueConversion, ::testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DbValue, ToIntRefusesWhatAnIntCannotHold) {
    bool ok = true;
    EXPECT_EQ(DbValue(5000000000LL).ToInt(&ok), 0);
    EXPECT_FALSE(ok);
    // The smallest int still fits. It is written as a subtraction because 2147483648 is not an int
    // literal, and the minus sign is applied only afterwards.
    EXPECT_EQ(DbValue(-2147483648LL).ToInt(&ok), -2147483647 - 1);
    EXPECT_TRUE(ok);
}

TEST(DbValue, EqualityNeedsTheSameKindAndValue) {
    // The C++ type does not matter, only the kind it is stored as: int and long long both become
    // integers, whereas 1.0 is a real and unequal to 1. Text and blob differ even with the same
    // bytes.
    EXPECT_EQ(DbValue(1), DbValue(1LL));
    EXPECT_NE(DbValue(1), DbValue(1.0));
    EXPECT_NE(DbValue("1"), DbValue(1));
    EXPECT_NE(DbValue("ab"), DbValue::Blob("ab"));
    EXPECT_EQ(DbValue(), DbValue(nullptr));
    EXPECT_TRUE(DbValue().IsNull());
    EXPECT_FALSE(DbValue("").IsNull());
}

}  // namespace
