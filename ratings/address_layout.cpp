#include "address_layout.h"

#if defined(__linux__)
#include <sys/personality.h>
#include <unistd.h>

namespace {

// The personality is read, not changed, by this query value.
constexpr unsigned long query = 0xffffffff;

}  // namespace

void use_fixed_address_layout(char** argv)
{
    const int current = personality(query);
    if (current == -1 || (current & ADDR_NO_RANDOMIZE) != 0)
        return;
    if (personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE) == -1)
        return;
    execv("/proc/self/exe", argv);
    // Not restarted: go on as before, and leave the setting to no child.
    personality(static_cast<unsigned long>(current));
}

const char* address_layout()
{
    const int current = personality(query);
    if (current == -1)
        return "unknown";
    return (current & ADDR_NO_RANDOMIZE) != 0 ? "fixed" : "randomised";
}

#else

void use_fixed_address_layout(char**) {}

const char* address_layout()
{
    return "unknown";
}

#endif
