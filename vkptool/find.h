// `vkptool find`: byte patterns searched for in an image, all of them in one
// pass over it.
#pragma once

#include "image_command.h"

// Reads the command's names after the image as patterns (a bad one is a
// usage error) and writes where each matches, a line each. Gives the status:
// 0 when every pattern matched exactly once, 1 when one matched no time or
// several times, 2 on trouble (a file that cannot be read, standard output
// that cannot be written).
int find_patterns(const image_command& command);
