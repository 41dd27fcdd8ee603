// Scene files "Scene%03d.wld": the byte layout of both versions and the checks a file must pass
// before it reaches the rebuild. The file operations, the folder listing and the crash-safe
// writer are units of their own (fat_io.cpp, fat_folder.cpp, fat_write.cpp).
#include "fat.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fat_io.h"
#include "kel_host.h"
#include "scale.h"

char tempfilename[FAT_PATH_LEN];
char tempfilename2[FAT_PATH_LEN];

// ---------------------------------------------------------------------------------------------
// Byte layout (little-endian, explicit offsets).

enum {
    THUMB_PIXELS = SCENE_THUMB_PIXELS,
    THUMB_BYTES = THUMB_PIXELS * 2,
    OBJECT_BYTES = 36,
    JOINT_BYTES = 24,
    MAX_OBJECT_RECORDS = SCENE_MAX_OBJECTS,
    MAX_JOINT_RECORDS = SCENE_MAX_JOINTS,
    // The longest file body after the version word (version 1 is the longer one).
    MAX_BODY = THUMB_BYTES + 2 + 2 + OBJECT_BYTES * MAX_OBJECT_RECORDS + 2 + JOINT_BYTES * MAX_JOINT_RECORDS,
};

static void putf(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(p, u);
}

