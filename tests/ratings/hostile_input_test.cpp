// The runner given what an unkind user or a broken environment gives it:
// every case ends within its time limit with a status and one line, and a
// result file is complete or as it was.

#include "test_support.h"
#ifdef VALGRIND_COMMAND
#include "callgrind.h"
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Pasted as it stands into shell command lines, so it begins each command and the flags follow it.
const std::string ratings = program_command(RATINGS);
// The leading space lets the flags be appended straight to ratings. One workload, timed three
// times for a millisecond, keeps a complete run short enough for the 20 s limits.
const std::string quick =
    " --processes=1 --benchmark_filter=mix_kernel/single --benchmark_min_time=0.001 --benchmark_repetitions=3";
// For tests that start two copies; these need two allowed CPUs, which the caller checks with
// allowed_cpu_count() first.
const std::string quick_copies =
    " --copies=2 --benchmark_filter=mix_kernel/double --benchmark_min_time=0.1 --benchmark_repetitions=2";

// Counts the CPUs in this process's affinity mask, which the runner inherits, rather than those of
// the machine: in a container or under taskset the two differ. The set is cleared first, so a
// failed call counts 0 and the cases with copies are left out.
int allowed_cpu_count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}

// A directory of the test's own, as tests run side by side.
std::string fresh_directory()
{
    // mkdtemp replaces the six X in place, so it needs a writable, null-terminated buffer, hence
    // the copy into a vector.
    std::string pattern = ::testing::TempDir() + "ratings_hostile_XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    // The closing slash lets callers append a file name directly. An empty string means that no
    // directory could be made, and most callers assert against it before building paths.
    return mkdtemp(text.data()) != nullptr ? std::string(text.data()) + "/" : std::string();
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before a runner is started on it.
void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// The names in a directory that start with '.', other than . and ..
std::vector<std::string> hidden_files(const std::string& directory)
{
    // The runner's temporary file has a name starting with a dot, so this is how the tests see
    // whether one exists. A directory that cannot be opened gives the same empty list as one
    // without hidden files.
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name[0] == '.' && name != "." && name != "..")
            names.push_back(name);
    }
    if (dir)
        closedir(dir);
    return names;
}

