// `vkptool show`: each patch read and written out in its plain form.
#pragma once

#include "image_command.h"

// Shows the patches named (`-` for standard input) in turn on standard output,
// their placeholders filled from the command's settings, with their diagnostics on
// standard error. Gives the status: 0 when no patch has an error, 2 when one
// has or a file cannot be read.
int show_patches(const image_command& command);
