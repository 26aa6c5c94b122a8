// How vkptool ends and what it says: the statuses that scripts test, and the
// one way its messages reach standard error, with every name in them escaped
// so that a file name cannot drive the terminal or forge a line.
#pragma once

#include <cstdint>
#include <string>

// 0 when every patch reads (show) or fits, 1 when one does not fit, 2 on
// trouble: a patch with errors, a file that cannot be read or written, or a
// usage error.
enum vkptool_status : int { status_fits = 0, status_misfit = 1, status_trouble = 2 };

// A name as vkptool's lines show it ("FILE:LINE:COL", check's lines): every
// character escaped as escape_character escapes it, without quotes or a cut.
std::string shown_name(const char* name);

// A name as "cannot open 'NAME'" shows it: in quotes, escaped and cut as quote
// cuts it.
std::string quoted_name(const char* name);

// A count with a comma between each group of three digits: "1,234,567".
std::string grouped_count(std::uint64_t count);

// "vkptool: " and the message, and a line end, on standard error.
void tell(const std::string& message);

// "vkptool: cannot DOING 'NAME': REASON", the reason the system's for errno.
void tell_failure(const char* doing, const char* name);
