// Inside the frame: how fail reaches the lines that the writer still holds.
#pragma once

// Hands the lines gathered so far to stdio without checking the write: used on
// the way out of a failed run, whose status already says that something is wrong.
void spill_listing();
