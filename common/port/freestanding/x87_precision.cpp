#include "x87_precision.h"

namespace {

// fninit clears any pending exception and resets the tags; fldcw then sets
// precision, rounding and masks.
void set_x87_double_precision()
{
    __asm__ volatile("fninit\n\tfldcw %0" : : "m"(x87_control_word));
}

// A pre-initialiser: freestanding::run_static_initialisers runs these
// before every static initialiser.
[[gnu::used, gnu::section(".preinit_array")]] void (*x87_double_precision_entry)() = set_x87_double_precision;

}  // namespace
