/*
 * Builds an indented JSON document in one string through chained calls. Values and keys first pass
 * through BeforeValue, which decides from depth_, first_ and afterKey_ whether a comma and a new
 * line are due. The caller keeps the order: a Key before each member's value, and an End for each
 * Begin.
 */
#include "cli/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string JsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Unsigned because char may be signed: the UTF-8 byte 0xC3 would then be negative and pass
        // for a control character below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

void JsonWriter::NewLine() {
    text_ += '\n';
    text_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

void JsonWriter::BeforeValue() {
    // Key has already placed the comma and the line break, so the value stays on the key's line.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (depth_ > 0) {
        if (!first_) text_ += ',';
        NewLine();
    }
    first_ = false;
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    text_ += '{';
    ++depth_;
    first_ = true;
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    --depth_;
    // An empty object closes on the same line, as {}.
    if (!first_) NewLine();
    text_ += '}';
    // The closed object is itself an entry of its parent, so the next sibling gets a comma; no
    // stack of states is needed.
    first_ = false;
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    text_ += '[';
    ++depth_;
    first_ = true;
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    --depth_;
    if (!first_) NewLine();
    text_ += ']';
    first_ = false;
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    BeforeValue();
    text_ += JsonQuoted(name);
    text_ += ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
    BeforeValue();
    text_ += JsonQuoted(text);
    return *this;
}

JsonWriter& JsonWriter::Integer(std::int64_t value) {
    BeforeValue();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Number(double value, int decimals) {
    // Tested before BeforeValue, since Null calls it too; a second call could add a stray comma.
    if (!std::isfinite(value)) return Null();
    BeforeValue();
    // Whatever the locale: JSON's decimal mark is the point.
    char buffer[400];
    // The largest double has 309 digits before the point; with sign and point, 400 characters
    // leave 89 for decimals.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, decimals);
    text_.append(buffer, result.ptr);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    text_ += "null";
    return *this;
}
