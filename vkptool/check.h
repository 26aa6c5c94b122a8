// `vkptool check`: each patch judged against an image file, and the
// conflicts between them.
#pragma once

#include "image_command.h"

// Gives the status: 0 when every patch fits and none conflicts, 1 when one
// does not fit, has no records or two conflict, 2 on trouble (a patch with
// errors, a file that cannot be read, standard output that cannot be written).
int check_patches(const image_command& command);
