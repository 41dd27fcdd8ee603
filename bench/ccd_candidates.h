// The candidate rules for continuous collision that the worst-case measurements compare. The
// sandbox's own rule is one of them (ContinuousFilter, sandbox/continuous.h).
#pragma once

enum CcdRule {
    kCcdAll,        // Box2D's own: every awake dynamic body against every static contact
    kCcdOff,        // no continuous pass at all (not a fix: fast bodies pass through walls)
    kCcdTouching3,  // static contacts of a dynamic body touching 3 or more static bodies dropped
    // Bodies slow in velocity (less than half their smallest extent a step) drop...
    kCcdVelocity,   // all their static contacts (Box2D 3's rule)
    kCcdUntouched,  // their touching ones, and the rest too when slow in displacement as well
    kCcdDisplaced,  // all of them when slow in displacement as well
    kCcdVelocityBackstop,  // all of them, and a body whose centre entered a static body
                           // during the step is put back (the sandbox's rule)
    kCcdRules
};
extern const char* const kCcdRuleNames[kCcdRules];
// Puts the rule on the current world; the sandbox's rule goes back with kCcdVelocityBackstop.
void Ccd_Apply(int rule);
