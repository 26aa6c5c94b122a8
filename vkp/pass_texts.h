// The words of the pass's findings for messages: why a record does not fit
// (and which earlier record wrote what it met), the warnings of apply and
// undo, a patch that lies outside the image, and the bytes and addresses they
// show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_patch.h"

// "first difference at AAAAAAAA: the image holds XX XX, the patch expects XX
// XX" (with "from AAAAAAAA" before the bytes when they start after the
// record's address `address`), or "it lies outside the image": why a record
// does not fit, for messages; `expected` is the data that the image should
// hold.
std::string why_record_differs(const record_view& view, std::uint32_t address, byte_span expected);

// "XXXX...": of a record that differs, the image's bytes that messages show,
// in hex without blanks, and in `expects` the patch's over the same bytes.
std::string shown_hex(const record_view& view, byte_span expected, std::string& expects);

// The warning's words about a record: "applied already, left as it is" and
// the like.
std::string warning_text(warning_kind kind, const patch_record& record, const record_note& note);

// Why a misfit stops an apply (`undoing` false) or an undo; `writer`, when
// not empty, names the record that wrote the bytes the image holds
// ("A.vkp:12").
std::string misfit_text(const patch_record& record, const record_note& note, bool undoing,
                        const std::string& writer = {});

// The last record before patch `patch_index` (of the sound patches before it,
// the last first, and of each its last record first) whose new data cover
// any of the bytes `r` expects: where an apply met what `r` does not fit.
// False when none does.
bool last_writer(const std::vector<patch>& patches, std::size_t patch_index, const patch_record& r,
                 std::size_t& writer_patch, std::size_t& writer_record);

// "AAAAAAAA": a record's address for messages.
std::string address_text(std::uint32_t address);

// "every record lies outside the image (...); is -b right?": of a patch whose
// every record lies outside the image.
std::string outside_text(const image_access& image, const patch& p);

// "records of A.vkp run past the image's end at 01000000: is the dump cut
// short?" (with "and of N more patches" after the name): of the sound patches
// that have records within the image, all of which fit (`within_fit`, by the
// patches' order), and records that run past its end, as a dump read only in
// part makes a patch for the whole flash look; empty when none has.
std::string past_end_text(const image_access& image, const std::vector<patch>& patches,
                          const std::vector<bool>& within_fit);
