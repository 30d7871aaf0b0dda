// Guard pages for the tablebase library's memory in the trial child: a
// damaged table can make the library write past a block it allocated, which
// faults nothing at once but the program later. In the child that tries the
// tables, each block the library allocates ends at a page no access is
// allowed to, so that such a write faults there and then.
#pragma once

// Points the library's calls of malloc and free at the guarded ones; false
// where that cannot be done (the library not found, or a processor whose
// relocations this does not know), and the trial then goes on unguarded.
// For the trial child only: the blocks take two pages each at least.
bool guardTablebaseLibraryMemory();
