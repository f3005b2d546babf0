#include "cli/Text.h"

namespace cli {
namespace {

// The length of the valid UTF-8 sequence at the start of bytes, or 0 when
// there is none there.
std::size_t SequenceLength(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    return length;
}

// The character at the start of valid UTF-8.
char32_t CodeAt(std::string_view text, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (length == 1) return lead;
    char32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
    return code;
}

bool IsSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The length of the white-space character at the start of text, or 0.
std::size_t SpaceLength(std::string_view text) {
    if (text.empty()) return 0;
    const std::size_t length = SequenceLength(text);
    return length > 0 && IsSpace(CodeAt(text, length)) ? length : 0;
}

}  // namespace

std::string ShownText(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = SequenceLength(bytes);
        if (length == 0) {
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
        const std::size_t length = SequenceLength(text);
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
        if (space && !simple.empty()) simple += ' ';
        space = false;
        const std::size_t length = SequenceLength(text);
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
        const std::size_t length = SequenceLength(text.substr(at));
        const std::size_t taken = length == 0 ? 1 : length;
        if (length == 0 || !IsSpace(CodeAt(text.substr(at), length))) end = at + taken;
        at += taken;
    }
    return std::string(text.substr(0, end));
}

std::string LeftAligned(std::string_view text, std::size_t width) {
    std::string aligned(text);
    const std::size_t have = TextWidth(text);
    if (have < width) aligned.append(width - have, ' ');
    return aligned;
}

std::string RightAligned(std::string_view text, std::size_t width) {
    const std::size_t have = TextWidth(text);
    std::string aligned(have < width ? width - have : 0, ' ');
    return aligned.append(text);
}

}  // namespace cli
