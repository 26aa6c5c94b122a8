// check --json: JSON Lines, one object a line, and the text in them UTF-8.
#pragma once

#include <cstddef>
#include <string>

// `bytes` as UTF-8: valid UTF-8 as it is, every other byte as the four
// characters \xHH (so a name that is not UTF-8 still names its file).
std::string utf8_or_escaped(const unsigned char* bytes, std::size_t count);
std::string utf8_or_escaped(const std::string& bytes);

// Appends `text`, which is UTF-8, as a JSON string: in quotes, with `"` and
// `\` escaped, and every control (C0, DEL, C1) as \u00XX, so that no line of
// the output holds a raw control.
void add_json_string(std::string& out, const std::string& text);
