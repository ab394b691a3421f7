/*
 * Calls the function pointers in two linker-bounded tables in address order, finishing the first
 * table before starting the second.
 */
#include "freestanding.h"

// Bounds of the tables of static initialisers, from the linker's script.
extern "C" {
// Arrays, so that each name is the bound's address; a pointer would load a table entry instead.
extern void (*const __preinit_array_start[])() __attribute__((visibility("hidden")));
extern void (*const __preinit_array_end[])() __attribute__((visibility("hidden")));
extern void (*const __init_array_start[])() __attribute__((visibility("hidden")));
extern void (*const __init_array_end[])() __attribute__((visibility("hidden")));
}

void freestanding::run_static_initialisers()
{
    // An empty table has equal bounds and calls nothing.
    for (auto initialiser = __preinit_array_start; initialiser != __preinit_array_end; ++initialiser)
        (*initialiser)();
    for (auto initialiser = __init_array_start; initialiser != __init_array_end; ++initialiser)
        (*initialiser)();
}
