#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The command line's texts are UTF-8 bytes. What it shows is always valid
// UTF-8, whatever bytes a name brought in, and its table is aligned and its
// reasons put on one line by the characters a reader sees, as a terminal
// counts them.
namespace cli {

// The text with each byte that belongs to no valid UTF-8 sequence (a stray,
// overlong or cut sequence, a surrogate) shown as U+FFFD.
std::string ShownText(std::string_view bytes);

// The width of a text in UTF-16 code units: one for each character, two for
// one beyond U+FFFF (the table's columns are counted so).
std::size_t TextWidth(std::string_view text);

// The text with the white space at both ends removed, and each run of white
// space inside it made one blank. White space is Unicode's: tabs, line
// breaks, no-break and ideographic spaces as well as the blank.
std::string Simplified(std::string_view text);

// The text with the white space at both ends removed.
std::string Trimmed(std::string_view text);

// The text padded with blanks to width on the right (left-aligned) or on the
// left (right-aligned); a longer text is kept whole.
std::string LeftAligned(std::string_view text, std::size_t width);
std::string RightAligned(std::string_view text, std::size_t width);

}  // namespace cli