// True when the first newline is also the last character: "ab\n" has it at 2, which is size 3 less
// 1. The test for empty text is needed, since there size() - 1 wraps round to npos, which is also
// what find returns, and no output would pass as one line.
bool one_line(const std::string& text)
{
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// The command line, with standard error as its output, ended by SIGKILL
// after seconds; a killed run has no exit status and fails every case.
program_run run_limited(const std::string& arguments, int seconds)
{
    // The order of the redirections matters: standard error is first pointed at the captured
    // output, and only then is standard output discarded. The other way round both would be
    // discarded.
    return run_program("timeout -s KILL " + std::to_string(seconds) + " " + ratings + " " + arguments +
                       " 2>&1 >/dev/null");
}

// The arguments go to the shell unescaped, so a case with parentheses, bars or stars must carry
// its own single quotes.
struct hostile_case {
    std::string arguments;
    int status;
    std::string words;  // in the one line on standard error
};

// A refusal is said at once, before any run: 20 s is far less than a run
// with the default repetitions takes, so a check left until after the run
// fails too, and so does a filter that backtracks or a hang. No words: the
// case is accepted, with nothing on standard error.
void expect_answers(const std::vector<hostile_case>& cases)
{
    for (const hostile_case& c : cases) {
        const program_run run = run_limited(c.arguments, 20);
        EXPECT_EQ(run.exit_status, c.status) << c.arguments << ": " << run.output;
        // An accepted case has to stay silent; it leaves the loop here because one_line() rejects
        // empty output.
        if (c.words.empty()) {
            EXPECT_EQ(run.output, "") << c.arguments;
            continue;
        }
        EXPECT_TRUE(one_line(run.output)) << c.arguments << ": " << run.output;
        EXPECT_NE(run.output.find(c.words), std::string::npos) << c.arguments << ": " << run.output;
    }
}

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

TEST(RatingsHostile, AnswersHostileFlagsAtOnce)
{
    const std::string nested = repeated("(", 20000) + "a" + repeated(")", 20000);
    const std::string list = "--benchmark_list_tests ";
    const std::string bounded_time = "--benchmark_min_time must be at most 3600 seconds, since every repetition";
    expect_answers({
        {list + "'--benchmark_filter=(.*)*x'", 0, ""},
        {quick + " '--benchmark_filter=(.*)*x.*/single'", 0, ""},
        {list + "'--benchmark_filter=" + nested + "'", 0, ""},
        {list + "--benchmark_filter=" + repeated("a", 100000), 2, "(100000 characters); the workloads are"},
        {list + "'--benchmark_filter=" + repeated("a|", 50000) + "a'", 2, "(100001 characters) is too large to match"},
        {list + "'--benchmark_filter=((a{255}){255}){255}'", 2, "is too large to match names with"},
        {list + "'--benchmark_filter=('", 2, "the filter '(' is not a valid regular expression"},
        // Listed, so that a bound that is missing cannot take the machine's memory.
        {list + "--benchmark_repetitions=2147483647", 2, "at most 10000, since every repetition is kept in memory"},
        {list + "--benchmark_repetitions=99999999999999999999", 2, "at most 10000"},
        {"--benchmark_min_time=1e308", 2, bounded_time},
        {"--benchmark_min_time=inf", 2, bounded_time},
        {"--copies=2 --benchmark_min_time=1e308", 2, bounded_time},
        {"--benchmark_min_time=0", 2, "--benchmark_min_time must be more than 0, since each repetition is timed"},
        {"--benchmark_min_time=1e-400", 2, "--benchmark_min_time must be more than 0"},
        {"--benchmark_min_time=nan", 2, "--benchmark_min_time needs a number of seconds, not 'nan'"},
        {"--benchmark_min_warmup_time=inf", 2, "since every workload is first run untimed for that long"},
        {list + "--benchmark_min_warmup_time=0", 0, ""},
        {list + "--frobnicate", 2, "unrecognized option '--frobnicate'"},
        {list + "--v=abc", 2, "--v needs a whole number, not 'abc'"},
        {list + "--v=99999999999", 2, "--v needs a whole number, not '99999999999'"},
        {list + "--v=2", 0, ""},
        {list + "--copies=0", 2, "--copies=0: at least one copy is needed"},
        {"--benchmark_list_tests=maybe", 2, "--benchmark_list_tests must be true or false, not 'maybe'"},
        {list + "--benchmark_color=maybe", 2, "--benchmark_color must be auto, true or false (or yes, no, 1, 0), not 'maybe'"},
        {list + "--benchmark_color=auto", 0, ""},
        {list + "--benchmark_context=foo", 2,
         "--benchmark_context must be KEY=VALUE pairs separated by commas, as --benchmark_context=a=1,b=2, not 'foo'"},
        {list + "--benchmark_context==1", 2, "--benchmark_context must be KEY=VALUE pairs"},
        {list + "--benchmark_context=a=1,b=2", 0, ""},
        {list + "--benchmark_report_aggregates_only=maybe", 2,
         "--benchmark_report_aggregates_only must be true or false, not 'maybe'"},
        {quick + " --benchmark_report_aggregates_only=true", 0, ""},
        {quick + " --processes=3 --benchmark_report_aggregates_only", 0, ""},
        {quick + " --processes=3 --benchmark_display_aggregates_only=true", 0, ""},
        {list + "--processes 3", 0, ""},
        {list + "--processes 4", 2, "--processes must be an odd number"},
        {list + "--processes", 2, "--processes needs an odd number of processes from 1 to"},
    });
}

TEST(RatingsHostile, GoogleBenchmarksEnvironmentTakesOverNothing)
{
    const std::string directory = fresh_directory();
    ASSERT_FALSE(directory.empty());
    // Google Benchmark takes defaults for its flags from such variables. A listing or a foreign
    // filter would lose the result row looked for below, and an output file would appear in the
    // directory.
    const program_run run = run_program("BENCHMARK_FILTER='(.*)*x' BENCHMARK_LIST_TESTS=true BENCHMARK_OUT=" +
                                        directory + "env.json timeout -s KILL 20 " + ratings + quick);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    // The newline before and the space after the name ask for a row with figures; a line holding
    // just the name does not match.
    EXPECT_NE(run.output.find("\nmix_kernel/single "), std::string::npos) << run.output;
    EXPECT_NE(access((directory + "env.json").c_str(), F_OK), 0) << "Google Benchmark wrote BENCHMARK_OUT";
}

TEST(RatingsHostile, RefusesOutFilesThatCannotTakeTheResults)
{
    const std::string directory = fresh_directory();
    ASSERT_FALSE(directory.empty());
    const std::string fifo = directory + "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<hostile_case> cases = {
        {"--benchmark_out=", 2, "--benchmark_out needs a file name"},
        {"--benchmark_out", 2, "--benchmark_out needs a file name, given as --benchmark_out=FILE"},
        {"--benchmark_out=" + fifo, 2, "--benchmark_out=" + fifo + ": is a FIFO that nobody reads"},
        {"--benchmark_out=" + directory, 2, ": is a directory, not a regular file"},
        {"--benchmark_out=" + directory + "missing/r.json", 2, "cannot be created: No such file or directory"},
    };
    if (allowed_cpu_count() >= 2) {
        cases.push_back({"--copies=2 --benchmark_out=" + directory + "missing/c.json", 2, "cannot be created"});
        cases.push_back({"--copies=2 --benchmark_out=" + fifo, 2, "is a FIFO that nobody reads"});
    }
    expect_answers(cases);
    EXPECT_TRUE(hidden_files(directory).empty());
}

