#pragma once

enum class QuotaNotice;
struct QuotaReading;

// What the monitor tells on the desktop, through its notification service,
// while the user's setting allows it (Live().Notify).

// The volume's warning: less than 30 % or 15 % left, or nothing left; the
// reading's text says how much. Each replaces the one before it.
void TellQuotaNotice(QuotaNotice notice, const QuotaReading& reading);

// Said once, on the first start, when the monitor starts hidden in the tray:
// that it counts, and where its icon is.
void TellCountingInTheTray();
