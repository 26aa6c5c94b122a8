// The plain form of a patch: what `vkptool show` writes. One line per record
// in file order, "AAAAAAAA: OLD NEW" or "AAAAAAAA: NEW" (eight upper-case hex
// digits, the offset applied, the data as hex bytes, old_equal_ff's FF bytes
// written out), and a pragma line wherever the state of undo or a warn_*
// pragma changes, each back to its default at the end. Pure: records in, text
// out.
#pragma once

#include <string>

#include "vkp_reader.h"

struct plain_form {
    bool shown[vkp_pragma_count];  // the pragmas as the lines so far leave them
};

plain_form start_plain_form();

// Appends the record's line to `out`, after the pragma lines that bring the
// pragmas to the record's.
void put_plain_record(plain_form& form, const vkp_record& record, std::string& out);

// Appends the pragma lines that bring every pragma back to its default.
void end_plain_form(plain_form& form, std::string& out);
