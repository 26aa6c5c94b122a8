// `vkptool apply` and `undo`: patches written into an image file, or taken
// out of it.
#pragma once

#include "image_command.h"

// Each gives the status: 0 when every patch fits, 1 when one does not, 2 on
// trouble (a patch with errors, a file that cannot be read or written).
int apply_patches(const image_command& command);
int undo_patches(const image_command& command);

// From now on, an allocation that fails ends the run with "vkptool: out of
// memory" and the failure status, as any failure does, rather than an abort.
void stop_when_memory_runs_out();
