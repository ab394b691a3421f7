// The dense linear-system benchmark: factors and solves a fixed 100 x 100
// system in eight timed runs, checks the first solution's residual and
// prints a timing table and a rating in kflops.
//
// Build-time choices: SOLVMAT_SINGLE (working type) and SOLVMAT_LABEL (the
// processor named in the banner).

#include "bench_clock.h"
#include "lu_kernels.h"
#include "rating.h"
#include "report_output.h"
#include "residual.h"
#include "test_problem.h"

#include <cstdint>
#include <cstdlib>

#ifndef SOLVMAT_LABEL
#error "SOLVMAT_LABEL must name the processor of the banner"
#endif

namespace {

using namespace SOLVMAT_NAMESPACE;
using std::int32_t;

#if SOLVMAT_SINGLE
constexpr const char* precision_word = "Single ";
#else
constexpr const char* precision_word = "Double ";
#endif

constexpr int32_t n = 100;
constexpr int32_t reps = 2;

// All runs share this storage, so each one destroys the factors and solution of the run before.
// There is room for 200 columns at either leading dimension; the runs use the first 100.
real_t matrix_201[200 * 201];
real_t matrix_200[200 * 200];
real_t rhs[200];
real_t x[200];
int32_t pivots[200];
int32_t zero_pivot;

// Rows: dgefa, dgesl, total, kflops, unit, ratio; one column per run.
real_t timing_table[6][8];

// main sets both before the first derive_column, which divides by ref_total.
real_t op_count;
real_t ref_total;

// The division by 100 takes a tick as a hundredth of a second, so a shorter interval can come out
// as zero.
real_t clock_seconds()
{
    return static_cast<real_t>(bench_clock_ticks() / 100.0);
}

// Turns the table round for printing: each run's column becomes one output line.
void print_column(int j)
{
    report_print("%11.2f%11.2f%11.2f%11.0f%11.2f%11.2f\n", static_cast<double>(timing_table[0][j]),
                 static_cast<double>(timing_table[1][j]), static_cast<double>(timing_table[2][j]),
                 static_cast<double>(timing_table[3][j]), static_cast<double>(timing_table[4][j]),
                 static_cast<double>(timing_table[5][j]));
}

// Fills rows 0 and 1 of column c. The system is generated anew outside the timed parts, because
// dgefa overwrites the matrix and dgesl the right-hand side.
void measure_single_run(int c, real_t* a, int32_t lead_dim)
{
    real_t matrix_max = 0;
    fill_system(a, lead_dim, n, rhs, matrix_max);

    real_t start = clock_seconds();
    dgefa(a, lead_dim, n, pivots, zero_pivot);
    timing_table[0][c] = static_cast<real_t>(static_cast<double>(clock_seconds()) - start);

    start = clock_seconds();
    dgesl(a, lead_dim, n, pivots, rhs, 0);
    timing_table[1][c] = static_cast<real_t>(static_cast<double>(clock_seconds()) - start);
}

// The generation inside the factor loop is timed separately and subtracted.
void measure_averaged_run(int c, real_t* a, int32_t lead_dim)
{
    real_t matrix_max = 0;
    real_t gen = 0;
    real_t start = clock_seconds();
    for (int32_t r = 0; r < reps; ++r) {
        const real_t t = clock_seconds();
        fill_system(a, lead_dim, n, rhs, matrix_max);
        // Adds this pass's generation time to gen; dgefa stays outside the inner interval and so
        // is left in the difference below.
        gen = static_cast<real_t>((static_cast<double>(gen) + clock_seconds()) - t);
        dgefa(a, lead_dim, n, pivots, zero_pivot);
    }
    timing_table[0][c] = static_cast<real_t>(((static_cast<double>(clock_seconds()) - start) - gen) / reps);

    // The factors of the last pass serve both solves. The second solve starts from the first one's
    // solution, as dgesl overwrites rhs; only the time is kept.
    start = clock_seconds();
    for (int32_t r = 0; r < reps; ++r)
        dgesl(a, lead_dim, n, pivots, rhs, 0);
    timing_table[1][c] = static_cast<real_t>((static_cast<double>(clock_seconds()) - start) / reps);
}

void derive_column(int c)
{
    const auto total = static_cast<real_t>(static_cast<double>(timing_table[0][c]) + timing_table[1][c]);
    timing_table[2][c] = total;
    timing_table[3][c] = static_cast<real_t>(op_count / (1000.0 * total));
    timing_table[4][c] = static_cast<real_t>(2000.0 / timing_table[3][c]);
    timing_table[5][c] = static_cast<real_t>(static_cast<double>(total) / ref_total);
}

}  // namespace

int main()
{
    report_print("Solvmat/2 for " SOLVMAT_LABEL "\n\n");
    report_print("Unrolled ");
    report_print("%s", precision_word);
    report_print("Precision Solvmat\n\n");

    // For n = 100 this is 666666.67 for factoring plus 20000 for solving, about 686667 operations.
    op_count = static_cast<real_t>((2.0 * (n * n * n)) / 3.0 + 2.0 * (n * n));
    ref_total = static_cast<real_t>(0.056);
    measure_single_run(0, matrix_201, 201);
    // Has to follow run 0 directly: it reads the solution from rhs, which the next run overwrites.
    // It also replaces the factors in matrix_201, which is harmless as every run generates its own
    // matrix.
    const residual_values residual = check_residual(matrix_201, 201, n, rhs, x);

    report_print("%s", residual_header);
    report_print(residual_format, static_cast<double>(residual.norm_resid), static_cast<double>(residual.resid),
                 static_cast<double>(residual.machep), residual.first_error, residual.last_error);
    report_print("    times are reported for matrices of order %5d\n", n);
    report_print("      dgefa      dgesl      total       kflops     unit"
                 "      ratio\n");

    derive_column(0);
    report_print(" times for array with leading dimension of%5d\n", 201);
    print_column(0);

    measure_single_run(1, matrix_201, 201);
    derive_column(1);
    measure_single_run(2, matrix_201, 201);
    derive_column(2);
    // Printing waits until runs 1 to 3 are done, so that no output falls between them.
    measure_averaged_run(3, matrix_201, 201);
    derive_column(3);
    print_column(1);
    print_column(2);
    print_column(3);

    // Columns 4 to 7 repeat the pattern with leading dimension 200: three single runs, then an
    // averaged one.
    for (int c = 4; c < 7; ++c) {
        measure_single_run(c, matrix_200, 200);
        derive_column(c);
    }
    measure_averaged_run(7, matrix_200, 200);
    derive_column(7);
    // The rating is the slower of the two averaged runs, columns 3 and 7; 1373 and 1400 would give
    // 1373.
    const real_t kf = timing_table[3][3] < timing_table[3][7] ? timing_table[3][3] : timing_table[3][7];
    const int32_t kflops_rating_value = kflops_rating(kf);

    report_print(" times for array with leading dimension of%4d\n", 200);
    for (int c = 4; c < 8; ++c)
        print_column(c);

    report_print("Unrolled ");
    report_print("%s", precision_word);
    report_print(" Precision %5d Kflops ; %d Reps \n", kflops_rating_value, reps);
    // The value of report_finish becomes the exit status of the program.
    std::exit(report_finish());
}