static float getf(const uint8_t* p) {
    const uint32_t u = get32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

static void pack_object(uint8_t* p, const box_savetype& r) {
    std::memset(p, 0, OBJECT_BYTES);
    p[0] = r.shape;
    p[1] = r.dynamic;
    putf(p + 4, r.x);
    putf(p + 8, r.y);
    putf(p + 12, r.w);
    putf(p + 16, r.h);
    putf(p + 20, r.angle);
    putf(p + 24, r.vx);
    putf(p + 28, r.vy);
    putf(p + 32, r.omega);
}

static void pack_joint(uint8_t* p, const joint_savetype& r) {
    std::memset(p, 0, JOINT_BYTES);
    p[0] = r.type;
    put16(p + 2, (uint16_t)r.a);
    put16(p + 4, (uint16_t)r.b);
    putf(p + 8, r.anchor1[0]);
    putf(p + 12, r.anchor1[1]);
    putf(p + 16, r.anchor2[0]);
    putf(p + 20, r.anchor2[1]);
}

static void unpack_object_v1(const uint8_t* p, box_savetype* r) {
    r->shape = p[0];
    r->dynamic = p[1];
    r->x = getf(p + 4);
    r->y = getf(p + 8);
    r->w = getf(p + 12);
    r->h = getf(p + 16);
    r->angle = getf(p + 20);
    r->vx = getf(p + 24);
    r->vy = getf(p + 28);
    r->omega = getf(p + 32);
}

// Version 0 keeps position, size and angle as integers, the angle in 512ths of a turn.
static void unpack_object_v0(const uint8_t* p, box_savetype* r) {
    const float kAngleUnit = 0.012271484f;  // 3.1415 / 256
    r->shape = p[0];
    r->dynamic = p[1];
    r->x = (float)(int32_t)get32(p + 4);
    r->y = (float)(int32_t)get32(p + 8);
    r->w = (float)(int32_t)get32(p + 12);
    r->h = (float)(int32_t)get32(p + 16);
    r->angle = (float)(int32_t)get32(p + 20) * kAngleUnit;
    r->vx = getf(p + 24);
    r->vy = getf(p + 28);
    r->omega = getf(p + 32);
}

static void unpack_joint(const uint8_t* p, joint_savetype* r) {
    std::memset(r, 0, sizeof *r);
    r->type = p[0];
    r->a = (int16_t)get16(p + 2);
    r->b = (int16_t)get16(p + 4);
    r->anchor1[0] = getf(p + 8);
    r->anchor1[1] = getf(p + 12);
    r->anchor2[0] = getf(p + 16);
    r->anchor2[1] = getf(p + 20);
}

// ---------------------------------------------------------------------------------------------
// Checks of a scene read from a file. Box2D trusts its input and aborts on some of it, so nothing
// that fails here may reach the rebuild. The tools only ever produce values inside these limits.

static bool in_range(float v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// A half size or radius: 0 (creation repairs it) or a magnitude from 0.5 to 3200 pixels.
static bool size_ok(float v) { return v == 0.0f || in_range(std::fabs(v), 0.5, 3200.0); }

static bool object_ok(const box_savetype& r) {
    const float all[] = {r.x, r.y, r.w, r.h, r.angle, r.vx, r.vy, r.omega};
    for (float v : all)
        if (!std::isfinite(v)) return false;
    // The old world bounds, in pixels, except below the screen: the out-of-play test keeps an
    // object until it is its margin (up to 4801 for the largest box) past row 340, so a scene the
    // program saves can hold one that low; 5400 leaves room for a step's travel beyond that.
    if (!in_range(r.x, -1600.0, 1600.0) || !in_range(r.y, -9000.0, 5400.0)) return false;
    if (!size_ok(r.w) || !size_ok(r.h)) return false;
    if (std::sqrt((double)r.vx * r.vx + (double)r.vy * r.vy) > 10000.0) return false;
    if (std::fabs(r.omega) > 10000.0f) return false;
    // Beyond 2^24 radians the table angle (angle x 256 / pi) no longer fits an int.
    return std::fabs(r.angle) <= FAT_MAX_ANGLE;
}

float Fat_FitAngle(float angle) {
    if (!(std::fabs(angle) > FAT_MAX_ANGLE)) return angle;
    // The same orientation within one turn: remainder is exact in double.
    return (float)std::remainder((double)angle, 6.283185307179586);
}

// A joint anchor in world units, judged against the object it is fixed to (record 0, the anchor
// object, is never read: there the old world bounds widened by the largest half size hold). An
// anchor keeps its distance from its object however the object moves and turns, so a saved scene
// always passes again; 240 units is more than the half diagonal of the largest box (226 units).
static bool anchor_near(const float* p, float objx, float objy) {
    const double dx = p[0] - objx / PIXELS_PER_UNIT, dy = p[1] - objy / PIXELS_PER_UNIT;
    return std::sqrt(dx * dx + dy * dy) <= FAT_MAX_ANCHOR;
}

static bool anchor_ok(const float* p, const box_savetype* objects, int at) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
    if (at == 0) return in_range(p[0], -240.0, 240.0) && in_range(p[1], -610.0, 240.0);
    return anchor_near(p, objects[at].x, objects[at].y);
}

// Float rounding in Box2D's transforms can carry an anchor kept at exactly the greatest distance a
// hair past it; such an anchor is pulled back along the line to its object, by the reader's own
// arithmetic, so that the file reads again. Anchors within the distance are left as they are.
void Fat_FitAnchor(float* p, float objx, float objy) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || anchor_near(p, objx, objy)) return;
    const double cx = objx / PIXELS_PER_UNIT, cy = objy / PIXELS_PER_UNIT, dx = p[0] - cx, dy = p[1] - cy;
    double k = FAT_MAX_ANCHOR / std::sqrt(dx * dx + dy * dy);
    for (int tries = 0; tries < 8; tries++, k *= 1.0 - 1e-6) {
        p[0] = (float)(cx + dx * k);
        p[1] = (float)(cy + dy * k);
        if (anchor_near(p, objx, objy)) return;
    }
    p[0] = (float)cx;
    p[1] = (float)cy;
}

static bool joint_ok(const joint_savetype& j, const box_savetype* objects, int nobjects) {
    if (j.type > JOINT_BAR) return false;
    if (j.a < 0 || j.a >= nobjects || j.b < 0 || j.b >= nobjects || j.a == j.b) return false;
    if (!anchor_ok(j.anchor1, objects, j.a)) return false;
    // A pin's second anchor is never read, so its bytes are not judged.
    return j.type == JOINT_PIN || anchor_ok(j.anchor2, objects, j.b);
}

// ---------------------------------------------------------------------------------------------
// Writing.

