#include "report_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

struct conversion_spec {
    bool left_align = false;
    bool plus_sign = false;
    bool space_sign = false;
    bool zero_pad = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
    char conversion = 0;
};

// Decimal digits of a finite, non-negative, integral double, exactly.
std::string integral_digits(double value)
{
    if (value < 18446744073709551616.0)
        return std::to_string(static_cast<std::uint64_t>(value));

    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;

    // value = mantissa * 2^exponent; multiply out in base 10^9 limbs.
    constexpr std::uint64_t limb_base = 1000000000;
    std::vector<std::uint64_t> limbs;
    while (mantissa != 0) {
        limbs.push_back(mantissa % limb_base);
        mantissa /= limb_base;
    }
    while (exponent > 0) {
        const int shift = std::min(exponent, 29);
        exponent -= shift;
        std::uint64_t carry = 0;
        for (auto& limb : limbs) {
            const std::uint64_t product = (limb << shift) + carry;
            limb = product % limb_base;
            carry = product / limb_base;
        }
        while (carry != 0) {
            limbs.push_back(carry % limb_base);
            carry /= limb_base;
        }
    }

    std::string digits = std::to_string(limbs.back());
    for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it) {
        const std::string limb = std::to_string(*it);
        digits.append(9 - limb.size(), '0');
        digits += limb;
    }
    return digits;
}

// magnitude * 10^power in double precision.
double scale_by_power_of_ten(double magnitude, int power)
{
    if (power >= 0) {
        if (power <= largest_power_of_ten)
            return magnitude * power_of_ten[power];
        return (magnitude * power_of_ten[power - largest_power_of_ten]) * power_of_ten[largest_power_of_ten];
    }
    return magnitude / power_of_ten[std::min(-power, largest_power_of_ten)];
}

// "%f" digits of a finite magnitude; sets is_zero when every digit is 0.
std::string fixed_body(double magnitude, int precision, bool alternate, bool& is_zero)
{
    const int scaled_precision = std::min(precision, largest_scaled_precision);
    std::string digits;
    if (magnitude < 9007199254740992.0) {
        const double rounded = std::round(magnitude * power_of_ten[scaled_precision]);
        is_zero = rounded == 0.0;
        digits = integral_digits(rounded);
        digits.append(static_cast<std::size_t>(precision - scaled_precision), '0');
    } else {
        // From 2^53 on every double is an integer: its fraction digits are
        // zeros, and scaling could only round away (or overflow) its digits.
        is_zero = false;
        digits = integral_digits(magnitude);
        digits.append(static_cast<std::size_t>(precision), '0');
    }

    const auto fraction_digits = static_cast<std::size_t>(precision);
    if (digits.size() < fraction_digits + 1)
        digits.insert(0, fraction_digits + 1 - digits.size(), '0');
    if (precision > 0)
        digits.insert(digits.size() - fraction_digits, 1, '.');
    else if (alternate)
        digits += '.';
    return digits;
}

// "%e" body of a finite magnitude; sets is_zero when the value is zero.
std::string exponent_body(double magnitude, int precision, bool alternate, bool upper, bool& is_zero)
{
    const int scaled_precision = std::min(precision, largest_scaled_precision);
    int decimal_exponent = 0;
    double mantissa = 0.0;
    is_zero = magnitude == 0.0;
    if (!is_zero) {
        int binary_exponent = 0;
        std::frexp(magnitude, &binary_exponent);
        // magnitude lies in [2^(b-1), 2^b): this is its decimal exponent or one less.
        decimal_exponent = static_cast<int>(std::floor((binary_exponent - 1) * 0.30102999566398120));
        double scaled = scale_by_power_of_ten(magnitude, scaled_precision - decimal_exponent);
        for (int step = 0; step < 2 && scaled >= power_of_ten[scaled_precision + 1]; ++step) {
            ++decimal_exponent;
            scaled = scale_by_power_of_ten(magnitude, scaled_precision - decimal_exponent);
        }
        mantissa = std::round(scaled);
        if (mantissa >= power_of_ten[scaled_precision + 1]) {
            // Rounding carried into a new power of ten: 9.99...96 becomes 1.00...0 of the next.
            mantissa = power_of_ten[scaled_precision];
            ++decimal_exponent;
        }
    }

    std::string digits = integral_digits(mantissa);
    if (digits.size() < static_cast<std::size_t>(scaled_precision) + 1)
        digits.insert(0, static_cast<std::size_t>(scaled_precision) + 1 - digits.size(), '0');
    digits.append(static_cast<std::size_t>(precision - scaled_precision), '0');

    std::string body(1, digits[0]);
    if (precision > 0 || alternate)
        body += '.';
    body.append(digits, 1, std::string::npos);
    body += upper ? 'E' : 'e';
    body += decimal_exponent < 0 ? '-' : '+';
    std::string exponent_digits = std::to_string(std::abs(decimal_exponent));
    if (exponent_digits.size() < 3)
        exponent_digits.insert(0, 3 - exponent_digits.size(), '0');
    body += exponent_digits;
    return body;
}

