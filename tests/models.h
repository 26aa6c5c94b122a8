// Plain byte-at-a-time models of both editions' rules, written to be read rather
// than to be fast: the engines are held against them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "frame.h"

// One patch line built from printf pieces, apart from the programs' writer, so
// that the tests hold the writer against it.
std::string model_patch_line(line_style style, std::uint32_t address,
                             const unsigned char* original, const unsigned char* patched,
                             std::size_t count);

// The first edition's listing of a pair, one pair of bytes taken at a time.
std::string model_byte_listing(const std::vector<unsigned char>& original,
                               const std::vector<unsigned char>& patched,
                               std::uint32_t block_address, line_style style);

// The second edition's listing of a pair, one block after another, each run
// printed one block late.
std::string model_block_listing(const std::vector<unsigned char>& original,
                                const std::vector<unsigned char>& patched, int block_size,
                                std::uint32_t block_address);
