#pragma once

#include <cstddef>
#include <string_view>

// UTF-8 as the core reads it from names and texts that need not be valid.
namespace platform {

// The length of the valid UTF-8 sequence at the start of bytes, or 0 when
// there is none there (a stray, overlong or cut sequence, or a surrogate) or
// bytes is empty.
std::size_t Utf8SequenceLength(std::string_view bytes);

// The character of the valid sequence of that length at the start of text.
char32_t Utf8Character(std::string_view text, std::size_t length);

}  // namespace platform
