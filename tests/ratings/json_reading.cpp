/*
 * Reads JSON by recursive descent and answers the tests' questions about a run's ratings from the
 * resulting tree. The parser keeps one offset into the text, which each reading step moves
 * forward, and value() calls itself for the elements of arrays and objects. The workload names
 * come from running the program with its listing flag, and the check of a run's context walks such
 * a list of names against the parsed context and ratings.
 */
#include "json_reading.h"

#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

// Holds the text by reference, so a parser must not outlive the string it is given; parse_json
// uses it up within one expression.
class parser {
public:
    explicit parser(const std::string& text) : text_(text) {}

    // Blanks may follow the value, but nothing else: the text "1 2" fails at offset 2.
    json_value document()
    {
        json_value v = value();
        blanks();
        if (at_ < text_.size())
            fail("text after the value");
        return v;
    }

private:
    [[noreturn]] void fail(const char* what) const
    {
        throw std::runtime_error(std::string("JSON: ") + what + " at offset " + std::to_string(at_));
    }

    void blanks()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }

    bool take(char c)
    {
        blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void expect(char c)
    {
        if (!take(c))
            fail((std::string("expected ") + c).c_str());
    }

    // Moves on only when the whole word is there, so a failed try leaves the offset where the next
    // one needs it.
    bool word(const char* w)
    {
        const std::string s = w;
        if (text_.compare(at_, s.size(), s) != 0)
            return false;
        at_ += s.size();
        return true;
    }

    std::string string_value()
    {
        expect('"');
        std::string s;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\') {
                if (at_ >= text_.size())
                    fail("unfinished escape");
                // The escaped character is consumed together with its backslash, so an escaped
                // quote does not end the string.
                const char e = text_[at_++];
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
            s += c;
        }
        if (at_ >= text_.size())
            fail("unfinished string");
        ++at_;
        return s;
    }

    json_value value()
    {
        blanks();
        json_value v;
        if (at_ >= text_.size())
            fail("no value");
        const char c = text_[at_];
        if (c == '{') {
            v.kind = json_value::object;
            ++at_;
            if (take('}'))
                return v;
            do {
                blanks();
                const std::string key = string_value();
                expect(':');
                // A repeated key keeps its last value.
                v.members[key] = value();
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            v.kind = json_value::array;
            ++at_;
            if (take(']'))
                return v;
            do
                v.items.push_back(value());
            while (take(','));
            expect(']');
        } else if (c == '"') {
            v.kind = json_value::string;
            v.text = string_value();
        } else if (word("true") || word("false")) {
            v.kind = json_value::boolean;
            // word() has just moved past the match: true ends in "ue" and false in "se", so the
            // last two characters tell them apart.
            v.boolean_value = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
        } else if (word("null")) {
            v.kind = json_value::null;
        } else {
            // strtod stops at the first character that cannot belong to the number, and the
            // distance it went moves the offset; no distance means there was no number.
            const char* start = text_.c_str() + at_;
            char* end = nullptr;
            v.kind = json_value::number;
            v.number_value = std::strtod(start, &end);
            if (end == start)
                fail("not a value");
            at_ += static_cast<std::size_t>(end - start);
        }
        return v;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

}  // namespace

json_value parse_json(const std::string& text)
{
    return parser(text).document();
}

std::vector<json_value> benchmark_entries(const std::string& json)
{
    // The result is a copy of the items, made before the parsed temporary is gone.
    return parse_json(json)["benchmarks"].items;
}

// The program runs on the first successful call only; a throw leaves the static unset, so a later
// call would run it again.
std::vector<std::string> rated_workloads()
{
    // The runner's own listing, so that a workload added to the suite is
    // tested with no list of the tests to change.
    static const std::vector<std::string> names = [] {
        // Quoted for the shell: the build tree may sit in a path with blanks.
        const program_run listing = run_program(program_command(RATINGS) + " --benchmark_list_tests");
        std::vector<std::string> listed;
        std::string line;
        for (const char c : listing.output) {
            if (c != '\n') {
                line += c;
                continue;
            }
            listed.push_back(line);
            line.clear();
        }
        // Output without a final newline leaves text in line and is taken as a listing cut short.
        if (listing.exit_status != 0 || listed.empty() || !line.empty())
            throw std::runtime_error(RATINGS " --benchmark_list_tests did not list the workloads");
        return listed;
    }();
    return names;
}

std::string rate_context_fault(const std::string& json, const std::vector<std::string>& workloads)
{
    const json_value document = parse_json(json);
    const json_value& context = document["context"];
    // The pointers go into document, which has to live as long as this map.
    std::map<std::string, const json_value*> ratings;
    for (const json_value& e : document["benchmarks"].items)
        if (e.has("aggregate_name") && e["aggregate_name"].text == "rating")
            ratings[e["run_name"].text] = &e;
    for (const std::string& name : workloads) {
        for (const char* key : {"unit ", "rate_counter "})
            if (!context.has(key + name) || context[key + name].text.empty())
                return "no " + std::string(key) + name + " in the context";
        const std::string counter = context["rate_counter " + name].text;
        if (ratings.count(name) == 0)
            return "no rating of " + name;
        // Written as a negation so that NaN, which is not greater than 0, is a fault too.
        if (!ratings[name]->has(counter) || !((*ratings[name])[counter].number_value > 0))
            return "the rating of " + name + " has no positive " + counter;
    }
    return {};
}
