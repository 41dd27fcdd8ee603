// The script parser on arbitrary text: it either accepts the text or names a line, and never
// reads or writes outside its buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kel_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text((const char*)data, size);  // NUL-terminated copy
    char err[64];
    std::memset(err, 'x', sizeof err);
    const int ok = kel_script_parse(text.c_str(), err, sizeof err);
    if (!ok && (std::memchr(err, 0, sizeof err) == nullptr || std::strncmp(err, "line ", 5) != 0)) {
        std::fprintf(stderr, "parse error without a line: %.64s\n", err);
        std::abort();
    }
    if (ok) {
        // Every command is readable and file commands carry a name.
        for (int32_t i = 0; i < kel_script_count(); i++) {
            const KEL_ScriptCmd* c = kel_script_command(i);
            if (!c || c->line < 1) std::abort();
            const bool file = c->op == KEL_SC_SHOT || c->op == KEL_SC_WINSHOT || c->op == KEL_SC_DUMP;
            if (file && (!c->path || !*c->path)) std::abort();
        }
    }
    kel_script_free();
    return 0;
}