// Ends the runner by a signal once its temporary file exists, the old
// result file in place. Returns the wait status.
int interrupted_run(const std::string& arguments_text, int signal_number, const std::string& directory)
{
    // The child becomes the runner itself: the shell's exec keeps the process id, so the signal
    // reaches the runner and not a shell in between, and the status waited for is the runner's
    // own.
    const pid_t pid = fork();
    if (pid == 0) {
        // As from a terminal: a background shell would ignore SIGINT and SIGQUIT.
        std::signal(signal_number, SIG_DFL);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl("/bin/sh", "sh", "-c", ("exec " + ratings + arguments_text).c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _Exit skips the exit handlers and the buffered output that
        // the child has copied from the test program.
        std::_Exit(127);
    }
    // Waits up to 3000 times 10 ms, about 30 s, then sends the signal in any case. The directory
    // must hold no hidden file beforehand, or the wait would end before the runner has made its
    // own.
    for (int tries = 0; tries < 3000 && hidden_files(directory).empty(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, signal_number);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(RatingsHostile, AnInterruptedRunKeepsTheOldFileAndLeavesNoTemporary)
{
    std::vector<std::string> modes = {""};
    if (allowed_cpu_count() >= 2)
        modes.push_back(" --copies=2");
    for (const std::string& mode : modes) {
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGKILL}) {
            const std::string directory = fresh_directory();
            ASSERT_FALSE(directory.empty());
            const std::string path = directory + "r.json";
            write_text(path, "old results\n");
            const int status = interrupted_run(mode + " --benchmark_out=" + path, s, directory);
            const std::string what = mode + " signal " + std::to_string(s);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == s) << what << ": " << status;
            EXPECT_EQ(read_file(path), "old results\n") << what;
            const std::vector<std::string> left = hidden_files(directory);
            if (s == SIGKILL) {
                // Only the temporary can be left, under a name that says what it is.
                ASSERT_EQ(left.size(), 1u) << what;
                EXPECT_EQ(left[0].rfind(".r.json.", 0), 0u) << left[0];
                EXPECT_EQ(left[0].size(), std::string(".r.json.XXXXXX.tmp").size()) << left[0];
                EXPECT_EQ(left[0].substr(left[0].size() - 4), ".tmp") << left[0];
            } else {
                EXPECT_TRUE(left.empty()) << what << ": " << (left.empty() ? "" : left[0]);
            }
        }
    }
}

