#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>

// Colours of the volume-left label (0x00BBGGRR).
inline constexpr std::uint32_t kQuotaGreen = 0x8000;
inline constexpr std::uint32_t kQuotaOrange = 0x80FF;
inline constexpr std::uint32_t kQuotaRed = 0xFF;

// The volume-left text. maxMB is a number or a text that converts to one in
// the user's locale (a text that does not throws std::invalid_argument).
// With applyIndicators the monitor window's lblwhatsLeft is coloured and the
// warning sounds are played. Database failures are thrown as DbError.
QString VolumeLeftText(const QVariant& maxMB, std::int32_t periodLength, const QString& periodType,
                       double& loggedCache, bool applyIndicators, std::int16_t startDay,
                       QDateTime* windowStart = nullptr);

// Plays a wave file without waiting; silent without an audio output; never fails.
void PlayWarningSound(const QString& path);
