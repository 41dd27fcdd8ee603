#include "ccd_candidates.h"

#include "continuous.h"
#include <utility>

#include "main.h"

const char* const kCcdRuleNames[kCcdRules] = {"all", "off", "touching3", "velocity", "untouched", "displaced", "backstop"};

namespace {

class NoRule : public b2ContactListener {} no_rule;

// After the discrete solve (and after each time-of-impact event), a contact between a static body
// and a dynamic one that touches 3 or more static bodies is disabled for the rest of the step.
class Touching3 : public b2ContactListener {
public:
    void PostSolve(b2Contact* c, const b2ContactImpulse*) override {
        b2Body* a = c->GetFixtureA()->GetBody();
        b2Body* b = c->GetFixtureB()->GetBody();
        if (a->GetType() == b2_staticBody) std::swap(a, b);
        if (a->GetType() != b2_dynamicBody || b->GetType() != b2_staticBody) return;
        int touching = 0;
        for (b2ContactEdge* e = a->GetContactList(); e; e = e->next)
            if (e->other->GetType() == b2_staticBody && e->contact->IsTouching()) touching++;
        if (touching >= 3) c->SetEnabled(false);
    }
} touching3;

}  // namespace

void Ccd_Apply(int rule) {
    b2World* w = Box2D_Stuff.world;
    w->SetContinuousPhysics(rule != kCcdOff);
    continuous_filter.rule = ContinuousFilter::kVelocity;
    continuous_filter.backstop = rule == kCcdVelocityBackstop;
    switch (rule) {
        case kCcdAll:
        case kCcdOff: w->SetContactListener(&no_rule); return;
        case kCcdTouching3: w->SetContactListener(&touching3); return;
        case kCcdUntouched: continuous_filter.rule = ContinuousFilter::kUntouched; break;
        case kCcdDisplaced: continuous_filter.rule = ContinuousFilter::kDisplaced; break;
        default: break;
    }
    w->SetContactListener(&continuous_filter);
}
