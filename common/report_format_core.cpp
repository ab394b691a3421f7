#include "report_format_core.h"

#include "exact_digits.h"

#include <cstdint>

namespace {

// The double nearest to each power of ten, as the compiler converts the
// literals; exact up to 1e22.
const double power_of_ten[] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23,
    1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31,
    1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39,
    1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47,
    1e48, 1e49, 1e50, 1e51, 1e52, 1e53, 1e54, 1e55,
    1e56, 1e57, 1e58, 1e59, 1e60, 1e61, 1e62, 1e63,
    1e64, 1e65, 1e66, 1e67, 1e68, 1e69, 1e70, 1e71,
    1e72, 1e73, 1e74, 1e75, 1e76, 1e77, 1e78, 1e79,
    1e80, 1e81, 1e82, 1e83, 1e84, 1e85, 1e86, 1e87,
    1e88, 1e89, 1e90, 1e91, 1e92, 1e93, 1e94, 1e95,
    1e96, 1e97, 1e98, 1e99, 1e100, 1e101, 1e102, 1e103,
    1e104, 1e105, 1e106, 1e107, 1e108, 1e109, 1e110, 1e111,
    1e112, 1e113, 1e114, 1e115, 1e116, 1e117, 1e118, 1e119,
    1e120, 1e121, 1e122, 1e123, 1e124, 1e125, 1e126, 1e127,
    1e128, 1e129, 1e130, 1e131, 1e132, 1e133, 1e134, 1e135,
    1e136, 1e137, 1e138, 1e139, 1e140, 1e141, 1e142, 1e143,
    1e144, 1e145, 1e146, 1e147, 1e148, 1e149, 1e150, 1e151,
    1e152, 1e153, 1e154, 1e155, 1e156, 1e157, 1e158, 1e159,
    1e160, 1e161, 1e162, 1e163, 1e164, 1e165, 1e166, 1e167,
    1e168, 1e169, 1e170, 1e171, 1e172, 1e173, 1e174, 1e175,
    1e176, 1e177, 1e178, 1e179, 1e180, 1e181, 1e182, 1e183,
    1e184, 1e185, 1e186, 1e187, 1e188, 1e189, 1e190, 1e191,
    1e192, 1e193, 1e194, 1e195, 1e196, 1e197, 1e198, 1e199,
    1e200, 1e201, 1e202, 1e203, 1e204, 1e205, 1e206, 1e207,
    1e208, 1e209, 1e210, 1e211, 1e212, 1e213, 1e214, 1e215,
    1e216, 1e217, 1e218, 1e219, 1e220, 1e221, 1e222, 1e223,
    1e224, 1e225, 1e226, 1e227, 1e228, 1e229, 1e230, 1e231,
    1e232, 1e233, 1e234, 1e235, 1e236, 1e237, 1e238, 1e239,
    1e240, 1e241, 1e242, 1e243, 1e244, 1e245, 1e246, 1e247,
    1e248, 1e249, 1e250, 1e251, 1e252, 1e253, 1e254, 1e255,
    1e256, 1e257, 1e258, 1e259, 1e260, 1e261, 1e262, 1e263,
    1e264, 1e265, 1e266, 1e267, 1e268, 1e269, 1e270, 1e271,
    1e272, 1e273, 1e274, 1e275, 1e276, 1e277, 1e278, 1e279,
    1e280, 1e281, 1e282, 1e283, 1e284, 1e285, 1e286, 1e287,
    1e288, 1e289, 1e290, 1e291, 1e292, 1e293, 1e294, 1e295,
    1e296, 1e297, 1e298, 1e299, 1e300, 1e301, 1e302, 1e303,
    1e304, 1e305, 1e306, 1e307, 1e308,
};
constexpr int largest_power_of_ten = 308;

// Beyond this the scaled value is no longer exact anyway; further digits are
// printed as zeros.
constexpr int largest_scaled_precision = 22;

// Output with vsnprintf's contract: counts every character, stores what fits.
struct text_sink {
    char* buffer;
    std::size_t size;
    std::size_t length;
};

void put(text_sink& out, char c)
{
    if (out.length + 1 < out.size)
        out.buffer[out.length] = c;
    ++out.length;
}

void put_text(text_sink& out, const char* text, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        put(out, text[i]);
}

void put_repeated(text_sink& out, char c, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        put(out, c);
}

