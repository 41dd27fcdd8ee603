#include "step_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <box2d/box2d.h>

#include "kel_host.h"

namespace {

FILE* trace = nullptr;
bool decided = false;
long steps = 0;
long max_steps = -1;
bool unlimited = false;
bool contacts = false;

uint64_t Fnv(uint64_t h, const void* data, size_t n) {
    const unsigned char* p = (const unsigned char*)data;
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// What tells a run apart from the others of an end-to-end script, the same on both sides: the
// words of the script it runs and its arguments, paths left out (they name temporary folders of
// random names). Also the command line as it is, for the report.
std::string RunKey(std::string* shown) {
    std::string s;
    FILE* f = fopen("/proc/self/cmdline", "rb");
    if (f) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
    }
    std::string key;
    std::vector<std::string> args;
    for (size_t i = 0; i < s.size();) {
        const size_t end = s.find('\0', i);
        args.push_back(s.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? s.size() : end + 1;
    }
    for (size_t i = 1; i < args.size(); i++) {
        *shown += args[i] + " ";
        if (args[i] == "--script" && i + 1 < args.size()) {
            // Its words, paths left out as in the arguments.
            if (FILE* sf = fopen(args[i + 1].c_str(), "rb")) {
                std::string word;
                for (int ch = fgetc(sf);; ch = fgetc(sf)) {
                    if (ch == EOF || ch == ' ' || ch == '\n' || ch == '\t') {
                        if (!word.empty() && word.find('/') == std::string::npos) key += word + ' ';
                        word.clear();
                        if (ch == EOF) break;
                    } else {
                        word += (char)ch;
                    }
                }
                fclose(sf);
            }
        }
        if (args[i].find('/') == std::string::npos) key += args[i] + '\n';
    }
    return key;
}

void Fail(const char* what, const std::string& path) {
    fprintf(stderr, "step trace: %s %s: %s\n", what, path.c_str(), strerror(errno));
    exit(70);
}

// In a folder: CMDHASH-K.trace, K the first number not taken (O_EXCL makes concurrent runs of
// the same command line take different numbers).
FILE* OpenInFolder(const std::string& dir) {
    std::string shown;
    const std::string key = RunKey(&shown);
    const uint64_t h = Fnv(14695981039346656037ull, key.data(), key.size());
    for (int k = 0; k < 10000; k++) {
        char name[64];
        snprintf(name, sizeof name, "%016llx-%04d.trace", (unsigned long long)h, k);
        const std::string path = dir + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            FILE* f = fdopen(fd, "wb");
            if (!f) Fail("cannot open", path);
            // The command line beside it, to tell the runs apart in a report.
            FILE* c = fopen((path + ".cmd").c_str(), "wb");
            if (c) {
                fputs(shown.c_str(), c);
                fclose(c);
            }
            return f;
        }
        if (errno != EEXIST) Fail("cannot create", path);
    }
    errno = EEXIST;
    Fail("no free name in", dir);
    return nullptr;
}

void Decide() {
    decided = true;
    const char* where = getenv("TILT_STEP_TRACE");
    if (!where || !*where) return;
    const char* max = getenv("TILT_STEP_TRACE_MAX");
    if (max && *max) max_steps = atol(max);
    const char* unl = getenv("TILT_STEP_TRACE_UNLIMITED");
    unlimited = unl && !strcmp(unl, "1");
    const char* con = getenv("TILT_STEP_TRACE_CONTACTS");
    contacts = con && !strcmp(con, "1");
    if (!kel_headless || getenv("TILT_HEADLESS_SENSOR")) return;
    const std::string w = where;
    if (w.back() == '/') {
        trace = OpenInFolder(w);
    } else {
        trace = fopen(w.c_str(), "wb");
        if (!trace) Fail("cannot open", w);
    }
}

// Every contact in list order: its bodies (by their place in the body list) and children, its
// flags and mixed material, and its manifold as far as its point count goes (Box2D leaves the
// rest unset: the type of a manifold without points, the points past the count).
uint64_t HashContacts(b2World* world, uint64_t h) {
    std::unordered_map<const b2Body*, int32_t> index;
    int32_t n = 0;
    for (const b2Body* b = world->GetBodyList(); b; b = b->GetNext()) index[b] = n++;
    auto place = [&](const b2Body* b) { return index.at(b); };
    for (b2Contact* c = world->GetContactList(); c; c = c->GetNext()) {
        const int32_t head[6] = {place(c->GetFixtureA()->GetBody()), c->GetChildIndexA(),
                                 place(c->GetFixtureB()->GetBody()), c->GetChildIndexB(),
                                 c->IsTouching() ? 1 : 0, c->IsEnabled() ? 1 : 0};
        h = Fnv(h, head, sizeof head);
        const float mix[3] = {c->GetFriction(), c->GetRestitution(), c->GetTangentSpeed()};
        h = Fnv(h, mix, sizeof mix);
        const b2Manifold* m = c->GetManifold();
        h = Fnv(h, &m->pointCount, sizeof m->pointCount);
        if (m->pointCount > 0) {
            const int32_t type = m->type;
            h = Fnv(h, &type, sizeof type);
            h = Fnv(h, &m->localNormal, sizeof m->localNormal);
            h = Fnv(h, &m->localPoint, sizeof m->localPoint);
        }
        for (int32_t i = 0; i < m->pointCount; i++) {
            const b2ManifoldPoint& p = m->points[i];
            h = Fnv(h, &p.localPoint, sizeof p.localPoint);
            h = Fnv(h, &p.normalImpulse, sizeof p.normalImpulse);
            h = Fnv(h, &p.tangentImpulse, sizeof p.tangentImpulse);
            h = Fnv(h, &p.id.key, sizeof p.id.key);
        }
    }
    return h;
}

void Record(b2World* world) {
    uint64_t h = 14695981039346656037ull;
    int32_t bodies = 0;
    for (const b2Body* b = world->GetBodyList(); b; b = b->GetNext(), bodies++) {
        const b2Vec2 p = b->GetPosition(), v = b->GetLinearVelocity();
        const float a = b->GetAngle(), w = b->GetAngularVelocity();
        const uint8_t awake = b->IsAwake() ? 1 : 0;
        h = Fnv(h, &p, sizeof p);
        h = Fnv(h, &a, sizeof a);
        h = Fnv(h, &v, sizeof v);
        h = Fnv(h, &w, sizeof w);
        h = Fnv(h, &awake, 1);
    }
    if (contacts) h = HashContacts(world, h);
    StepRecord r;
    r.hash = h;
    r.bodies = bodies;
#ifdef TILT_BOX2D_REF
    r.events = -1;
    r.reached = 0;
    r.ref = 1;
#else
    const int32_t events = world->GetTOIEventCount();
    r.events = (int16_t)(events > 32767 ? 32767 : events);
    r.reached = world->GetTOIBudgetReached() ? 1 : 0;
    r.ref = 0;
#endif
    if (fwrite(&r, sizeof r, 1, trace) != 1) {
        fprintf(stderr, "step trace: write failed\n");
        exit(70);
    }
    steps++;
    // Flushed with every step: a run that ends abruptly keeps what it stepped.
    fflush(trace);
}

}  // namespace

void StepTrace_Open(const char* path) {
    Decide();
    if (trace) fclose(trace);
    trace = fopen(path, "wb");
    if (!trace) Fail("cannot open", path);
    steps = 0;
}

bool StepTrace_Full() { return max_steps >= 0 && steps >= max_steps; }

long StepTrace_Steps() { return steps; }

extern "C" void __real__ZN7b2World4StepEfii(b2World* world, float dt, int velocity, int position);

extern "C" void __wrap__ZN7b2World4StepEfii(b2World* world, float dt, int velocity, int position) {
    if (!decided) Decide();
#ifndef TILT_BOX2D_REF
    if (unlimited) world->SetTOIEventBudget(-1);
#endif
    __real__ZN7b2World4StepEfii(world, dt, velocity, position);
    if (trace && !StepTrace_Full()) Record(world);
}