// The file image of a scene in the layout of version 1; null when it cannot be made. len gets its size.
static uint8_t* fat_image(const Scene& scene, size_t* len) {
    const size_t n = scene.object_count, m = scene.joint_count;
    if (n > SCENE_MAX_OBJECTS || m > SCENE_MAX_JOINTS) return nullptr;
    *len = 2 + THUMB_BYTES + 2 + 2 + OBJECT_BYTES * n + 2 + JOINT_BYTES * m;
    uint8_t* img = (uint8_t*)std::calloc(1, *len);
    if (img == nullptr) return nullptr;
    uint8_t* p = img;
    put16(p, scene.version);
    p += 2;
    for (int k = 0; k < THUMB_PIXELS; k++, p += 2) put16(p, scene.thumb[k]);
    put16(p, (uint16_t)scene.gravity_word);
    put16(p + 2, scene.object_count);
    p += 4;
    // Record 0 is never read as an object. The writers leave it zero, but for the resume file,
    // which keeps the gravity setting and play state there (resume.cpp).
    for (size_t i = 0; i < n; i++, p += OBJECT_BYTES) pack_object(p, scene.objects[i]);
    put16(p, scene.joint_count);
    p += 2;
    for (size_t j = 0; j < m; j++, p += JOINT_BYTES) pack_joint(p, scene.joint_recs[j]);
    return img;
}

// Writes scene as the scene file name (folder-relative) names; see FatSave.
static void fat_save(const Scene& scene, const char* name, bool noreplace, const FatFileId* own) {
    if (!KEL_MakeSceneFolder()) {
        fat_begin(fat_folder());
        fat_fail(nullptr);
        return;
    }
    if (name != nullptr) {
        const size_t len = std::strlen(name);
        fat_begin(name);
        if (len >= FILENAME_LEN) {
            errno = ENAMETOOLONG;
            fat_fail(nullptr);
            return;
        }
        std::memmove(tempfilename, name, len + 1);
    } else if (!fat_freename()) {
        return;
    }
    if (!fat_path(tempfilename2, sizeof tempfilename2, tempfilename)) {
        errno = ENAMETOOLONG;
        fat_fail(nullptr);
        return;
    }
    size_t len = 0;
    uint8_t* img = fat_image(scene, &len);
    if (img == nullptr) {
        fat_begin(tempfilename2);
        errno = ENOMEM;
        fat_fail(nullptr);
        return;
    }
    // One write per field of the format, in its order.
    const size_t n = scene.object_count, m = scene.joint_count;
    const size_t parts[] = {2, THUMB_BYTES, 2, 2, OBJECT_BYTES * n, 2, JOINT_BYTES * m};
    FatChunk chunks[7];
    size_t off = 0;
    for (int k = 0; k < 7; k++) {
        chunks[k] = {img + off, parts[k]};
        off += parts[k];
    }
    Fat_WriteFile(tempfilename2, chunks, 7, noreplace, own);
    std::free(img);
}

void FatSave(const Scene& scene, const char* name) { fat_save(scene, name, name == nullptr, nullptr); }

void FatSaveOwn(const Scene& scene, const char* name, const FatFileId* own) {
    fat_save(scene, name, own == nullptr, own);
}

// ---------------------------------------------------------------------------------------------
// Reading.

// The rest of the file after the version word, checked to end exactly where its counts say.
struct fat_body {
    uint8_t bytes[MAX_BODY];
    long len;
};

static bool fat_readbody(FILE* f, fat_body* body) {
    // One byte more than the longest body tells an oversized file from a full one.
    static uint8_t over[1];
    body->len = fat_fread(body->bytes, sizeof body->bytes, f);
    if (body->len < 0) return fat_fail(nullptr);
    if ((size_t)body->len == sizeof body->bytes) {
        const long more = fat_fread(over, 1, f);
        if (more != 0) return fat_fail(more < 0 ? nullptr : kNotAScene);
    }
    return true;
}

