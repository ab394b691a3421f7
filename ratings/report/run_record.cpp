/*
 * Keeps a history of runs as one JSON object a line and measures from it how far comparable runs
 * vary. Appending makes the folders, adds the line in append mode, then reads the whole file back
 * and, past the bound, replaces it by its newest lines. Reading and trimming go through the same
 * strict parser: one complete line that does not parse makes reading return no runs and makes
 * trimming leave the file as it is. The spread is computed only from runs already in memory.
 */
#include "run_record.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void append_json_string(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xc3 would be negative, count as below 0x20
        // and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Seventeen significant digits let strtod give back the same double, which comparable_runs relies
// on when it compares min_time with ==. An infinity or a NaN would be written as a word that
// number() refuses.
std::string number_text(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A reader of the one shape record_line writes: an object of strings and
// numbers and one object of numbers, on one line.
class line_reader {
public:
    explicit line_reader(const std::string& line) : text_(line) {}

    bool at_end()
    {
        skip_blanks();
        return at_ == text_.size();
    }

    bool take(char c)
    {
        skip_blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    bool peek(char c)
    {
        skip_blanks();
        return at_ < text_.size() && text_[at_] == c;
    }

    // Fails on a missing quote at either end, a raw control character or an unknown escape. The
    // position is not put back and out may hold part of the string, so a caller must give up the
    // line.
    bool string(std::string& out)
    {
        out.clear();
        if (!take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ == text_.size())
                return false;
            const char e = text_[at_++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // Only the control characters are escaped so; another code
                // point is not of a record.
                if (at_ + 4 > text_.size())
                    return false;
                const std::string hex = text_.substr(at_, 4);
                at_ += 4;
                char* end = nullptr;
                const long code = std::strtol(hex.c_str(), &end, 16);
                if (end != hex.c_str() + 4 || code >= 0x80)
                    return false;
                out += static_cast<char>(code);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    bool number(double& out)
    {
        skip_blanks();
        const std::size_t start = at_;
        while (at_ < text_.size() && std::strchr("+-0123456789.eE", text_[at_]) != nullptr)
            ++at_;
        if (at_ == start)
            return false;
        const std::string token = text_.substr(start, at_ - start);
        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so a value left
        // from an earlier call would refuse a good number.
        errno = 0;
        out = std::strtod(token.c_str(), &end);
        // The characters gathered need not form one number: 1-2 stops at the minus sign and is
        // refused. So is 1e999, which overflows.
        return end == token.c_str() + token.size() && errno == 0 && std::isfinite(out);
    }

private:
    void skip_blanks()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t'))
            ++at_;
    }

    // A reference, not a copy: the line must outlive the reader.
    const std::string& text_;
    std::size_t at_ = 0;
};

bool whole_number(double value, int least, int& out)
{
    // The range is tested before the cast, since converting a double that does not fit an int is
    // undefined. Written as a negation, the test refuses a NaN too; 2.5 fails the floor
    // comparison.
    if (!(value >= least && value <= std::numeric_limits<int>::max()) || std::floor(value) != value)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool read_ratings(line_reader& in, std::vector<std::pair<std::string, double>>& ratings)
{
    if (!in.take('{'))
        return false;
    if (in.take('}'))
        return false;  // a run of no workload is not recorded
    do {
        std::string name;
        double rating = 0;
        // A rating of 0 or less is refused because spread_between_runs divides by the slowest one.
        if (!in.string(name) || name.empty() || !in.take(':') || !in.number(rating) || !(rating > 0))
            return false;
        for (const auto& r : ratings)
            if (r.first == name)
                return false;
        ratings.emplace_back(name, rating);
    } while (in.take(','));
    return in.take('}');
}

std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Every folder of path up to the file's, as mkdir -p would.
std::string make_folders(const std::string& folder)
{
    // The search starts at 1 so that the leading slash of an absolute path does not yield an empty
    // part. For /a/b it makes /a, then /a/b when no slash is left. A plain file in the way also
    // gives EEXIST and is passed over here; the next mkdir or the opening of the record then
    // fails.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot create " + part + ": " + std::strerror(errno);
        if (slash == std::string::npos)
            return {};
    }
}

bool write_all(int fd, const std::string& data)
{
    std::size_t done = 0;
    // write may take only part of the data, so the rest is offered again from where it stopped. A
    // return of 0 counts as failure, since retrying it could loop forever.
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The whole of a regular file, or why it is not one that can be read; a
// missing file is empty. Opened without blocking, so that a FIFO put there
// is refused rather than waited on.
std::string read_regular_file(const std::string& path, std::string& contents, bool& missing)
{
    contents.clear();
    missing = false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            missing = true;
            return {};
        }
        return errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    }
    struct stat st;
    std::string refusal;
    // Asked of the descriptor rather than the path, so that the answer holds for the very file
    // read below even if the path is replaced meanwhile. A refusal skips the reading but still
    // reaches close.
    if (fstat(fd, &st) != 0)
        refusal = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        refusal = "it is a directory";
    else if (!S_ISREG(st.st_mode))
        refusal = "it is not a regular file";
    char buffer[65536];
    while (refusal.empty()) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            refusal = std::strerror(errno);
        if (n <= 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return refusal;
}

// The record's lines, each with its newline; refusal when one is not a run's.
std::string record_lines(const std::string& path, std::vector<std::string>& lines, std::vector<recorded_run>* runs)
{
    std::string contents;
    bool missing = false;
    if (std::string refused = read_regular_file(path, contents, missing); !refused.empty())
        return refused;
    std::size_t start = 0;
    std::size_t number = 0;
    while (start < contents.size()) {
        ++number;
        const std::size_t end = contents.find('\n', start);
        // The line of a run that is appending now, read before it is
        // whole, is not yet there.
        if (end == std::string::npos)
            break;
        std::string line = contents.substr(start, end - start);
        recorded_run run;
        if (!parse_record_line(line, run))
            return "line " + std::to_string(number) + " is not a run's";
        // Runs are added as lines are read, so a refusal further down leaves the earlier ones
        // here; read_run_record clears them. Trimming needs only the text and passes nullptr.
        if (runs != nullptr)
            runs->push_back(std::move(run));
        // Kept as it was read, not rebuilt from run, so that trimming preserves fields the parser
        // skipped.
        lines.push_back(contents.substr(start, end + 1 - start));
        start = end + 1;
    }
    return {};
}

// Keeps the last run_record_bound lines, through a temporary that replaces
// the record only when complete, with the record's mode.
std::string trim(const std::string& path)
{
    std::vector<std::string> lines;
    if (std::string refused = record_lines(path, lines, nullptr); !refused.empty())
        return "it was not trimmed: " + refused;
    if (lines.size() <= run_record_bound)
        return {};
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::string("it was not trimmed: ") + std::strerror(errno);
    // In the record's own folder, because rename cannot move a file to another file system.
    std::string temporary = directory_of(path) + "/.runs.jsonl.XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return std::string("it was not trimmed: ") + std::strerror(errno);
    temporary = name.data();
    std::string kept;
    // With 1003 lines and a bound of 1000, i starts at 3 and the three oldest are dropped.
    for (std::size_t i = lines.size() - run_record_bound; i < lines.size(); ++i)
        kept += lines[i];
    // Flushed to the disk before the rename, so that a crash is not left with the record's name on
    // contents that were never stored.
    const bool written = fchmod(fd, st.st_mode & 07777) == 0 && write_all(fd, kept) && fsync(fd) == 0;
    const int error = errno;
    // close comes first in the condition so that the descriptor is released even when writing
    // failed; the rename is reached only when both went well. The earlier errno is saved above
    // because close may change it.
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(written ? errno : error);
        unlink(temporary.c_str());
        return "it was not trimmed: " + why;
    }
    return {};
}

}  // namespace

// run must meet what parse_record_line checks: at least one rating, each above 0 under a distinct
// name that is not empty, and at least 1 for processes and for repetitions, which starts at 0. Any
// other line, once appended, would make the whole record refused.
std::string record_line(const recorded_run& run)
{
    std::string line = "{\"time\": ";
    append_json_string(line, run.time);
    const std::pair<const char*, const std::string*> texts[] = {
        {"host", &run.host},         {"processor", &run.processor}, {"compiler", &run.compiler},
        {"kernel_flags", &run.kernel_flags}, {"version", &run.version}};
    for (const auto& t : texts) {
        line += ", \"";
        line += t.first;
        line += "\": ";
        append_json_string(line, *t.second);
    }
    line += ", \"processes\": " + std::to_string(run.processes);
    line += ", \"repetitions\": " + std::to_string(run.repetitions);
    line += ", \"min_time\": " + number_text(run.min_time);
    line += ", \"ratings\": {";
    for (std::size_t i = 0; i < run.ratings.size(); ++i) {
        if (i > 0)
            line += ", ";
        append_json_string(line, run.ratings[i].first);
        line += ": " + number_text(run.ratings[i].second);
    }
    line += "}}\n";
    return line;
}

// Keys may come in any order, but each only once. run is reset first and may be partly filled when
// the result is false.
bool parse_record_line(const std::string& line, recorded_run& run)
{
    run = recorded_run{};
    line_reader in(line);
    if (!in.take('{'))
        return false;
    std::map<std::string, bool> seen;
    do {
        std::string key;
        // Looking up a new key in seen inserts it as false, so only a repeated key stops here. A
        // trailing comma is refused as well, since a key must follow it.
        if (!in.string(key) || !in.take(':') || seen[key])
            return false;
        seen[key] = true;
        const std::map<std::string, std::string*> texts = {
            {"time", &run.time},         {"host", &run.host},       {"processor", &run.processor},
            {"compiler", &run.compiler}, {"kernel_flags", &run.kernel_flags}, {"version", &run.version}};
        double value = 0;
        if (const auto text = texts.find(key); text != texts.end()) {
            if (!in.string(*text->second))
                return false;
        } else if (key == "ratings") {
            if (!read_ratings(in, run.ratings))
                return false;
        } else if (in.peek('"')) {
            // A field a later runner adds is kept to itself.
            std::string ignored;
            if (!in.string(ignored))
                return false;
        } else if (!in.number(value)) {
            // An unknown key with a number passes this test, matches no branch below and is
            // dropped. An unknown key with an object, an array or a bare word is refused.
            return false;
        } else if (key == "processes") {
            if (!whole_number(value, 1, run.processes))
                return false;
        } else if (key == "repetitions") {
            if (!whole_number(value, 1, run.repetitions))
                return false;
        } else if (key == "min_time") {
            if (!(value >= 0))
                return false;
            run.min_time = value;
        }
    } while (in.take(','));
    if (!in.take('}') || !in.at_end())
        return false;
    // version is not asked for: a line without it still parses and leaves it empty.
    for (const char* needed : {"time", "host", "processor", "compiler", "kernel_flags", "processes", "repetitions",
                               "min_time", "ratings"})
        if (!seen[needed])
            return false;
    return true;
}

// A variable that is empty or relative counts as unset, for HOME too, so the result is either an
// absolute path or empty.
std::string run_record_path(const char* xdg_state_home, const char* home)
{
    if (xdg_state_home != nullptr && xdg_state_home[0] == '/')
        return std::string(xdg_state_home) + "/synthbench/runs.jsonl";
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state/synthbench/runs.jsonl";
    return {};
}

bool run_record_wanted(const char* setting)
{
    // Only the exact word turns the record off; OFF, 0 or an empty setting leaves it on.
    return setting == nullptr || std::strcmp(setting, "off") != 0;
}

run_record read_run_record(const std::string& path)
{
    run_record record;
    std::vector<std::string> lines;
    record.refusal = record_lines(path, lines, &record.runs);
    if (!record.refusal.empty())
        record.runs.clear();
    return record;
}

// version is not compared, so runs that differ only in it still count towards one spread.
bool comparable_runs(const recorded_run& a, const recorded_run& b)
{
    return a.host == b.host && a.processor == b.processor && a.compiler == b.compiler &&
           a.kernel_flags == b.kernel_flags && a.processes == b.processes && a.repetitions == b.repetitions &&
           a.min_time == b.min_time;
}

between_runs spread_between_runs(const std::vector<recorded_run>& earlier, const recorded_run& now)
{
    std::vector<const recorded_run*> chosen;
    // Walks from the newest run back and stops at the twentieth match, so runs that are not
    // comparable are skipped without using up a place.
    for (auto run = earlier.rbegin(); run != earlier.rend() && chosen.size() < most_runs_for_spread; ++run)
        if (comparable_runs(*run, now))
            chosen.push_back(&*run);
    between_runs found;
    if (chosen.size() < least_runs_for_spread)
        return found;
    found.runs = chosen.size();
    for (const auto& workload : now.ratings) {
        // now supplies only the workload names; its own ratings do not enter the spread. If the
        // chosen runs range from 98 to 104, the workload gives 104 / 98 - 1, about 0.061.
        double fastest = 0, slowest = std::numeric_limits<double>::infinity();
        for (const recorded_run* run : chosen)
            for (const auto& r : run->ratings)
                if (r.first == workload.first) {
                    fastest = std::max(fastest, r.second);
                    slowest = std::min(slowest, r.second);
                }
        // A workload that none of the chosen runs rated leaves fastest at 0 and is passed over.
        if (fastest > 0)
            found.spread = std::max(found.spread, fastest / slowest - 1);
    }
    return found;
}

std::string append_to_run_record(const std::string& path, const recorded_run& run)
{
    if (std::string refused = make_folders(directory_of(path)); !refused.empty())
        return refused;
    // A FIFO or a device put in its place is not opened for writing at all:
    // what the record's reading refused never gets here, and this guards the
    // moment between.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st;
    // A FIFO that has a reader does open for writing, so the kind of file is checked before a byte
    // is written.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return "it is not a regular file";
    }
    const bool written = write_all(fd, record_line(run));
    const int error = errno;
    if (close(fd) != 0 || !written)
        return std::strerror(written ? errno : error);
    // The run is already recorded here: a text from trim means only that older lines were not
    // dropped.
    return trim(path);
}
