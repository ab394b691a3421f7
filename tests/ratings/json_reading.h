#pragma once

#include <map>
#include <string>
#include <vector>

// Google Benchmark's JSON as the tests read it: parsed, not scraped.
struct json_value {
    enum kind_type { null, boolean, number, string, array, object } kind = null;
    double number_value = 0;
    bool boolean_value = false;
    std::string text;                           // a string
    std::vector<json_value> items;              // an array
    std::map<std::string, json_value> members;  // an object

    bool has(const std::string& key) const { return members.count(key) != 0; }
    // A member; throws std::out_of_range when there is none.
    const json_value& operator[](const std::string& key) const { return members.at(key); }
};

// Throws std::runtime_error for text that is not one JSON value.
json_value parse_json(const std::string& text);

// The entries of the "benchmarks" array.
std::vector<json_value> benchmark_entries(const std::string& json);

// The workloads the runner rates, in its order, as it lists them.
std::vector<std::string> rated_workloads();

// Whether the context of a run's JSON names, for each of the workloads, its
// unit ("unit <name>") and the counter of its rate ("rate_counter <name>"),
// and whether that counter is a positive figure of the workload's rating:
// empty, or the first fault.
std::string rate_context_fault(const std::string& json, const std::vector<std::string>& workloads);
