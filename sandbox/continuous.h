// Which contacts Box2D's continuous pass sweeps. Box2D 2.4 computes the time of impact of every
// awake dynamic body against every static body it has a contact with, every step. A body wedged
// among static ones (or lying deep in them) then gives an event at the very start of its sweep,
// again and again, each solving a small island and rescanning every contact: seconds a frame.
//
// The rule (Box2D 3's): only a body that moves far enough in one step to pass through something
// needs the continuous pass, one whose velocity carries it half its smallest extent or more in a
// step (its centre's speed plus the turn of its farthest point). A slower body's contacts with
// static bodies are disabled after the discrete solve, for the rest of that step only, so the
// continuous pass skips them. What the discrete solver may still do to such a body, pushed by a
// pile or by clones on top of it (its position correction moves it without any velocity), is
// caught after the step: a body whose centre entered a static body during the step is put back
// where the step began, at rest, as the continuous pass would have held it. A centre that never
// enters a wall never reaches its far side.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

class ContinuousFilter : public b2ContactListener {
public:
    // Steps the world with the rule applied; any other Step is Box2D's own, untouched.
    void Step(b2World* world, float dt, int32_t velocityIterations, int32_t positionIterations);
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

    // A body is slow when its velocity moves it less than this fraction of its smallest extent.
    float fraction = 0.5f;
    // The sandbox's rule is kVelocity with the backstop. The others are the candidates it was
    // measured against: kDisplaced asks the body's displacement during the step (the position
    // correction's pushes included) to be as small too; kUntouched, a body displaced that far
    // keeps its static contacts that were not touching when the step began.
    enum Rule { kVelocity, kDisplaced, kUntouched };
    Rule rule = kVelocity;
    bool backstop = true;
    // Bodies whose continuous pass was left out, and bodies put back, in the last step.
    int32_t slow_bodies = 0;
    int32_t put_back = 0;

private:
    enum { kBodies = 256 };  // keyed by the body's object slot (user data)
    struct Record {
        b2Body* body;
        b2Vec2 center;
        float angle;
        uint32_t recorded;  // step the centre and angle were taken at
        uint32_t judged;    // step the body was last judged in
        bool disabled;      // its static contacts were disabled in that step
        bool all;           // all of them (kUntouched: not only the touching ones)
    };
    void BeforeStep(b2World* world);
    void AfterStep();
    void Judge(b2Body* body, b2Contact* reported);
    Record records_[kBodies] = {};
    uint32_t step_ = 0;
    float dt_ = 0.0f;
    bool armed_ = false;
};

// The sandbox world's filter (installed by the world set-up as its contact listener).
extern ContinuousFilter continuous_filter;
