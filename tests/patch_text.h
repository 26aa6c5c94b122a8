// Patch text for generated records, and the reading of it as vkptool reads a
// patch: what the image fuzzer and the property test build their patches from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record_store.h"
#include "vkp_reader.h"

// "AAAAAAAA: OLD NEW" (or "AAAAAAAA: NEW" without old data), the bytes in hex
// and an empty field as "" (no bytes).
inline void put_record_text(std::string& text, std::uint32_t address, const unsigned char* old_data,
                            std::size_t old_length, bool has_old, const unsigned char* new_data,
                            std::size_t new_length) {
    static const char digits[] = "0123456789ABCDEF";
    auto put_field = [&](const unsigned char* bytes, std::size_t length) {
        if (length == 0) text += "\"\"";
        for (std::size_t i = 0; i < length; ++i) {
            text += digits[bytes[i] >> 4];
            text += digits[bytes[i] & 15];
        }
    };
    for (int shift = 28; shift >= 0; shift -= 4) text += digits[(address >> shift) & 15];
    text += ": ";
    if (has_old) {
        put_field(old_data, old_length);
        text += ' ';
    }
    put_field(new_data, new_length);
    text += '\n';
}

// The patch as vkptool reads it from text; p.sound says whether it holds no
// error.
inline void read_patch_text(const std::string& text, patch& p) {
    p.read = p.sound = true;
    vkp_sink sink{
        [](void* context, const vkp_record& record) { add_record(*static_cast<patch*>(context), record); },
        [](void* context, vkp_severity severity, std::uint64_t, std::uint64_t, const char*) {
            if (severity == vkp_severity::error) static_cast<patch*>(context)->sound = false;
        },
        &p};
    static vkp_reader reader;
    start_vkp(reader, sink);
    read_vkp(reader, text.data(), text.size());
    end_vkp(reader);
}
