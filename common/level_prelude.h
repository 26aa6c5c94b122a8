// What every level's code uses from outside its namespace, included before the
// level begins, so that all of it is built once for the plain processor and
// shared by every level (fast-paths.md).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "listing.h"
#include "patch_line.h"
#include "scan.h"
