#include "continuous.h"

#include <cmath>

ContinuousFilter continuous_filter;

namespace {

// Smallest distance from the body's centre of mass to its outline, and largest distance to any
// point of it, over all its fixtures (circles and polygons, with their skin).
void Extents(const b2Body* body, float* smallest, float* largest) {
    const b2Vec2 c = body->GetLocalCenter();
    float lo = 1e30f, hi = 0.0f;
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape* s = f->GetShape();
        if (s->GetType() == b2Shape::e_circle) {
            const b2CircleShape* k = static_cast<const b2CircleShape*>(s);
            const float d = b2Distance(k->m_p, c);
            lo = b2Min(lo, k->m_radius - d);
            hi = b2Max(hi, k->m_radius + d);
        } else if (s->GetType() == b2Shape::e_polygon) {
            const b2PolygonShape* p = static_cast<const b2PolygonShape*>(s);
            for (int32 i = 0; i < p->m_count; i++) {
                lo = b2Min(lo, b2Dot(p->m_normals[i], p->m_vertices[i] - c) + p->m_radius);
                hi = b2Max(hi, b2Distance(p->m_vertices[i], c) + p->m_radius);
            }
        } else {
            lo = 0.0f;  // edges and chains: no inside, never slow
        }
    }
    *smallest = lo < 0.0f ? 0.0f : lo;
    *largest = hi;
}

// The face of the polygon the point lies nearest to inside it, or, outside it, the face it lies
// farthest beyond (-1 - that face).
int NearestFace(const b2PolygonShape* p, const b2Transform& xf, const b2Vec2& point) {
    const b2Vec2 local = b2MulT(xf, point);
    int inside = 0, beyond = 0;
    float least = 1e30f, most = 0.0f;
    for (int32 i = 0; i < p->m_count; i++) {
        const float d = b2Dot(p->m_normals[i], p->m_vertices[i] - local);
        if (d < least) least = d, inside = i;
        if (-d > most) most = -d, beyond = i;
    }
    return least >= 0.0f ? inside : -1 - beyond;
}

// Whether a centre moving from a to b went where the discrete solver would push it out of the
// static fixture on another side than the one it came in by: through it, or past the middle
// (for a polygon, into the part nearer another face; for a circle, past its centre).
bool Crossed(const b2Fixture* f, const b2Vec2& a, const b2Vec2& b) {
    if (a.x == b.x && a.y == b.y) return false;
    const b2Transform& xf = f->GetBody()->GetTransform();
    const b2Shape* s = f->GetShape();
    if (s->GetType() == b2Shape::e_circle) {
        const b2CircleShape* k = static_cast<const b2CircleShape*>(s);
        const b2Vec2 c = b2Mul(xf, k->m_p);
        const bool in_b = b2DistanceSquared(b, c) < k->m_radius * k->m_radius;
        if (!in_b && b2DistanceSquared(a, c) >= k->m_radius * k->m_radius) {
            // Outside at both ends: through it when the path came nearer its centre than its
            // radius.
            const b2Vec2 d = b - a;
            const float t = b2Clamp(b2Dot(c - a, d) / b2Dot(d, d), 0.0f, 1.0f);
            return b2DistanceSquared(a + t * d, c) < k->m_radius * k->m_radius;
        }
        return b2Dot(b - c, a - c) < 0.0f;
    }
    if (s->GetType() != b2Shape::e_polygon) return false;
    const b2PolygonShape* p = static_cast<const b2PolygonShape*>(s);
    const int fa = NearestFace(p, xf, a), fb = NearestFace(p, xf, b);
    if (fa >= 0 || fb >= 0) {
        // In at one end at least: the face it came in by (or was nearest to) must be the face
        // it is nearest to (or went out by) at the other.
        const int in = fa >= 0 ? fa : -1 - fa, out = fb >= 0 ? fb : -1 - fb;
        return in != out;
    }
    // Outside at both ends: through it when the path entered it.
    b2RayCastInput ray;
    ray.p1 = a;
    ray.p2 = b;
    ray.maxFraction = 1.0f;
    b2RayCastOutput hit;
    return f->RayCast(&hit, ray, 0);
}

}  // namespace

void ContinuousFilter::Step(b2World* world, float dt, int32_t velocityIterations, int32_t positionIterations) {
    BeforeStep(world);
    dt_ = dt;
    armed_ = true;
    world->Step(dt, velocityIterations, positionIterations);
    armed_ = false;
    AfterStep();
}

