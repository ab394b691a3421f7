/*
 * Converts integers to decimal by building them up in base 10000 limbs, so that each limb prints
 * as four digits without long division. Both public converters load a 64-bit integer sixteen bits
 * at a time; a double's mantissa is then multiplied by its remaining power of two. No terminating
 * NUL is written, so callers must use the returned count.
 */
#include "exact_digits.h"

#include <cstring>

namespace exact_digits {

namespace {

// An unsigned integer in base 10000 limbs, least significant first, wide
// enough for the largest double.
struct decimal_number {
    // Left uninitialised: only the first count limbs hold values, and zero has none.
    std::uint32_t limbs[80];
    int count = 0;
};

constexpr std::uint32_t limb_base = 10000;

// The factor may be at most 2^16 and the addend below it: 9999 * 65536 + 65535 = 655359999 fits in
// 32 bits and carries 65535 at most. The top limb stays nonzero.
void multiply_add(decimal_number& number, std::uint32_t factor, std::uint32_t addend)
{
    std::uint32_t carry = addend;
    for (int i = 0; i < number.count; ++i) {
        const std::uint32_t product = number.limbs[i] * factor + carry;
        number.limbs[i] = product % limb_base;
        carry = product / limb_base;
    }
    while (carry != 0) {
        number.limbs[number.count++] = carry % limb_base;
        carry /= limb_base;
    }
}

void load_uint64(decimal_number& number, std::uint64_t value)
{
    for (int shift = 48; shift >= 0; shift -= 16)
        multiply_add(number, 1u << 16, static_cast<std::uint32_t>((value >> shift) & 0xFFFF));
}

int write_digits(const decimal_number& number, char* digits)
{
    if (number.count == 0) {
        digits[0] = '0';
        return 1;
    }
    int length = 0;
    char top[4];
    int top_length = 0;
    // The top limb prints without leading zeros, the lower ones padded to four: limbs 7, 12 give
    // "120007"'s counterpart "120007".
    for (std::uint32_t limb = number.limbs[number.count - 1]; limb != 0; limb /= 10)
        top[top_length++] = static_cast<char>('0' + limb % 10);
    while (top_length > 0)
        digits[length++] = top[--top_length];
    for (int i = number.count - 2; i >= 0; --i) {
        const std::uint32_t limb = number.limbs[i];
        digits[length++] = static_cast<char>('0' + limb / 1000);
        digits[length++] = static_cast<char>('0' + limb / 100 % 10);
        digits[length++] = static_cast<char>('0' + limb / 10 % 10);
        digits[length++] = static_cast<char>('0' + limb % 10);
    }
    return length;
}

}  // namespace

double_fields fields_of(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return {(bits >> 63) != 0, static_cast<int>((bits >> 52) & 0x7FF), bits & 0xFFFFFFFFFFFFFULL};
}

int of_integral_double(double value, char* digits)
{
    const double_fields f = fields_of(value);
    std::uint64_t mantissa = f.biased_exponent == 0 ? f.fraction : f.fraction | (1ULL << 52);
    // 1075 is the bias 1023 plus 52 fraction bits: 1.0 gives exponent -52, and 2^52 shifted right
    // by 52 is 1.
    int exponent = (f.biased_exponent == 0 ? 1 : f.biased_exponent) - 1075;
    if (exponent < 0) {
        // Integral, so only zero bits are shifted out.
        mantissa = -exponent < 64 ? mantissa >> -exponent : 0;
        exponent = 0;
    }
    decimal_number number;
    load_uint64(number, mantissa);
    while (exponent > 0) {
        const int shift = exponent < 16 ? exponent : 16;
        exponent -= shift;
        multiply_add(number, 1u << shift, 0);
    }
    return write_digits(number, digits);
}

int of_unsigned(std::uint64_t value, char* digits)
{
    decimal_number number;
    load_uint64(number, value);
    return write_digits(number, digits);
}

}  // namespace exact_digits
