#pragma once

// The formatter's table of floating-point cases: a format, a value and the
// text it must give. Shared by the hosted GoogleTest suite and the check of
// the static 32-bit build, so both hold the same digits to the same table.

namespace report_format_cases {

struct floating_case {
    const char* format;
    double value;
    const char* expected;
};

constexpr double inf = __builtin_inf();
constexpr double nan_value = __builtin_nan("");

const floating_case floating_cases[] = {
    // Ties round half away from zero on the value scaled in double,
    // where the C library rounds the exact binary value half to even.
    floating_case{"%.2f", 0.125, "0.13"}, floating_case{"%.2f", 0.015, "0.02"},
    floating_case{"%.2f", -0.125, "-0.13"}, floating_case{"%6.1f", 0.25, "   0.3"},
    floating_case{"%11.0f", 0.5, "          1"}, floating_case{"%11.0f", 2.5, "          3"},
    floating_case{"%11.0f", -2.5, "         -3"}, floating_case{"%11.2f", 12.345, "      12.35"},
    floating_case{"%8.1f", 2.3192184, "     2.3"}, floating_case{"%6.1f", 33.2999992370605469, "  33.3"},
    floating_case{"%6.1f", 50000.0, "50000.0"},
    // No zero carries a minus sign.
    floating_case{"%11.2f", -0.0, "       0.00"}, floating_case{"%11.2f", -0.004, "       0.00"},
    floating_case{"%11.2f", -0.005, "      -0.01"}, floating_case{"%11.0f", -0.4, "          0"},
    floating_case{"%16.8e", -0.0, " 0.00000000e+000"},
    // Huge values print every digit of the integral double.
    floating_case{"%11.0f", 1e20, "100000000000000000000"},
    floating_case{"%11.0f", 1.7976931348623157e308,
                  "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
                  "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
                  "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
                  "168738177180919299881250404026184124858368"},
    floating_case{"%11.2f", 1e300,
                  "100000000000000005250476025520442024870446858110815915491585411551180245798890819578637137"
                  "508044786404370444383288387817694252323536043057564479218478670698284838720092657580373783"
                  "023379478809005936895323497079994508111903896764088007465274278014249457925878882005684283"
                  "8115669472196386865459400540160.00"},
    // Exponents carry a sign and at least three digits.
    floating_case{"%16.8e", 7.41628980e-14, " 7.41628980e-014"},
    floating_case{"%16.8e", 1.6e-16, " 1.60000000e-016"},
    floating_case{"%16.8e", 1.5999999740402544e-16, " 1.59999997e-016"},
    floating_case{"%16.8e", -1.49880108e-14, "-1.49880108e-014"},
    floating_case{"%16.8e", 0.0, " 0.00000000e+000"}, floating_case{"%16.8e", 1.0, " 1.00000000e+000"},
    floating_case{"%16.8e", 1e300, " 1.00000000e+300"}, floating_case{"%16.8e", 5e-324, " 4.94065646e-324"},
    floating_case{"%e", 123456.0, "1.234560e+005"}, floating_case{"%.0e", 25.0, "3e+001"},
    // Rounding that carries into the next power of ten.
    floating_case{"%16.8e", 9.9999999996e-5, " 1.00000000e-004"},
    floating_case{"%16.8e", -9.99999999951e10, "-1.00000000e+011"},
    floating_case{"%11.2f", 9.999, "      10.00"}, floating_case{"%6.1f", 99.96, " 100.0"},
    // inf and nan: lower case, sign bit shown, width applies, precision does not.
    floating_case{"%11.0f", inf, "        inf"}, floating_case{"%11.2f", -inf, "       -inf"},
    floating_case{"%16.8e", inf, "             inf"}, floating_case{"%16.8e", -inf, "            -inf"},
    floating_case{"%11.2f", nan_value, "        nan"}, floating_case{"%11.2f", -nan_value, "       -nan"},
    floating_case{"%-6.1f|", inf, "inf   |"}, floating_case{"%011.2f", inf, "        inf"},
    // Flags.
    floating_case{"%-8.1f|", 2.5, "2.5     |"}, floating_case{"%08.2f", -1.5, "-0001.50"},
    floating_case{"%+.1f", 1.0, "+1.0"}, floating_case{"% .1f", 1.0, " 1.0"},
};

}  // namespace report_format_cases
