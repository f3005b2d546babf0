/*
 * Cleans, trims, measures and pads UTF-8 text one character at a time. The loops take each step
 * from Utf8SequenceLength; where it gives 0, the byte starts no valid sequence and they move on by
 * one byte, so malformed text cannot stall them. Only ShownText replaces such bytes; the other
 * functions keep them.
 */
#include "cli/Text.h"

#include "platform/Utf8.h"

namespace cli {
namespace {

using platform::Utf8Character;
using platform::Utf8SequenceLength;

bool IsSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The length of the white-space character at the start of text, or 0.
std::size_t SpaceLength(std::string_view text) {
    const std::size_t length = Utf8SequenceLength(text);
    // The length is tested first, so Utf8Character is asked only about a valid sequence.
    return length > 0 && IsSpace(Utf8Character(text, length)) ? length : 0;
}

}  // namespace

std::string ShownText(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = Utf8SequenceLength(bytes);
        if (length == 0) {
            // U+FFFD in UTF-8: three bytes for one, so the result can outgrow the space reserved.
            shown += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            shown.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return shown;
}

std::size_t TextWidth(std::string_view text) {
    std::size_t width = 0;
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        // Four-byte sequences are the characters beyond U+FFFF. An invalid byte counts one, the
        // same as the U+FFFD ShownText puts in its place.
        width += length == 4 ? 2 : 1;
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return width;
}

std::string Simplified(std::string_view text) {
    std::string simple;
    bool space = false;
    while (!text.empty()) {
        if (const std::size_t length = SpaceLength(text)) {
            space = true;
            text.remove_prefix(length);
            continue;
        }
        // The blank waits for the next character, so white space at the end is never written, and
        // the empty test drops it at the start: " a \t b " becomes "a b".
        if (space && !simple.empty()) simple += ' ';
        space = false;
        const std::size_t length = Utf8SequenceLength(text);
        const std::size_t taken = length == 0 ? 1 : length;
        simple.append(text.substr(0, taken));
        text.remove_prefix(taken);
    }
    return simple;
}

std::string Trimmed(std::string_view text) {
    while (const std::size_t length = SpaceLength(text)) text.remove_prefix(length);
    // From the end: the last character that is no white space ends the text.
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text.substr(at));
        const std::size_t taken = length == 0 ? 1 : length;
        // An invalid byte counts as text and is kept. For "a b  " end moves to 1, then 3, and the
        // last two blanks leave it there.
        if (length == 0 || !IsSpace(Utf8Character(text.substr(at), length))) end = at + taken;
        at += taken;
    }
    return std::string(text.substr(0, end));
}

std::string LeftAligned(std::string_view text, std::size_t width) {
    std::string aligned(text);
    const std::size_t have = TextWidth(text);
    // Without this test the unsigned subtraction would wrap for a text wider than width, asking
    // for a huge padding.
    if (have < width) aligned.append(width - have, ' ');
    return aligned;
}

std::string RightAligned(std::string_view text, std::size_t width) {
    const std::size_t have = TextWidth(text);
    std::string aligned(have < width ? width - have : 0, ' ');
    return aligned.append(text);
}

}  // namespace cli
