// core-test: portable
// Numbers as the user reads and types them: the marks of the user's region,
// and what the system says they are.
#include "platform/Region.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

using platform::Region;

// Sets only the two number marks; all else keeps the defaults of Region.
Region Marks(const char* decimal, const char* group) {
    Region region;
    region.Decimal = decimal;
    region.Group = group;
    return region;
}

const Region kEnglish = Marks(".", ",");
const Region kGerman = Marks(",", ".");
// The narrow space here and the apostrophe below take three bytes each in UTF-8, so a group mark
// has to be handled as a string and not as one char.
const Region kFrench = Marks(",", "\u202f");
const Region kSwiss = Marks(".", "\u2019");

// The name becomes part of the test's name, so it must be unique in its table and made of letters
// and digits.
struct FormatCase {
    const char* name;
    double value;
    int decimals;
    bool grouped;
    Region region;
    const char* text;
};

// 2.25 and 0.125 are exact in binary and therefore true halves, which go away from zero: 2.3 and
// 0.13, where rounding to even would give 2.2 and 0.12. 2.345 is stored a little above the half
// and goes up as the nearest. A value that rounds to zero loses its minus sign.
const FormatCase kFormats[] = {
    {"GermanOneDecimal", 36.6, 1, false, kGerman, "36,6"},
    {"EnglishGrouped", 5119999, 0, true, kEnglish, "5,119,999"},
    {"GermanGrouped", 1500, 0, true, kGerman, "1.500"},
    {"FrenchNarrowSpace", 1500, 0, true, kFrench, "1\u202f500"},
    {"SwissApostrophe", 5119999, 0, true, kSwiss, "5\u2019119\u2019999"},
    {"Ungrouped", 1234567.891, 2, false, kEnglish, "1234567.89"},
    {"HalfAwayFromZero", 2.345, 2, false, kEnglish, "2.35"},
    // 2.05 and 0.15 are stored a little below: the nearest is downwards.
    {"NearestOfTheStoredValue", 2.05, 1, false, kEnglish, "2.0"},
    {"NearestOfTheStoredValueBelowOne", 0.15, 1, false, kEnglish, "0.1"},
    {"ExactHalfAwayFromZero", 2.25, 1, false, kEnglish, "2.3"},
    {"ExactHalfOfHundredths", 0.125, 2, false, kEnglish, "0.13"},
    {"NegativeExactHalf", -0.125, 2, false, kEnglish, "-0.13"},
    {"NegativeGrouped", -1234.5, 1, true, kGerman, "-1.234,5"},
    {"NegativeRoundsToZero", -0.004, 2, false, kEnglish, "0.00"},
    {"ThreeDigitsNoGroup", 999, 0, true, kEnglish, "999"},
    {"NotANumberIsZero", std::numeric_limits<double>::quiet_NaN(), 1, false, kEnglish, "0.0"},
};

class RegionFormat : public ::testing::TestWithParam<FormatCase> {};
TEST_P(RegionFormat, UsesTheRegionsMarks) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(platform::FormatNumber(c.value, c.decimals, c.grouped, c.region), c.text);
}
INSTANTIATE_TEST_SUITE_P(Numbers, RegionFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// When valid is false the value is not compared, and the table holds 0 there.
struct ParseCase {
    const char* name;
    const char* text;
    Region region;
    bool valid;
    double value;
};

// The point is the German group mark and the size of groups is not checked, so "15.5" reads as
// 155. A group mark is still refused before the first digit and after the decimal mark.
const ParseCase kParses[] = {
    {"GermanDecimal", "15,5", kGerman, true, 15.5},
    {"GermanGroups", "1.234.567,4", kGerman, true, 1234567.4},
    {"EnglishGroups", "5,119,999", kEnglish, true, 5119999},
    {"FrenchNarrowSpace", "1\u202f500", kFrench, true, 1500},
    {"PointIsNoGermanDecimal", "15.5", kGerman, true, 155},
    {"Negative", "-3.25", kEnglish, true, -3.25},
    {"Spaces", " 42 ", kEnglish, true, 42},
    {"TwoDecimalMarks", "1.2.3", kEnglish, false, 0},
    {"GroupAfterDecimal", "1.2,3", kEnglish, false, 0},
    {"Word", "abc", kEnglish, false, 0},
    {"Empty", "", kEnglish, false, 0},
    {"SignAlone", "-", kEnglish, false, 0},
    {"LeadingGroup", ",5", kEnglish, false, 0},
};

// A program that takes the user's locale for the C library (its messages)
// still writes its numbers in the region's marks alone.
TEST(RegionFormat, TheCLibrarysNumericMarksPlayNoPart) {
    // A null name only asks for the current locale. The answer is copied at once because a later
    // setlocale call may overwrite the text it points to.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before ? before : "C";
    bool commaLocale = false;
    // Systems name the same locale differently, so the first name accepted is used. A refused name
    // changes nothing, which is why the skip below has nothing to restore.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "German"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            commaLocale = true;
            break;
        }
    }
    if (!commaLocale) GTEST_SKIP() << "no locale with a decimal comma here";
    // A comma locale is in force and the English text must still have its point. 1234.25 is an
    // exact half and goes up to 1,234.3; 2.05 is stored slightly low and gives 2,0.
    EXPECT_EQ(platform::FormatNumber(1234.25, 1, true, kEnglish), "1,234.3");
    EXPECT_EQ(platform::FormatNumber(2.05, 1, false, kGerman), "2,0");
    // The locale is shared by the whole process, so later tests would run with the comma if it
    // stayed.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