std::string format_floating(double value, const conversion_spec& spec)
{
    const bool upper = spec.conversion == 'F' || spec.conversion == 'E';
    const int precision = spec.precision < 0 ? 6 : spec.precision;
    bool negative = std::signbit(value);
    const bool finite = std::isfinite(value);

    std::string body;
    if (std::isnan(value)) {
        body = upper ? "NAN" : "nan";
    } else if (std::isinf(value)) {
        body = upper ? "INF" : "inf";
    } else {
        bool is_zero = false;
        const double magnitude = std::fabs(value);
        if (spec.conversion == 'f' || spec.conversion == 'F')
            body = fixed_body(magnitude, precision, spec.alternate, is_zero);
        else
            body = exponent_body(magnitude, precision, spec.alternate, upper, is_zero);
        if (is_zero)
            negative = false;
    }

    std::string sign;
    if (negative)
        sign = "-";
    else if (spec.plus_sign)
        sign = "+";
    else if (spec.space_sign)
        sign = " ";

    const std::size_t length = sign.size() + body.size();
    const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
    if (length >= width)
        return sign + body;
    const std::size_t padding = width - length;
    if (spec.left_align)
        return sign + body + std::string(padding, ' ');
    if (spec.zero_pad && finite)
        return sign + std::string(padding, '0') + body;
    return std::string(padding, ' ') + sign + body;
}

template <typename T>
void append_c_runtime(std::string& out, const std::string& directive, T value)
{
    const int length = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (length <= 0)
        return;
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), directive.c_str(), value);
    out.append(buffer.data(), static_cast<std::size_t>(length));
}

void append_integer(std::string& out, const std::string& directive, const std::string& length_modifier,
                    bool is_signed, std::va_list& args)
{
    if (length_modifier == "l") {
        if (is_signed)
            append_c_runtime(out, directive, va_arg(args, long));
        else
            append_c_runtime(out, directive, va_arg(args, unsigned long));
    } else if (length_modifier == "ll") {
        if (is_signed)
            append_c_runtime(out, directive, va_arg(args, long long));
        else
            append_c_runtime(out, directive, va_arg(args, unsigned long long));
    } else if (length_modifier == "j") {
        if (is_signed)
            append_c_runtime(out, directive, va_arg(args, std::intmax_t));
        else
            append_c_runtime(out, directive, va_arg(args, std::uintmax_t));
    } else if (length_modifier == "z") {
        append_c_runtime(out, directive, va_arg(args, std::size_t));
    } else {
        // "hh", "h" and no modifier: the argument was promoted to int.
        if (is_signed)
            append_c_runtime(out, directive, va_arg(args, int));
        else
            append_c_runtime(out, directive, va_arg(args, unsigned int));
    }
}

}  // namespace

std::string report_vformat(const char* format, std::va_list args_in)
{
    std::va_list args;
    va_copy(args, args_in);
    std::string out;
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* directive_start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }

        conversion_spec spec;
        for (;; ++p) {
            if (*p == '-')
                spec.left_align = true;
            else if (*p == '+')
                spec.plus_sign = true;
            else if (*p == ' ')
                spec.space_sign = true;
            else if (*p == '0')
                spec.zero_pad = true;
            else if (*p == '#')
                spec.alternate = true;
            else
                break;
        }
        while (*p >= '0' && *p <= '9')
            spec.width = spec.width * 10 + (*p++ - '0');
        if (*p == '.') {
            ++p;
            spec.precision = 0;
            while (*p >= '0' && *p <= '9')
                spec.precision = spec.precision * 10 + (*p++ - '0');
        }
        std::string length_modifier;
        while (*p == 'h' || *p == 'l' || *p == 'j' || *p == 'z' || *p == 't' || *p == 'L')
            length_modifier += *p++;
        spec.conversion = *p;
        if (*p != '\0')
            ++p;
        const std::string directive(directive_start, p);

        switch (spec.conversion) {
        case 'd':
        case 'i':
            append_integer(out, directive, length_modifier, true, args);
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            append_integer(out, directive, length_modifier, false, args);
            break;
        case 'c':
            append_c_runtime(out, directive, va_arg(args, int));
            break;
        case 's':
            append_c_runtime(out, directive, va_arg(args, const char*));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
            out += format_floating(va_arg(args, double), spec);
            break;
        default:
            // Not a conversion the reports use: shown as written.
            out += directive;
            break;
        }
    }
    va_end(args);
    return out;
}

std::string report_format(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::string out = report_vformat(format, args);
    va_end(args);
    return out;
}