TEST(RatingsHostile, AFailedRunKeepsTheOldFile)
{
    const std::string directory = fresh_directory();
    ASSERT_FALSE(directory.empty());
    const std::string path = directory + "r.json";
    write_text(path, "old results\n");
    // With a file size limit of 0, writing data to a regular file fails. SIGXFSZ would by default
    // kill the runner; ignored in the subshell, it stays ignored across exec, and the write
    // returns an error that the runner must report.
    const program_run run = run_program("(trap '' XFSZ; ulimit -f 0; exec " + ratings + quick +
                                        " --benchmark_out=" + path + ") 2>&1 >/dev/null");
    EXPECT_EQ(run.exit_status, 1) << run.output;
    EXPECT_EQ(read_file(path), "old results\n");
    EXPECT_TRUE(hidden_files(directory).empty());
}

// Google Benchmark's JSON begins so; anything before it came from a stream
// that the file took over.
const std::string json_start = "{\n  \"context\": {\n";

struct out_file_case {
    std::string name;
    std::string set_up;       // shell commands in the case's directory, before the runner
    std::string arguments;    // after quick
    std::string redirection;  // after 2>errors
    int status;
    std::string words;  // in the one line of errors; none: errors is empty
    std::string check;  // a shell condition on the directory afterwards
};

const std::string no_temporary = " && [ -z \"$(ls -A | grep '^\\.')\" ]";
const std::string has_json = "grep -q '\"context\": {' ";

// A /dev of the case's own in a mount namespace, so that a runner that
// renames over a device replaces a node of this mount, never the machine's:
// the nodes the cases name, and the links to the descriptors.
const std::string private_dev =
    "mount -t tmpfs -o mode=755 synthbench-test-dev /dev && mknod -m 666 /dev/null c 1 3 && "
    "mknod -m 666 /dev/full c 1 7 && mknod -m 666 /dev/zero c 1 5 && mknod -m 444 /dev/urandom c 1 9 && "
    "ln -s /proc/self/fd /dev/fd && ln -s /proc/self/fd/0 /dev/stdin && ln -s /proc/self/fd/1 /dev/stdout && "
    "ln -s /proc/self/fd/2 /dev/stderr";

// Why the cases that name a device cannot run here, or empty.
std::string no_private_dev()
{
    if (run_program("unshare -m --propagation private sh -c " + shell_quote(private_dev) + " 2>/dev/null")
            .exit_status != 0)
        return "no mount namespace with a /dev of its own for this user (unshare -m and mount -t tmpfs, as root)";
    return {};
}

