// check --json: JSON Lines, one object a line, and the text in them UTF-8.
#pragma once

#include <string>

// Appends `text` as a JSON string: in quotes, with `"` and `\` escaped, every
// control (C0, DEL, C1) as \u00XX and every layout control (is_layout_control
// in text.h) as \uXXXX, so that no line of the output holds a raw control or
// turns around, and each byte that begins no character of valid UTF-8 as
// U+FFFD, so that the output is UTF-8 whatever `text` holds.
void add_json_string(std::string& out, const std::string& text);

// Appends a file's name so that it reads back to its bytes: a JSON string
// (as add_json_string writes it) when the name is valid UTF-8, otherwise
// {"hex":"..."}, the name's bytes as two upper-case hex digits each, as no
// string can be mistaken for.
void add_json_name(std::string& out, const std::string& name);
