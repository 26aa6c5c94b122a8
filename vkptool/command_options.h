// The options of `check`, `apply` and `undo`, read from the command line.
#pragma once

#include "image_commands.h"

// Reads the arguments after the command's name: options first (-b ADDRESS,
// and -v for check, --force and -o OUTPUT for apply and undo), then the image
// and at least one patch. Gives null, with `command` filled in, or the reason
// for a usage error.
const char* read_image_command(bool changes_image, char** arguments, int count, image_command& command);