// Every conversion's field: the prefix (a sign, "0x"), then the body that
// put_body writes, body_length characters, padded to the directive's width
// with spaces in front, with zeros between prefix and body (zero_pad), or
// with spaces behind (left-aligned, which overrides zero_pad).
template <typename BodyWriter>
void put_field(text_sink& out, const format_directive& d, bool zero_pad, const char* prefix,
               std::size_t prefix_length, std::size_t body_length, BodyWriter put_body)
{
    const std::size_t length = prefix_length + body_length;
    const std::size_t width = d.width > 0 ? static_cast<std::size_t>(d.width) : 0;
    const std::size_t padding = length < width ? width - length : 0;
    zero_pad = zero_pad && !d.left_align;
    if (!d.left_align && !zero_pad)
        put_repeated(out, ' ', padding);
    put_text(out, prefix, prefix_length);
    if (zero_pad)
        put_repeated(out, '0', padding);
    put_body();
    if (d.left_align)
        put_repeated(out, ' ', padding);
}

// The value rounded to double. An x87 running at extended precision (a
// program without the start-up's precision setting) may hold a product with
// more bits in a register; the store to memory drops them, since the digits
// come from the scaled value in double.
double rounded_to_double(double value)
{
    volatile double stored = value;
    return stored;
}

// The nearest integral value of a finite, non-negative double, halves
// rounded away from zero.
double round_half_away(double scaled)
{
    const double value = rounded_to_double(scaled);
    if (!(value < 4503599627370496.0))  // from 2^52 on every double is integral
        return value;
    const double truncated = static_cast<double>(static_cast<std::int64_t>(value));
    return value - truncated >= 0.5 ? truncated + 1.0 : truncated;
}

int floor_to_int(double product)
{
    const double value = rounded_to_double(product);
    const int truncated = static_cast<int>(value);
    return truncated > value ? truncated - 1 : truncated;
}

// The exponent that frexp gives a finite, positive double: value lies in
// [2^(e-1), 2^e).
int binary_exponent(double value)
{
    const exact_digits::double_fields f = exact_digits::fields_of(value);
    if (f.biased_exponent != 0)
        return f.biased_exponent - 1022;
    int top_bit = 51;
    while ((f.fraction >> top_bit) == 0)
        --top_bit;
    return top_bit - 1073;
}

// magnitude * 10^power in double precision.
double scale_by_power_of_ten(double magnitude, int power)
{
    if (power >= 0) {
        if (power <= largest_power_of_ten)
            return magnitude * power_of_ten[power];
        return (magnitude * power_of_ten[power - largest_power_of_ten]) * power_of_ten[largest_power_of_ten];
    }
    return magnitude / power_of_ten[-power < largest_power_of_ten ? -power : largest_power_of_ten];
}

// A number's body: digits, padded with zeros on both sides, a decimal point
// after point_position of them (none when negative), then a suffix.
struct number_body {
    char digits[exact_digits::largest_count];
    int digit_count = 0;
    int leading_zeros = 0;
    int trailing_zeros = 0;
    int point_position = -1;
    char suffix[8] = {};
    int suffix_length = 0;
    bool is_zero = false;

    std::size_t length() const
    {
        return static_cast<std::size_t>(leading_zeros + digit_count + trailing_zeros + (point_position >= 0) +
                                        suffix_length);
    }
};

void put_body(text_sink& out, const number_body& body)
{
    const int total = body.leading_zeros + body.digit_count + body.trailing_zeros;
    for (int k = 0; k < total; ++k) {
        if (k == body.point_position)
            put(out, '.');
        const int d = k - body.leading_zeros;
        put(out, d >= 0 && d < body.digit_count ? body.digits[d] : '0');
    }
    if (body.point_position == total)
        put(out, '.');
    put_text(out, body.suffix, static_cast<std::size_t>(body.suffix_length));
}

// "%f" body of a finite magnitude.
void fixed_body(double magnitude, int precision, bool alternate, number_body& body)
{
    const int scaled_precision = precision < largest_scaled_precision ? precision : largest_scaled_precision;
    if (magnitude < 9007199254740992.0) {
        const double rounded = round_half_away(magnitude * power_of_ten[scaled_precision]);
        body.is_zero = rounded == 0.0;
        body.digit_count = exact_digits::of_integral_double(rounded, body.digits);
        body.trailing_zeros = precision - scaled_precision;
    } else {
        // From 2^53 on every double is an integer: its fraction digits are
        // zeros, and scaling could only round away (or overflow) its digits.
        body.digit_count = exact_digits::of_integral_double(magnitude, body.digits);
        body.trailing_zeros = precision;
    }
    const int digits = body.digit_count + body.trailing_zeros;
    if (digits < precision + 1)
        body.leading_zeros = precision + 1 - digits;
    const int total = body.leading_zeros + digits;
    if (precision > 0 || alternate)
        body.point_position = total - precision;
}

