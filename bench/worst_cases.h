// Adversarial states for the frame benchmarks, built the way a user builds them: each is a script
// of stylus gestures and keys (the script commands of --script) run through the real shell and
// tools from the program's start state, world paused while it is built and set playing at its end.
// The same scripts run in the real program (`tilt_worst --script NAME > s.txt`, then
// `tiltsandbox --script s.txt`).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct WorstCase {
    std::string name;
    std::string script;  // empty: the heavy fixture, loaded as the load screen does
};

// Every family, with the variants the search tried; `rows` only the ones kept as benchmark rows.
std::vector<WorstCase> Worst_Cases(bool rows);
// Builds the case from a fresh start state; false (with a line on stderr) when the script failed.
bool Worst_Build(const WorstCase& c);

// Frame times of `frames` frames of the real loop over the current state: the time the thread
// spent on a CPU (what the frame costs; on a shared machine the wall clock also holds the time
// other processes ran), and the wall clock beside it. `over_budget` (when not null) counts the
// steps that had more time-of-impact events than the world's budget.
struct WorstTimes {
    double median_ms, worst_ms, mean_ms;  // CPU time
    double wall_median_ms, wall_worst_ms;
};
WorstTimes Worst_RunFrames(int frames, int* over_budget = nullptr);
