#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/LocalTime.h"

// Colours of the volume-left label (0x00BBGGRR).
inline constexpr std::uint32_t kQuotaGreen = 0x8000;
inline constexpr std::uint32_t kQuotaOrange = 0x80FF;
inline constexpr std::uint32_t kQuotaRed = 0xFF;

// How much of the maximum volume is left: green from 30 % left, orange from
// 15 %, red below that or when nothing is left. None when there is no maximum.
enum class QuotaLevel { None, Green, Orange, Red };

// What the quota computes for the window that shows it: the text, the level
// and its colour. The window paints the label and plays the warning that
// WarningSoundFor names.
struct QuotaReading {
    std::string Text;  // empty when there is no maximum
    QuotaLevel Level = QuotaLevel::None;
    bool NothingLeft = false;  // used up: red without a warning
    // The label colour of the level; 0 for QuotaLevel::None.
    std::uint32_t Colour() const;
};

// The volume left. maxMB is a number, or a text that converts to one with the
// user's decimal mark (a text that does not throws std::invalid_argument).
// periodType "1" counts weeks, "2" months and anything else days. loggedCache
// is the caller's cache of the logged volume (0 queries the Log table and
// fills it). windowStart, when given, receives the window's first instant as
// shown to the user. Database failures are thrown as DbError.
QuotaReading ReadQuota(double maxMB, std::int32_t periodLength, std::string_view periodType,
                       double& loggedCache, std::int16_t startDay,
                       platform::LocalDateTime* windowStart = nullptr);
QuotaReading ReadQuota(const std::string& maxMBText, std::int32_t periodLength,
                       std::string_view periodType, double& loggedCache, std::int16_t startDay,
                       platform::LocalDateTime* windowStart = nullptr);

// What a label showing shownColour (and, with shownNothingLeft, a volume used
// up) tells the user when it takes the reading: less than 30 % left when the
// colour moves from green to orange, less than 15 % when it moves from green
// or orange to red, nothing left when the volume is used up after a reading
// that was not. Only a move from a quota colour counts, so each is told once
// per transition and never by the first reading.
enum class QuotaNotice { None, ThirtyLeft, FifteenLeft, NothingLeft };
QuotaNotice NoticeFor(std::uint32_t shownColour, bool shownNothingLeft,
                      const QuotaReading& reading);

// The warning file ("15Percent.wav" or "30Percent.wav") that a label showing
// shownColour plays when it takes the reading's colour, or an empty text: the
// sound of the 30 % and 15 % notices; never while sounds are off.
std::string WarningSoundFor(std::uint32_t shownColour, const QuotaReading& reading,
                            bool soundsOn);