void set_exponent_suffix(number_body& body, int decimal_exponent, bool upper)
{
    body.suffix[body.suffix_length++] = upper ? 'E' : 'e';
    body.suffix[body.suffix_length++] = decimal_exponent < 0 ? '-' : '+';
    int magnitude = decimal_exponent < 0 ? -decimal_exponent : decimal_exponent;
    char reversed[4];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count < 3)
        reversed[count++] = '0';
    while (count > 0)
        body.suffix[body.suffix_length++] = reversed[--count];
}

// "%e" body of a finite magnitude.
void exponent_body(double magnitude, int precision, bool alternate, bool upper, number_body& body)
{
    const int scaled_precision = precision < largest_scaled_precision ? precision : largest_scaled_precision;
    int decimal_exponent = 0;
    double mantissa = 0.0;
    body.is_zero = magnitude == 0.0;
    if (!body.is_zero) {
        // magnitude lies in [2^(b-1), 2^b): this is its decimal exponent or one less.
        decimal_exponent = floor_to_int((binary_exponent(magnitude) - 1) * 0.30102999566398120);
        double scaled = scale_by_power_of_ten(magnitude, scaled_precision - decimal_exponent);
        for (int step = 0; step < 2 && scaled >= power_of_ten[scaled_precision + 1]; ++step) {
            ++decimal_exponent;
            scaled = scale_by_power_of_ten(magnitude, scaled_precision - decimal_exponent);
        }
        mantissa = round_half_away(scaled);
        if (mantissa >= power_of_ten[scaled_precision + 1]) {
            // Rounding carried into a new power of ten: 9.99...96 becomes 1.00...0 of the next.
            mantissa = power_of_ten[scaled_precision];
            ++decimal_exponent;
        }
    }
    body.digit_count = exact_digits::of_integral_double(mantissa, body.digits);
    if (body.digit_count < scaled_precision + 1)
        body.leading_zeros = scaled_precision + 1 - body.digit_count;
    body.trailing_zeros = precision - scaled_precision;
    if (precision > 0 || alternate)
        body.point_position = 1;
    set_exponent_suffix(body, decimal_exponent, upper);
}

// The sign a number shows, as a prefix of 0 or 1 character.
std::size_t sign_prefix(bool negative, const format_directive& d, char* prefix)
{
    const char sign = negative ? '-' : d.plus_sign ? '+' : d.space_sign ? ' ' : 0;
    prefix[0] = sign;
    return sign != 0;
}

void put_floating(text_sink& out, double value, const format_directive& d)
{
    const bool upper = d.conversion == 'F' || d.conversion == 'E';
    const int precision = d.precision < 0 ? 6 : d.precision;
    const exact_digits::double_fields f = exact_digits::fields_of(value);
    char sign[1];

    if (f.biased_exponent == 0x7FF) {
        const char* text = f.fraction != 0 ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        put_field(out, d, false, sign, sign_prefix(f.negative, d, sign), 3, [&] { put_text(out, text, 3); });
        return;
    }
    number_body body;
    const double magnitude = f.negative ? -value : value;
    if (d.conversion == 'f' || d.conversion == 'F')
        fixed_body(magnitude, precision, d.alternate, body);
    else
        exponent_body(magnitude, precision, d.alternate, upper, body);
    const bool negative = f.negative && !body.is_zero;
    put_field(out, d, d.zero_pad, sign, sign_prefix(negative, d, sign), body.length(), [&] { put_body(out, body); });
}

