// The console report of a benchmark program, followed by the figures it exists for: ratios
// between benchmarks of the same run (product against its baseline) and counters. Each
// benchmark's value is its median when repetitions ran, else its single run, so
//   bench_x --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// prints the medians and then ratios of medians. Ratios are of real time, or of CPU time
// for a program whose benchmarks run on the calling thread alone (steadier on a machine that
// other work shares).
#pragma once
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

class ratio_report : public benchmark::ConsoleReporter {
public:
    // Called after the last benchmark with the report, to print its figures.
    using summary_fn = void (*)(ratio_report& report);
    enum clock { REAL_TIME, CPU_TIME };
    explicit ratio_report(summary_fn summary, clock which = REAL_TIME)
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular),
          summary_(summary), clock_(which) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            if (!median && !single) continue;
            value& v = values_[r.run_name.str()];
            v.seconds = (clock_ == CPU_TIME ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime()) /
                        benchmark::GetTimeUnitMultiplier(r.time_unit);
            v.label = r.report_label;
            for (const auto& c : r.counters) v.counters[c.first] = c.second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        GetOutputStream() << "\n";
        summary_(*this);
        GetOutputStream().flush();
    }

    // Time per iteration of a benchmark (its full name, as listed), in seconds, by the
    // report's clock; 0 when it did not run.
    double seconds(const std::string& name) const {
        const auto it = values_.find(name);
        return it == values_.end() ? 0.0 : it->second.seconds;
    }
    // A counter of a benchmark; 0 when either is missing.
    double counter(const std::string& name, const std::string& counter_name) const {
        const auto it = values_.find(name);
        if (it == values_.end()) return 0.0;
        const auto c = it->second.counters.find(counter_name);
        return c == it->second.counters.end() ? 0.0 : c->second;
    }
    const std::string& label(const std::string& name) const {
        static const std::string none;
        const auto it = values_.find(name);
        return it == values_.end() ? none : it->second.label;
    }
    // slow / fast: how many times the time of `fast` fits into the time of `slow`; 0 when
    // either did not run.
    double ratio(const std::string& slow, const std::string& fast) const {
        const double a = seconds(slow), b = seconds(fast);
        return a > 0 && b > 0 ? a / b : 0.0;
    }
    // One line of the figures.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[512];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        GetOutputStream() << text << "\n";
    }

private:
    struct value {
        double seconds = 0;
        std::string label;
        std::map<std::string, double> counters;
    };
    summary_fn summary_;
    clock clock_;
    std::map<std::string, value> values_;
};

// The main of a benchmark program whose report ends with summary's figures, by a clock of
// ratio_report.
#define RATIO_BENCHMARK_MAIN(summary, clock)                                                       \
    int main(int argc, char** argv) {                                                              \
        benchmark::Initialize(&argc, argv);                                                        \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;                          \
        ratio_report report(summary, ratio_report::clock);                                         \
        benchmark::RunSpecifiedBenchmarks(&report);                                                \
        benchmark::Shutdown();                                                                     \
        return 0;                                                                                  \
    }