// Each case runs and is checked in a directory of its own, in one shell, and
// with a private /dev where in_private_dev; errors and the runner's status
// are kept outside the directory, which the checks look through.
void check_out_file_cases(const std::vector<out_file_case>& cases, bool in_private_dev)
{
    for (const out_file_case& c : cases) {
        const std::string directory = fresh_directory();
        const std::string outside = fresh_directory();
        ASSERT_FALSE(directory.empty() || outside.empty());
        const std::string run = "cd " + shell_quote(directory) + " && { " + c.set_up + "\n:\n} && exec " + ratings +
                                quick + " " + c.arguments + " 2>" + shell_quote(outside + "errors") + " " +
                                c.redirection;
        const std::string check = "cd " + shell_quote(directory) + " && " + c.check;
        const std::string both = std::string(in_private_dev ? private_dev + " || exit 125; " : "") +
                                 "sh -c \"$1\"; echo $? >\"$3\"; exec sh -c \"$2\"";
        const program_run checked =
            run_program(std::string(in_private_dev ? "unshare -m --propagation private " : "") + "sh -c " +
                        shell_quote(both) + " sh " + shell_quote(run) + " " + shell_quote(check) + " " +
                        shell_quote(outside + "status"));
        const std::string errors = read_file(outside + "errors");
        EXPECT_EQ(read_file(outside + "status"), std::to_string(c.status) + "\n") << c.name << ": " << errors;
        if (c.words.empty()) {
            EXPECT_EQ(errors, "") << c.name;
        } else {
            EXPECT_TRUE(one_line(errors)) << c.name << ": " << errors;
            EXPECT_NE(errors.find(c.words), std::string::npos) << c.name << ": " << errors;
        }
        EXPECT_EQ(checked.exit_status, 0) << c.name << ": " << c.check;
    }
}

TEST(RatingsHostile, TheOutFileKeepsLogsAndLinks)
{
    const std::string fill = "(for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do [ -s got ] && break; sleep 1; done)";
    const std::vector<out_file_case> cases = {
        {"/proc/self/fd/1 to a log", "echo old >log.txt", "--benchmark_out=/proc/self/fd/1", ">>log.txt", 0, "",
         "[ \"$(head -n 1 log.txt)\" = old ] && " + has_json + "log.txt"},
        {"a FIFO that is read", "mkfifo f; cat f >got & exec 4<>f", "--benchmark_out=f", ">/dev/null", 0, "",
         // Opened and closed once more, so that a reader still waiting to open ends.
         fill + "; { : <>f; } && [ -p f ] && " + has_json + "got"},
        {"a file of mode 0600", "echo old >r.json; chmod 600 r.json", "--benchmark_out=r.json", ">/dev/null", 0, "",
         "[ \"$(stat -c %a r.json)\" = 600 ] && " + has_json + "r.json" + no_temporary},
        {"a link to a file", "echo old >t.json; chmod 640 t.json; ln -s t.json l.json", "--benchmark_out=l.json",
         ">/dev/null", 0, "",
         "[ \"$(readlink l.json)\" = t.json ] && [ \"$(stat -c %a t.json)\" = 640 ] && " + has_json + "t.json" +
             no_temporary},
        {"a link to a link in a folder", "mkdir sub; echo old >sub/t.json; ln -s t.json sub/l; ln -s sub/l top",
         "--benchmark_out=top", ">/dev/null", 0, "",
         "[ \"$(readlink top)\" = sub/l ] && [ \"$(readlink sub/l)\" = t.json ] && " + has_json + "sub/t.json" +
             " && [ -z \"$(ls -A sub | grep '^\\.')\" ]"},
        {"a link to a file by --json", "echo old >t.json; chmod 640 t.json; ln -s t.json l.json", "--json l.json",
         ">/dev/null", 0, "",
         "[ \"$(readlink l.json)\" = t.json ] && [ \"$(stat -c %a t.json)\" = 640 ] && " + has_json + "t.json" +
             no_temporary},
        {"a FIFO that is read, by --json", "mkfifo f; cat f >got & exec 4<>f", "--json=f", ">/dev/null", 0, "",
         fill + "; { : <>f; } && [ -p f ] && " + has_json + "got"},
        {"a dangling link", "ln -s made.json d.json", "--benchmark_out=d.json", ">/dev/null", 0, "",
         "[ \"$(readlink d.json)\" = made.json ] && " + has_json + "made.json" + no_temporary},
        {"a file size limit", "ulimit -f 1", "--benchmark_out=big.json", ">/dev/null", 1,
         "the ratings could not be written to big.json: File too large", "[ ! -e big.json ]" + no_temporary},
        {"a hang-up under nohup", "trap '' HUP; (sleep 0.5; kill -HUP $$) &",
         "--benchmark_min_time=0.5 --benchmark_out=r.json", ">/dev/null", 0, "", has_json + "r.json" + no_temporary},
        {"a hang-up under nohup, processes", "trap '' HUP; (sleep 0.5; kill -HUP $$) &",
         "--processes=3 --benchmark_min_time=0.2 --benchmark_out=r.json", ">/dev/null", 0, "",
         has_json + "r.json" + no_temporary},
    };
    check_out_file_cases(cases, false);
}