void put_integer(text_sink& out, const format_directive& d, bool negative, std::uint64_t magnitude)
{
    // 64 bits in octal take 22 digits.
    char digits[24];
    int count = 0;
    if (d.conversion == 'x' || d.conversion == 'X' || d.conversion == 'o') {
        const int bits = d.conversion == 'o' ? 3 : 4;
        const char* symbols = d.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        char reversed[24];
        int reversed_count = 0;
        for (std::uint64_t rest = magnitude; rest != 0; rest >>= bits)
            reversed[reversed_count++] = symbols[rest & ((1u << bits) - 1)];
        while (reversed_count > 0)
            digits[count++] = reversed[--reversed_count];
    } else if (magnitude != 0) {
        count = exact_digits::of_unsigned(magnitude, digits);
    }

    // The precision is the least number of digits; a zero with precision 0
    // has none. Without a precision a zero is one digit.
    const int precision = d.precision < 0 ? 1 : d.precision;
    int leading_zeros = count < precision ? precision - count : 0;
    if (d.conversion == 'o' && d.alternate && leading_zeros == 0 && (count == 0 || digits[0] != '0'))
        leading_zeros = 1;
    char prefix[3];
    const bool is_signed = d.conversion == 'd' || d.conversion == 'i';
    std::size_t prefix_length = is_signed ? sign_prefix(negative, d, prefix) : 0;
    if (d.alternate && magnitude != 0 && (d.conversion == 'x' || d.conversion == 'X')) {
        prefix[prefix_length++] = '0';
        prefix[prefix_length++] = d.conversion;
    }
    put_field(out, d, d.zero_pad && d.precision < 0, prefix, prefix_length,
              static_cast<std::size_t>(leading_zeros + count), [&] {
                  put_repeated(out, '0', static_cast<std::size_t>(leading_zeros));
                  put_text(out, digits, static_cast<std::size_t>(count));
              });
}

void put_integer_argument(text_sink& out, const format_directive& d, std::va_list& args)
{
    if (d.conversion == 'd' || d.conversion == 'i') {
        long long value = 0;
        switch (d.modifier) {
        case length_modifier::l: value = va_arg(args, long); break;
        case length_modifier::ll: value = va_arg(args, long long); break;
        case length_modifier::j: value = va_arg(args, std::intmax_t); break;
        case length_modifier::z:
        case length_modifier::t: value = va_arg(args, std::ptrdiff_t); break;
        case length_modifier::hh: value = static_cast<signed char>(va_arg(args, int)); break;
        case length_modifier::h: value = static_cast<short>(va_arg(args, int)); break;
        default: value = va_arg(args, int); break;
        }
        // The magnitude in unsigned arithmetic, so the most negative value has one too.
        const auto magnitude = value < 0 ? 0 - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        put_integer(out, d, value < 0, magnitude);
        return;
    }
    unsigned long long value = 0;
    switch (d.modifier) {
    case length_modifier::l: value = va_arg(args, unsigned long); break;
    case length_modifier::ll: value = va_arg(args, unsigned long long); break;
    case length_modifier::j: value = va_arg(args, std::uintmax_t); break;
    case length_modifier::z: value = va_arg(args, std::size_t); break;
    case length_modifier::t: value = static_cast<unsigned long long>(va_arg(args, std::ptrdiff_t)); break;
    case length_modifier::hh: value = static_cast<unsigned char>(va_arg(args, unsigned int)); break;
    case length_modifier::h: value = static_cast<unsigned short>(va_arg(args, unsigned int)); break;
    default: value = va_arg(args, unsigned int); break;
    }
    put_integer(out, d, false, value);
}

// "%s" and "%c": text, cut to the precision, in a field of the width.
void put_text_argument(text_sink& out, const format_directive& d, const char* text, std::size_t length)
{
    if (d.precision >= 0 && static_cast<std::size_t>(d.precision) < length)
        length = static_cast<std::size_t>(d.precision);
    put_field(out, d, false, "", 0, length, [&] { put_text(out, text, length); });
}

}  // namespace

std::size_t report_vformat_to(char* buffer, std::size_t size, const char* format, std::va_list args_in)
{
    std::va_list args;
    va_copy(args, args_in);
    text_sink out{buffer, size, 0};
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            put(out, *p++);
            continue;
        }
        const format_directive d = parse_format_directive(p);
        if (!d.supported) {
#if !defined(NDEBUG)
            report_format_rejected(format, static_cast<int>(p - format));
#endif
            // The rest is shown as written: which arguments follow is no
            // longer known, so none is read.
            while (*p != '\0')
                put(out, *p++);
            break;
        }
        p += d.length;
        switch (d.conversion) {
        case '%':
            put(out, '%');
            break;
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            put_text_argument(out, d, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr)
                text = "(null)";
            // Reads no further than the precision allows.
            std::size_t length = 0;
            while ((d.precision < 0 || length < static_cast<std::size_t>(d.precision)) && text[length] != '\0')
                ++length;
            put_text_argument(out, d, text, length);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
            put_floating(out, va_arg(args, double), d);
            break;
        default:
            put_integer_argument(out, d, args);
            break;
        }
    }
    va_end(args);
    if (size > 0)
        buffer[out.length < size ? out.length : size - 1] = '\0';
    return out.length;
}

std::size_t report_format_to(char* buffer, std::size_t size, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const std::size_t length = report_vformat_to(buffer, size, format, args);
    va_end(args);
    return length;
}
