// The continuous passes the worst-case measurements compare.
#pragma once

enum CcdRule {
    kCcdBudget,  // the sandbox's: Box2D's own pass up to the world's event budget
    kCcdAll,     // Box2D's own pass without a budget
    kCcdOff,     // no continuous pass at all (not a fix: fast bodies pass through walls)
    kCcdRules
};
extern const char* const kCcdRuleNames[kCcdRules];
// Puts the pass on the current world; the sandbox's goes back with kCcdBudget.
void Ccd_Apply(int rule);