// Every case that names a device or /dev's links runs on a private /dev: a
// runner that renames over them, run as root, would otherwise replace the
// machine's /dev/stdout or /dev/full.
TEST(RatingsHostile, TheOutFileKeepsDevicesAndTheirLinks)
{
    if (const std::string why = no_private_dev(); !why.empty())
        GTEST_SKIP() << why;
    std::vector<out_file_case> cases = {
        {"stdout appended to a log", "echo old >log.txt", "--benchmark_out=/dev/stdout", ">>log.txt", 0, "",
         "[ \"$(head -n 1 log.txt)\" = old ] && " + has_json + "log.txt && grep -q '^Workload ' log.txt" +
             no_temporary + " && [ -L /dev/stdout ]"},
        {"stderr appended to a log", "echo old >err.log", "--benchmark_out=/dev/stderr", ">/dev/null 2>>err.log", 0,
         "", "[ \"$(head -n 1 err.log)\" = old ] && " + has_json + "err.log && [ -L /dev/stderr ]"},
        {"/dev/fd/3 to a log", "echo old >log3.txt", "--benchmark_out=/dev/fd/3", ">/dev/null 3>>log3.txt", 0, "",
         "[ \"$(head -n 1 log3.txt)\" = old ] && " + has_json + "log3.txt && [ -L /dev/fd ]"},
        {"a link to /dev/stdout", "echo old >log.txt; ln -s /dev/stdout out", "--benchmark_out=out", ">>log.txt", 0, "",
         "[ -L out ] && [ -L /dev/stdout ] && [ \"$(head -n 1 log.txt)\" = old ] && " + has_json + "log.txt"},
        {"a full device", "", "--benchmark_out=/dev/full", ">/dev/null", 1,
         "the ratings could not be written to /dev/full: No space left on device",
         "[ -c /dev/full ] && [ -z \"$(ls -A /dev | grep '^\\.')\" ]"},
        {"the null device", "", "--benchmark_out=/dev/null", ">/dev/null", 0, "",
         "[ -c /dev/null ] && [ ! -s /dev/null ] && [ -z \"$(ls -A /dev | grep '^\\.')\" ]"},
    };
    if (allowed_cpu_count() >= 2)
        cases.push_back({"copies to stdout appended to a log", "echo old >log.txt",
                         // Windows long enough for a unit in every build, -O0 included.
                         "--copies=2 --benchmark_filter=integer_passes --benchmark_min_time=0.1 "
                         "--benchmark_out=/dev/stdout",
                         ">>log.txt", 0, "",
                         "[ \"$(head -n 1 log.txt)\" = old ] && grep -q '\"copies\": \"2\"' log.txt && "
                         "[ -L /dev/stdout ]"});
    check_out_file_cases(cases, true);
    struct stat null_device, standard_output;
    ASSERT_EQ(stat("/dev/null", &null_device), 0);
    ASSERT_EQ(lstat("/dev/stdout", &standard_output), 0);
    EXPECT_TRUE(S_ISCHR(null_device.st_mode)) << "the machine's /dev/null is no longer a device";
    EXPECT_TRUE(S_ISLNK(standard_output.st_mode)) << "the machine's /dev/stdout is no longer a link";
}

