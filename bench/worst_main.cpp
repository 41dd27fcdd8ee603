// The worst-case states outside the benchmark: their frame times under each continuous-collision
// rule, or their scripts for the real program.
//   tilt_worst [--frames N] [--rule NAME|all-rules]... [--budget EVENTS] [--search] [NAME...]
//                                          frame times (the thread's CPU time), one line each
//   tilt_worst --script NAME                                            the case's script
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Boxes.h"
#include "ccd_candidates.h"
#include "main.h"
#include "result_hash.h"
#include "worst_cases.h"

// Runs each chosen case once per chosen rule and prints one table row for each pair, or prints one
// case's script and stops. Options are read left to right into the run's settings, and any
// argument not taken as an option is a case name. Each pair is built, switched to its rule, timed
// and then hashed, in that order.
int main(int argc, char** argv) {
    int frames = 300;
    int budget = -2;  // the sandbox's
    bool search = false;
    std::vector<int> rules;
    std::vector<std::string> names;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc) {
            frames = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--budget") && i + 1 < argc) {
            budget = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--search")) {
            search = true;
        } else if (!strcmp(argv[i], "--rule") && i + 1 < argc) {
            const char* r = argv[++i];
            // No break at a match, so all-rules adds each k in turn; a name that matches nothing
            // adds none.
            for (int k = 0; k < kCcdRules; k++)
                if (!strcmp(r, "all-rules") || !strcmp(r, kCcdRuleNames[k])) rules.push_back(k);
        } else if (!strcmp(argv[i], "--script") && i + 1 < argc) {
            // Searches the unkept variants too, and acts at once: later arguments are not read.
            for (const WorstCase& c : Worst_Cases(false))
                if (c.name == argv[i + 1]) {
                    fputs(c.script.c_str(), stdout);
                    puts("quit");
                    return 0;
                }
            fprintf(stderr, "tilt_worst: no case %s\n", argv[i + 1]);
            return 2;
        } else {
            names.push_back(argv[i]);
        }
    }
    if (rules.empty()) rules.push_back(kCcdBudget);
    printf("%-24s %-9s %7s %9s %9s %9s %9s %5s %5s  %s\n", "case", "rule", "objects", "median", "worst", "mean",
           "wallworst", "events", "over", "world hash");
    // Without --search only the benchmark rows are listed, so naming another variant also needs
    // --search.
    for (const WorstCase& c : Worst_Cases(!search)) {
        if (!names.empty()) {
            bool want = false;
            for (const std::string& n : names) want |= n == c.name;
            if (!want) continue;
        }
        for (int rule : rules) {
            // Built again for every rule, since the previous run has moved the world on.
            if (!Worst_Build(c)) return 1;
            const int objects = nboxes, joints = njoints;
            Ccd_Apply(rule);
            // Set after the rule, so that the option has the last word.
            if (budget != -2) Box2D_Stuff.world->SetTOIEventBudget(budget);
            int over = 0;
            const WorstTimes t = Worst_RunFrames(frames, &over);
            // The event count and hash are read after the last frame, while over covers the whole
            // run.
            printf("%-24s %-9s %3d/%-3d %6.2f ms %6.2f ms %6.2f ms %6.2f ms %5d %5d  %08x\n", c.name.c_str(),
                   kCcdRuleNames[rule], objects, joints, t.median_ms, t.worst_ms, t.mean_ms, t.wall_worst_ms,
                   Box2D_Stuff.world->GetTOIEventCount(), over, Bench_HashWorld());
            fflush(stdout);
            // Back to the default rule, so the next case is not built under this one.
            Ccd_Apply(kCcdBudget);
        }
    }
    return 0;
}
