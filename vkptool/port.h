// `vkptool port`: each patch written anew for another image.
#pragma once

#include "image_command.h"

// Ports each of the command's patches to its image, from the image --from
// names when given; writes each ported patch (standard output, -o FILE or
// -o FOLDER) and the report (standard error, or --json standard output).
// Status 0 when every record of every patch is ported, 1 when one is not, 2
// on trouble.
int port_patches(const image_command& command);
