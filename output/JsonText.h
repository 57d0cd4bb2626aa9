// JSON text for the tool and the JSON writers: strings always valid UTF-8
// and escaped, numbers with at most one decimal.
#ifndef OA2_OUTPUT_JSONTEXT_H
#define OA2_OUTPUT_JSONTEXT_H

#include <string>

namespace oa2::host {

// A JSON string literal of UTF-8 text. Bytes that are not UTF-8 (a file
// name may hold any) become U+FFFD; control characters, '"' and '\' are
// escaped.
std::string JsonString(const std::string &utf8);
// The same for UTF-16; an unpaired surrogate becomes U+FFFD.
std::string JsonString(const std::u16string &text);
// A number with at most one decimal, e.g. 210 or 30.1.
std::string JsonNumber(double value);

} // namespace oa2::host

#endif