class RegionParse : public ::testing::TestWithParam<ParseCase> {};
TEST_P(RegionParse, TakesOnlyNumbersInTheRegionsMarks) {
    const ParseCase& c = GetParam();
    const std::optional<double> value = platform::ParseNumber(c.text, c.region);
    // Stops here on a mismatch, so the value is read only when there should be one.
    ASSERT_EQ(value.has_value(), c.valid);
    if (value) EXPECT_DOUBLE_EQ(*value, c.value);
}
INSTANTIATE_TEST_SUITE_P(Numbers, RegionParse, ::testing::ValuesIn(kParses),
                         [](const auto& info) { return std::string(info.param.name); });

// Minute and second stay at 7 and 9, so a padded field (07) and an unpadded one (7) give different
// text.
struct PictureCase {
    const char* name;
    const char* picture;
    int hour;
    const char* text;  // for 2024-01-05 (a Friday) at hour:07:09
};

// On the twelve-hour clock hour 0 is 12 AM, 12 is 12 PM and 15 is 3; a single t writes only the
// first letter. Two quotes in a row write one quote, both inside a quoted part ("o'clock") and on
// their own ("7'7").
const PictureCase kPictures[] = {
    {"CLocaleDate", "d MMM yyyy", 14, "5 Jan 2024"},
    {"PaddedFields", "dd.MM.yy HH:mm:ss", 9, "05.01.24 09:07:09"},
    {"UnpaddedFields", "d/M/y H:m:s", 9, "5/1/24 9:7:9"},
    {"MiddayIsTwelvePm", "h:mm:ss tt", 12, "12:07:09 PM"},
    {"MidnightIsTwelveAm", "hh:mm tt", 0, "12:07 AM"},
    {"AfternoonOfTwelve", "h t", 15, "3 P"},
    {"DayNames", "ddd dddd", 0, "Fri Friday"},
    {"QuotedLetters", "H 'h' mm 'o''clock'", 7, "7 h 07 o'clock"},
    {"LoneQuotePair", "H''m", 7, "7'7"},
    {"OtherCharactersAsTheyAre", "yyyy\u5e74M\u6708d\u65e5", 0, "2024\u5e741\u67085\u65e5"},
};

class RegionPicture : public ::testing::TestWithParam<PictureCase> {};
TEST_P(RegionPicture, WritesTheDateAndTimeAsThePictureSays) {
    const PictureCase& c = GetParam();
    EXPECT_EQ(platform::FormatDateTime(platform::Date(2024, 1, 5), {c.hour, 7, 9, 0}, c.picture,
                                       Region{}),
              c.text);
}
INSTANTIATE_TEST_SUITE_P(Dates, RegionPicture, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegionPicture, TheGeneralFormIsTheShortDateAndTheLongTime) {
    Region region;
    // Months count from 0, so 4 is May. The first text uses the default date and time forms and
    // shows that the month name comes from the region.
    region.ShortMonths[4] = "mai";
    const auto when =
        platform::LocalDateTime::FromLocal(platform::Date(2024, 5, 21), {14, 3, 7, 0});
    EXPECT_EQ(platform::GeneralDateTimeText(when, region), "21 mai 2024 14:03:07");
    region.ShortDate = "M/d/yy";
    region.LongTime = "h:mm:ss tt";
    region.Pm = "p.m.";
    EXPECT_EQ(platform::GeneralDateTimeText(when, region), "5/21/24 2:03:07 p.m.");
}

TEST(SystemRegion, GivesMarksForNumbersAndDates) {
    const Region region = platform::SystemRegion();
    // What the system gives differs from machine to machine, so it is printed for the test log,
    // and the checks cover only what must hold on each of them.
    std::printf("decimal '%s' group '%s' date '%s' time '%s' months '%s' '%s'\n",
                region.Decimal.c_str(), region.Group.c_str(), region.DateSeparator.c_str(),
                region.TimeSeparator.c_str(), region.ShortMonths[0].c_str(),
                region.ShortMonths[2].c_str());
    EXPECT_FALSE(region.Decimal.empty());
    // With equal marks a text such as "1.500" could be read as a whole number or as a fraction.
    EXPECT_NE(region.Decimal, region.Group);
    for (const std::string& month : region.ShortMonths) EXPECT_FALSE(month.empty());
}

TEST(UserRegion, ATestsChoiceStandsUntilItIsDropped) {
    // The choice holds for the whole process. It is dropped with nullopt, after which UserRegion
    // follows the system again.
    platform::SetUserRegion(kGerman);
    EXPECT_EQ(platform::UserRegion().Decimal, ",");
    platform::SetUserRegion(std::nullopt);
    EXPECT_EQ(platform::UserRegion().Decimal, platform::SystemRegion().Decimal);
}

}  // namespace
