// The pieces of the C and C++ runtime that the programs use, for a port
// without a C library (32-bit Linux, a bare PC). Compiled without builtins,
// so that the compiler neither expands these loops inline nor turns them
// back into calls of the functions they define.

#include <cstddef>
#include <cstdint>
#include <new>

extern "C" {

// The integer benchmark's 100000 comparisons call this, a real function
// like the C library's: bytes compared as unsigned char, up to the first
// difference or the terminating NUL.
int strcmp(const char* left, const char* right)
{
    auto a = reinterpret_cast<const unsigned char*>(left);
    auto b = reinterpret_cast<const unsigned char*>(right);
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

std::size_t strlen(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

void* memcpy(void* destination, const void* source, std::size_t count)
{
    auto to = static_cast<unsigned char*>(destination);
    auto from = static_cast<const unsigned char*>(source);
    for (std::size_t i = 0; i < count; ++i)
        to[i] = from[i];
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t count)
{
    auto to = static_cast<unsigned char*>(destination);
    auto from = static_cast<const unsigned char*>(source);
    if (reinterpret_cast<std::uintptr_t>(to) < reinterpret_cast<std::uintptr_t>(from)) {
        for (std::size_t i = 0; i < count; ++i)
            to[i] = from[i];
    } else {
        for (std::size_t i = count; i > 0; --i)
            to[i - 1] = from[i - 1];
    }
    return destination;
}

void* memset(void* destination, int value, std::size_t count)
{
    auto to = static_cast<unsigned char*>(destination);
    for (std::size_t i = 0; i < count; ++i)
        to[i] = static_cast<unsigned char>(value);
    return destination;
}

// Rounding down to an integral value, exact for every double: from 2^52 on
// every double is integral already, and a zero keeps its sign.
double floor(double value)
{
    if (!(value > -4503599627370496.0 && value < 4503599627370496.0) || value == 0.0)
        return value;
    const double truncated = static_cast<double>(static_cast<std::int64_t>(value));
    return truncated > value ? truncated - 1.0 : truncated;
}

}  // extern "C"

namespace std {
const nothrow_t nothrow{};
}

namespace {

// The integer benchmark's two records are the only allocations; an arena
// of static storage holds them, with room to spare, and is never freed.
alignas(16) unsigned char arena[512];
std::size_t arena_used = 0;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    const std::size_t rounded = (size + 15) & ~static_cast<std::size_t>(15);
    if (rounded < size || rounded > sizeof arena - arena_used)
        return nullptr;
    void* block = arena + arena_used;
    arena_used += rounded;
    return block;
}
