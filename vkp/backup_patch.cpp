// The backup patch, written as the copy passes the image's pieces.
#include "backup_patch.h"

#include <cstdio>
#include <cstring>

#include "plain_form.h"
#include "text.h"

namespace {

// The record of the difference gathered so far, in the plain form that `show`
// writes: the reader's default pragmas hold, so no pragma line comes before it.
void put_run(backup_writer& w) {
    if (w.run_length == 0) return;
    vkp_record record{};
    record.address = static_cast<std::uint32_t>(w.base + w.run_offset);
    record.has_old = true;
    record.old_data = w.output_bytes;
    record.old_length = w.run_length;
    record.new_data = w.input_bytes;
    record.new_length = w.run_length;
    std::memcpy(record.pragmas, vkp_pragma_defaults, sizeof record.pragmas);
    plain_form form = start_plain_form();
    put_plain_record(form, record, w.text);
    ++w.records;
    w.run_length = 0;
}

std::string address_hex(std::uint32_t address) {
    char text[8];
    put_hex_address(address, text);
    return std::string(text, sizeof text);
}

}  // namespace

std::string utc_time_text(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds > latest_backup_time) seconds = latest_backup_time;
    const std::int64_t days = seconds / 86400;
    const std::int64_t in_day = seconds % 86400;
    // The civil date of a count of days since 1970-01-01, in eras of 400
    // years that start on 1 March, so that the leap day ends a year.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day), static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                  static_cast<int>(in_day % 60));
    return text;
}

void start_backup(backup_writer& w, const backup_source& source) {
    w.base = source.base;
    w.records = 0;
    w.run_length = 0;
    const std::string base = address_hex(source.base);
    w.text += std::string("; A backup written by vkptool ") + source.command +
              ": its records turn the output back into the image as it was.\n";
    w.text += "; The image: " + source.image + ", " + std::to_string(source.image_size) + " bytes from address " +
              base + " (-b " + base + ").\n";
    w.text += source.patches.size() == 1 ? "; The patch:\n" : "; The patches, in order:\n";
    for (const std::string& name : source.patches) w.text += ";   " + name + "\n";
    if (!source.settings.empty()) {
        w.text += "; Made with:";
        for (const std::string& setting : source.settings) w.text += " --set " + setting;
        w.text += "\n";
    }
    w.text += "; Written " + utc_time_text(source.time) + ".\n";
}

void note_piece(backup_writer& w, std::uint64_t offset, const unsigned char* input, const unsigned char* output,
                std::size_t length) {
    // A difference that does not go on where this piece starts is finished.
    if (w.run_length > 0 && w.run_offset + w.run_length != offset) put_run(w);
    std::size_t i = 0;
    while (i < length) {
        if (input[i] == output[i]) {
            put_run(w);
            // Equal stretches pass in strides that memcmp takes fast.
            while (i + 64 <= length && std::memcmp(input + i, output + i, 64) == 0) i += 64;
            while (i < length && input[i] == output[i]) ++i;
            continue;
        }
        if (w.run_length == backup_record_bytes) put_run(w);
        if (w.run_length == 0) w.run_offset = offset + i;
        w.output_bytes[w.run_length] = output[i];
        w.input_bytes[w.run_length] = input[i];
        ++w.run_length;
        ++i;
    }
}

void end_backup(backup_writer& w) {
    put_run(w);
    if (w.records == 0) w.text += "; The run changed no byte of the image: there is nothing to turn back, and no record.\n";
}
