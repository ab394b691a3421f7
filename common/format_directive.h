#pragma once

// The grammar of one printf-style directive, read once and used twice: by
// the compile-time check of every report_print format and by the formatter
// itself, so the two cannot disagree on where a directive ends or whether
// it is implemented. Everything here is usable in a constant expression.

enum class length_modifier : unsigned char {
    none,
    hh,
    h,
    l,
    ll,
    j,
    z,
    t,
    L,  // long double: the formatter takes doubles only
    q,  // BSD's ll
    other,  // a run of modifier letters that means nothing, such as "hhh" or "lh"
};

struct format_directive {
    int length = 0;  // characters from '%' up to and including the conversion
    bool supported = true;
    bool left_align = false;
    bool plus_sign = false;
    bool space_sign = false;
    bool zero_pad = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;  // none given
    length_modifier modifier = length_modifier::none;
    char conversion = 0;
};

namespace format_grammar {

// A width or precision beyond this is refused rather than overflow the count.
constexpr int largest_count = 99999999;

constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool is_modifier_letter(char c)
{
    return c == 'h' || c == 'l' || c == 'j' || c == 'z' || c == 't' || c == 'L' || c == 'q';
}

constexpr length_modifier modifier_of(const char* letters, int count)
{
    if (count == 0)
        return length_modifier::none;
    const char first = letters[0];
    if (count == 2 && first == letters[1])
        return first == 'h' ? length_modifier::hh : first == 'l' ? length_modifier::ll : length_modifier::other;
    if (count != 1)
        return length_modifier::other;
    switch (first) {
    case 'h': return length_modifier::h;
    case 'l': return length_modifier::l;
    case 'j': return length_modifier::j;
    case 'z': return length_modifier::z;
    case 't': return length_modifier::t;
    case 'L': return length_modifier::L;
    default: return length_modifier::q;
    }
}

constexpr bool is_integer_modifier(length_modifier m)
{
    return m != length_modifier::L && m != length_modifier::q && m != length_modifier::other;
}

// Reads a decimal count at directive[i], advancing i; false when it is too large.
constexpr bool read_count(const char* directive, int& i, int& count)
{
    count = 0;
    bool fits = true;
    for (; is_digit(directive[i]); ++i) {
        if (count > (largest_count - 9) / 10)
            fits = false;
        else
            count = count * 10 + (directive[i] - '0');
    }
    return fits;
}

}  // namespace format_grammar

// Reads the directive that starts with the '%' at directive[0]. A directive
// that ends with the format has the length up to the end and is unsupported.
constexpr format_directive parse_format_directive(const char* directive)
{
    using namespace format_grammar;
    format_directive d;
    int i = 1;
    for (;; ++i) {
        const char c = directive[i];
        if (c == '-')
            d.left_align = true;
        else if (c == '+')
            d.plus_sign = true;
        else if (c == ' ')
            d.space_sign = true;
        else if (c == '0')
            d.zero_pad = true;
        else if (c == '#')
            d.alternate = true;
        else
            break;
    }
    if (directive[i] == '*') {
        d.supported = false;
        ++i;
    }
    d.supported = read_count(directive, i, d.width) && d.supported;
    if (directive[i] == '$') {  // a positional argument
        d.length = i + 1;
        d.supported = false;
        return d;
    }
    if (directive[i] == '.') {
        ++i;
        if (directive[i] == '*') {
            d.supported = false;
            ++i;
        }
        d.supported = read_count(directive, i, d.precision) && d.supported;
    }
    const int modifier_start = i;
    while (is_modifier_letter(directive[i]))
        ++i;
    d.modifier = modifier_of(directive + modifier_start, i - modifier_start);
    d.conversion = directive[i];
    if (d.conversion == '\0') {
        d.length = i;
        d.supported = false;
        return d;
    }
    d.length = i + 1;
    switch (d.conversion) {
    case '%':
        // Only "%%" itself: a flag, width or modifier before it means nothing.
        d.supported = d.supported && i == 1;
        break;
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        d.supported = d.supported && is_integer_modifier(d.modifier);
        break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
        d.supported = d.supported && (d.modifier == length_modifier::none || d.modifier == length_modifier::l);
        break;
    case 'c':
    case 's':
        d.supported = d.supported && d.modifier == length_modifier::none;
        break;
    default:
        d.supported = false;
        break;
    }
    return d;
}

// The offset of the first directive in format that the formatter does not
// implement, or -1 when it implements them all. Usable in a constant
// expression, so a format written at a call site can be checked there:
//   static_assert(report_unsupported_directive("%6.1f \n") < 0);
constexpr int report_unsupported_directive(const char* format)
{
    for (int i = 0; format[i] != '\0';) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        const format_directive d = parse_format_directive(format + i);
        if (!d.supported)
            return i;
        i += d.length;
    }
    return -1;
}
