// The vkp library whole, for a program that reads, judges or applies vkp
// patches: it links the `vkp` target and includes this one header. The
// library makes no system call: text and the image's bytes come in through
// the caller's pieces and reader, records, verdicts, writes and text go out.
#pragma once

#include "vkp_reader.h"    // the text of a patch in pieces, its records and diagnostics out
#include "record_store.h"  // a patch's records and their bytes, and the sort by address
#include "plain_form.h"    // a record as `show` writes it: "AAAAAAAA: OLD NEW"
#include "patch_header.h"  // the comment lines a patch starts with: what it does, who wrote it
#include "image_patch.h"   // patches against an image: each record's state, the verdicts, the writes
#include "pass_texts.h"    // the words of those findings for messages
#include "conflicts.h"     // patches that cannot both be in an image
#include "backup_patch.h"  // the patch that turns an output back into its input
#include "json_lines.h"    // JSON strings for check --json
#include "byte_search.h"   // many byte patterns found in one pass over an image
#include "byte_pattern.h"  // a byte pattern as porters write one: AB ?? C? +4
#include "port_shift.h"    // a patch's records placed in another firmware by old data, shifts and notes
