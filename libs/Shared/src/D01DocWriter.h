// Writing look documents: the XML printer both exports print through, and exportDoc, which
// prints a document element by element in the order of the field table.
#pragma once

#include <tinyxml2.h>

#include <cstddef>
#include <cstring>

namespace kst {

class D01Doc;

namespace internal {

// The XML printer, writing each carriage return of element text as the character reference
// "&#13;": XML readers turn a raw one (alone or before a line feed) into a line feed, so a note
// written raw would not read back as it was. The layout itself never holds one.
class DocPrinter final : public tinyxml2::XMLPrinter
{
protected:
    void Write(const char* data, size_t size) override
    {
        const char* const end = data + size;
        while (data < end) {
            const auto* cr = static_cast<const char*>(std::memchr(data, '\r', std::size_t(end - data)));
            if (cr == nullptr) {
                XMLPrinter::Write(data, std::size_t(end - data));
                return;
            }
            XMLPrinter::Write(data, std::size_t(cr - data));
            XMLPrinter::Write("&#13;", 5);
            data = cr + 1;
        }
    }
    void Putc(char c) override
    {
        if (c == '\r')
            XMLPrinter::Write("&#13;", 5);
        else
            XMLPrinter::Putc(c);
    }
};

// The declaration, then the root element with every field of the table that has a value.
void exportDoc(D01Doc& doc, tinyxml2::XMLPrinter& p);

} // namespace internal
} // namespace kst