void ContinuousFilter::BeforeStep(b2World* world) {
    step_++;
    slow_bodies = 0;
    put_back = 0;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        if (b->GetType() != b2_dynamicBody) continue;
        const uintptr_t slot = b->GetUserData().pointer;
        if (slot >= kBodies) continue;
        Record& r = records_[slot];
        // A body that fell asleep in the step its contacts were disabled keeps them so: Box2D
        // updates (and re-enables) only the contacts of awake bodies, and one woken inside the
        // solver would miss them. They are enabled again here, as Box2D would have them.
        if (r.disabled && r.body == b && !b->IsAwake())
            for (b2ContactEdge* e = b->GetContactList(); e; e = e->next)
                if (e->other->GetType() == b2_staticBody) e->contact->SetEnabled(true);
        r.body = b;
        r.center = b->GetWorldCenter();
        r.angle = b->GetAngle();
        r.recorded = step_;
        r.disabled = false;
    }
}

void ContinuousFilter::PostSolve(b2Contact* contact, const b2ContactImpulse*) {
    if (!armed_) return;
    // Only a contact with a static body concerns the continuous pass; a body is judged at the
    // first one reported (a body touching none keeps its continuous pass).
    b2Body* a = contact->GetFixtureA()->GetBody();
    b2Body* b = contact->GetFixtureB()->GetBody();
    if (a->GetType() == b2_staticBody)
        Judge(b, contact);
    else if (b->GetType() == b2_staticBody)
        Judge(a, contact);
}

// Called once the body's island is solved (the discrete step, or a time-of-impact event of the
// continuous pass): its position and velocity are this step's. Each body is judged once a step,
// when first seen, and a slow one has all its static contacts disabled then; the contacts an
// event of the continuous pass solved again (its update enables them) are disabled once more
// as they are reported.
// `reported` is one of its contacts with a static body.
void ContinuousFilter::Judge(b2Body* b, b2Contact* reported) {
    if (b->GetType() != b2_dynamicBody || b->IsBullet()) return;
    const uintptr_t slot = b->GetUserData().pointer;
    if (slot >= kBodies) return;
    Record& r = records_[slot];
    if (r.body != b || r.recorded != step_) return;
    if (r.judged != step_) {
        r.judged = step_;
        float smallest, largest;
        Extents(b, &smallest, &largest);
        const float limit = fraction * smallest;
        const float speed =
            (b->GetLinearVelocity().Length() + std::fabs(b->GetAngularVelocity()) * largest) * dt_;
        // Written so that a NaN anywhere counts as fast.
        if (!(speed < limit)) return;
        r.all = true;
        if (rule != kVelocity) {
            const float moved =
                b2Distance(b->GetWorldCenter(), r.center) + std::fabs(b->GetAngle() - r.angle) * largest;
            r.all = moved < limit;
            if (!r.all && rule == kDisplaced) return;
        }
        r.disabled = true;
        slow_bodies++;
    } else if (!r.disabled || !reported->IsEnabled()) {
        // Judged already: its static contacts were disabled then. One reported again enabled
        // comes from an event of the continuous pass, whose update enabled them all again.
        return;
    }
    for (b2ContactEdge* e = b->GetContactList(); e; e = e->next)
        if (e->other->GetType() == b2_staticBody && (r.all || e->contact->IsTouching()))
            e->contact->SetEnabled(false);
}

void ContinuousFilter::AfterStep() {
    if (!backstop) return;
    for (Record& r : records_) {
        if (!r.disabled || r.recorded != step_) continue;
        b2Body* b = r.body;
        const b2Vec2 now = b->GetWorldCenter();
        bool entered = false;
        for (b2ContactEdge* e = b->GetContactList(); e && !entered; e = e->next) {
            if (e->other->GetType() != b2_staticBody) continue;
            b2Contact* c = e->contact;
            const b2Fixture* wall = c->GetFixtureA()->GetBody() == b ? c->GetFixtureB() : c->GetFixtureA();
            // A path that stays off the static body's bounding box crosses nothing of it.
            b2AABB path;
            path.lowerBound = b2Min(r.center, now);
            path.upperBound = b2Max(r.center, now);
            entered = b2TestOverlap(path, wall->GetAABB(0)) && Crossed(wall, r.center, now);
        }
        if (!entered) continue;
        const b2Rot q(r.angle);
        b->SetTransform(r.center - b2Mul(q, b->GetLocalCenter()), r.angle);
        b->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        b->SetAngularVelocity(0.0f);
        put_back++;
    }
}
