// Linked into a test build of korv_1 in place of the library's allocation
// without exceptions: every such request fails, as on a machine that has no
// memory left for the two records.

#include <cstddef>
#include <new>

void* operator new(std::size_t, const std::nothrow_t&) noexcept
{
    return nullptr;
}
