#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A JSON document written front to back: objects and arrays opened and
// closed in order, members named, commas and indentation put in by the
// writer. Text is UTF-8 and escaped as JSON wants it; numbers that are no
// finite number are written as null.
class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The name of the next member of the open object.
    JsonWriter& Key(std::string_view name);
    JsonWriter& String(std::string_view text);
    JsonWriter& Integer(std::int64_t value);
    JsonWriter& Number(double value, int decimals);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    // The document, ending in a line break.
    std::string Text() const { return text_ + "\n"; }

  private:
    void BeforeValue();
    void NewLine();

    std::string text_;
    int depth_ = 0;
    bool first_ = true;      // nothing in the open object or array yet
    bool afterKey_ = false;  // a member's name was written, its value is next
};

// A text in JSON quotes.
std::string JsonQuoted(std::string_view text);
