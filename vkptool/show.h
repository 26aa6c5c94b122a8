// `vkptool show`: each patch read and written out in its plain form.
#pragma once

#include "image_command.h"

// Shows the patches named (`-` for standard input) in turn on standard output,
// their placeholders filled from the command's settings, with their diagnostics on
// standard error. Gives the status: 0 when no patch has an error, 2 when one
// has or a file cannot be read.
int show_patches(const image_command& command);

// show --settings: each record of the patches that holds placeholders, the
// length of each run and the comments that describe the choices (the comment
// lines right before the record and the comment on its line), then for each
// placeholder name its runs and the --set that fills them; "NAME: no
// placeholders" for a patch without. A placeholder without a value is no
// error here. Gives the status as show_patches does.
int show_settings(const image_command& command);