// Parses and checks the len bytes of a body at p into scene; on success the whole scene is
// replaced, else it is left as it was.
static int fat_parsebody(const uint8_t* p, long len, uint16_t version, Scene* scene) {
    static Scene parsed;  // about 13 KB: kept off the stack
    const long head = THUMB_BYTES + (version == 0 ? 0 : 2) + 2;
    if (len < head) return 0;
    const int16_t gravity_word = version == 0 ? 50 : (int16_t)get16(p + THUMB_BYTES);
    const int n = get16(p + head - 2);
    if (n < 1 || n > MAX_OBJECT_RECORDS) return 0;
    const long joints_at = head + (long)OBJECT_BYTES * n;
    if (len < joints_at + 2) return 0;
    const int m = get16(p + joints_at);
    if (m > MAX_JOINT_RECORDS || len != joints_at + 2 + (long)JOINT_BYTES * m) return 0;

    std::memset(&parsed, 0, sizeof parsed);
    box_savetype* objects = parsed.objects;
    joint_savetype* recs = parsed.joint_recs;
    bool ok = true;
    for (int i = 0; ok && i < n; i++) {
        const uint8_t* r = p + head + OBJECT_BYTES * i;
        if (version == 0)
            unpack_object_v0(r, &objects[i]);
        else
            unpack_object_v1(r, &objects[i]);
        // Record 0 is never read, so it is not judged.
        ok = i == 0 || object_ok(objects[i]);
    }
    for (int j = 0; ok && j < m; j++) {
        unpack_joint(p + joints_at + 2 + JOINT_BYTES * j, &recs[j]);
        ok = joint_ok(recs[j], objects, n);
    }
    if (!ok) return 0;
    parsed.version = version;
    for (int k = 0; k < THUMB_PIXELS; k++) parsed.thumb[k] = get16(p + 2 * k);
    parsed.gravity_word = gravity_word;
    parsed.object_count = (uint16_t)n;
    parsed.joint_count = (uint16_t)m;
    *scene = parsed;
    return 1;
}

static int fat_loadbody(FILE* f, uint16_t version, Scene* scene) {
    static fat_body body;
    return fat_readbody(f, &body) && fat_parsebody(body.bytes, body.len, version, scene);
}

static_assert(FAT_MAX_SCENE_BYTES == 2 + MAX_BODY, "the longest scene file");

bool fat_scenebytes(const uint8_t* bytes, size_t len) {
    static Scene checked;
    return len >= 2 && len <= FAT_MAX_SCENE_BYTES && fat_parsebody(bytes + 2, (long)len - 2, get16(bytes), &checked);
}

int FatLoad(const char* name, Scene* scene) {
    fat_begin(name);
    if (!fat_path(tempfilename, sizeof tempfilename, name)) {
        errno = ENAMETOOLONG;
        return fat_fail(nullptr);
    }
    fat_begin(tempfilename);
    FILE* f = fat_openread(tempfilename, 2, 2 + MAX_BODY);
    if (f == nullptr) return 0;
    uint8_t word[2];
    const long got = fat_fread(word, 2, f);
    int ok = got == 2;
    if (got < 0) fat_fail(nullptr);
    if (ok) {
        const uint16_t version = get16(word);
        // Any word but 0 reads as version 1 and is kept as it was read.
        ok = fat_loadbody(f, version, scene);
    }
    fat_fclose(f);
    if (!ok) fat_fail(kNotAScene);  // unless a read error was the reason
    return ok;
}

int FatPreview(const char* name, uint16_t* thumb) {
    char path[FAT_PATH_LEN];
    if (!fat_path(path, sizeof path, name)) return 0;
    // A preview is no load: what the last save or load reported stays as it was.
    const FatResult result = fat_result;
    char reason[sizeof fat_reason];
    std::memcpy(reason, fat_reason, sizeof reason);
    FILE* f = fat_openread(path, 2 + THUMB_BYTES, 2 + MAX_BODY);
    fat_result = result;
    std::memcpy(fat_reason, reason, sizeof reason);
    if (f == nullptr) return 0;
    uint8_t head[2 + THUMB_BYTES];
    const bool ok = fat_fread(head, sizeof head, f) == (long)sizeof head;
    fat_fclose(f);
    if (!ok) return 0;
    for (int k = 0; k < THUMB_PIXELS; k++) thumb[k] = get16(head + 2 + 2 * k);
    return 1;
}