TEST(RatingsHostile, WithoutProcTheHeaderSaysUnknown)
{
#ifdef RATINGS_SANITIZED
    GTEST_SKIP() << "a sanitized runner cannot end well without /proc: its runtime reads its options and looks for "
                    "leaks there";
#endif
    if (run_program("unshare -m true 2>/dev/null").exit_status != 0)
        GTEST_SKIP() << "no mount namespace for this user";
    const program_run run =
        run_program("unshare -m sh -c " + shell_quote("mount -t tmpfs none /proc && exec " + ratings + quick) +
                    " 2>/dev/null");
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(run.output.rfind("Processor:    unknown processor, unknown logical cores, unknown MHz\n", 0), 0u)
        << run.output;
}

// The runner stopped (Ctrl-Z, or SIGSTOP to it alone) for longer than its
// watchdog's patience (9 s for these workers), then continued: the run ends
// well. The stop falls in the second of the three workers. (The copies'
// watchdog, whose patience grows with the windows, is stopped so in
// copies_test.)
TEST(RatingsHostile, AStoppedRunnerResumesAndEndsWell)
{
    const std::string directory = fresh_directory();
    ASSERT_FALSE(directory.empty());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout) ||
            !std::freopen("errors", "w", stderr))
            std::_Exit(127);
        const std::string command =
            "exec " + ratings + quick + " --processes=3 --benchmark_min_time=0.1 --benchmark_out=r.json";
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    // Stopped while a worker measures, for longer than a worker's patience,
    // which the runner must not count against it.
    bool stopped = false;
    int status = 0;
    for (int tries = 0; tries < 3000 && !stopped; ++tries) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (!children_of(pid).empty()) {
            ASSERT_EQ(kill(pid, SIGSTOP), 0);
            ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            stopped = WIFSTOPPED(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!stopped && waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (stopped) {
        std::this_thread::sleep_for(std::chrono::seconds(11));
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    EXPECT_TRUE(stopped) << "the runner was never seen with a worker: it " << describe_wait_status(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the runner " << describe_wait_status(status) << "; " << read_file(directory + "errors");
    EXPECT_EQ(read_file(directory + "errors"), "");
    EXPECT_EQ(read_file(directory + "r.json").rfind(json_start, 0), 0u);
}

TEST(RatingsHostile, AClosedStandardStreamIsNotTakenByTheResultFile)
{
    const std::string directory = fresh_directory();
    ASSERT_FALSE(directory.empty());
    // An open takes the lowest free descriptor, so with a standard stream closed the result file
    // could become descriptor 0, 1 or 2 and collect whatever is written to that stream.
    struct closed_stream {
        std::string redirection;
        std::string format;
        int status;
    };
    // Only a closed standard output fails the run, as the results cannot be shown there; the file
    // must be whole even then.
    const closed_stream cases[] = {
        {">&- 2>/dev/null", "", 1},
        {"2>&- >/dev/null", " --benchmark_format=csv", 0},
        {"<&- >/dev/null", "", 0},
    };
    for (const closed_stream& c : cases) {
        const std::string path = directory + "x.json";
        const program_run run =
            run_program(ratings + quick + c.format + " --benchmark_out=" + path + " " + c.redirection);
        EXPECT_EQ(run.exit_status, c.status) << c.redirection;
        EXPECT_EQ(read_file(path).rfind(json_start, 0), 0u) << c.redirection << ": " << read_file(path).substr(0, 80);
    }
}

// Standard output a pipe whose reader has gone: each write fails at once.
program_run run_with_widowed_stdout(const std::string& arguments)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {{}, -1};
    // Closed before the fork, so that neither process holds a read end. With one still open,
    // writes would go into the pipe's buffer instead of failing.
    close(ends[0]);
    const std::string errors = fresh_directory() + "errors";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[1], 1);
        std::freopen(errors.c_str(), "w", stderr);
        // An ignored SIGPIPE would be inherited through exec. With the default restored, a runner
        // that does not deal with the signal itself is killed by it, which comes back as -1 below.
        std::signal(SIGPIPE, SIG_DFL);
        execl("/bin/sh", "sh", "-c", ("exec " + ratings + arguments).c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    close(ends[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {read_file(errors), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(RatingsHostile, AReaderThatQuitsIsAFailedWriteInOneLine)
{
    // Results, listing and help each write to standard output, and each must notice the failure.
    for (const std::string& arguments : {quick, std::string(" --benchmark_list_tests"), std::string(" --help")}) {
        const program_run run = run_with_widowed_stdout(arguments);
        EXPECT_EQ(run.exit_status, 1) << arguments << ": " << run.output;
        EXPECT_TRUE(one_line(run.output)) << arguments << ": " << run.output;
        EXPECT_NE(run.output.find("standard output: Broken pipe"), std::string::npos) << arguments << ": "
                                                                                      << run.output;
    }
}

TEST(RatingsHostile, CopiesWriteTheirFileWhenStandardOutputFails)
{
    if (allowed_cpu_count() < 2)
        GTEST_SKIP() << "one CPU";
    const std::string directory = fresh_directory();
    ASSERT_FALSE(directory.empty());
    // Two kinds of failure: /dev/full accepts the open and refuses the data, while the closed
    // stream has no descriptor at all.
    for (const char* failing : {">/dev/full", ">&-"}) {
        const std::string path = directory + "c.json";
        // Removes the file of the round before, so that what is read below was written by this
        // run.
        std::remove(path.c_str());
        const program_run run = run_program(ratings + quick_copies + " --benchmark_out=" + path + " 2>&1 " + failing);
        EXPECT_EQ(run.exit_status, 1) << failing << ": " << run.output;
        EXPECT_TRUE(one_line(run.output)) << failing << ": " << run.output;
        const std::string written = read_file(path);
        EXPECT_EQ(written.rfind(json_start, 0), 0u) << failing << ": " << written.substr(0, 80);
        EXPECT_NE(written.find("\"copies\": \"2\""), std::string::npos) << failing;
        EXPECT_NE(written.find("\"name\": \"mix_kernel/double_rating\""), std::string::npos) << failing;
    }
    // The CSV file carries the context of the copies, as the JSON does.
    const std::string csv = directory + "c.csv";
    const program_run run =
        run_program(ratings + quick_copies + " --benchmark_out_format=csv --benchmark_out=" + csv + " 2>&1 >/dev/null");
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_TRUE(run.output.empty()) << run.output;
    const std::string written = read_file(csv);
    EXPECT_NE(written.find("\ncopies: 2\ncopy_cpus: "), std::string::npos) << written;
    EXPECT_TRUE(hidden_files(directory).empty());
}

#ifdef VALGRIND_COMMAND
TEST(RatingsHostile, UnderValgrindTheRunIsNotRestartedAndIsClean)
{
    // Not quiet: an instruction valgrind cannot decode (AVX-512 in a native
    // build) is named only in its full log.
    const std::string messages = fresh_directory() + "valgrind";
    // Status 99 marks errors found by valgrind, apart from the 0, 1 and 2 expected of the runner
    // elsewhere. The log goes to a file so that the captured standard error holds the runner's own
    // words only, which the last check compares in full.
    const program_run run = run_program(std::string(VALGRIND_COMMAND) + " --error-exitcode=99 --log-file=" +
                                        messages + " " + ratings + quick + " 2>&1 >/dev/null");
    const std::string log = read_file(messages);
    const valgrind_outcome outcome = classify_valgrind_run(run.exit_status, log);
    ASSERT_VALGRIND_RAN(outcome, ratings);
    EXPECT_NE(log.find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos) << log;
    EXPECT_EQ(run.output, "note: under valgrind the program is not restarted with a fixed address layout\n");
}
#endif

}  // namespace
