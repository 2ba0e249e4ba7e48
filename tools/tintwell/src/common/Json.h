#pragma once

// A small streaming JSON writer: objects, arrays, strings (UTF-8 passed through, control
// characters escaped), numbers (shortest round-trip text; NaN and infinities as null), booleans
// and null. Pretty-printed with two-space indentation.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tintwell {

class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : m_out(out) {}
    // Ends the document with a line break.
    ~JsonWriter();

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The key of the next value inside an object.
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
    JsonWriter& value(double number);
    // Shortest text that reads back as the same float (0.1f is written 0.1).
    JsonWriter& value(float number);
    JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(bool flag);
    JsonWriter& null();

    static std::string quote(std::string_view text);

private:
    void beforeValue();
    void newline();

    struct Level {
        bool object;
        int count;
    };
    std::ostream& m_out;
    std::vector<Level> m_levels;
    bool m_afterKey = false;
    bool m_any = false;
};

} // namespace tintwell
