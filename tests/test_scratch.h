// A scratch folder of the test process's own: made fresh under the test temporary folder with a
// name no other process has (a pid alone is reused, and would find an earlier run's files), and
// removed with everything in it when the process that made it exits (not by forked children).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_scratch {
inline std::string& base() {
    static std::string path;
    return path;
}
inline pid_t& owner() {
    static pid_t pid = 0;
    return pid;
}
inline void remove_base() {
    if (getpid() != owner() || base().empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(base(), ec);
}
}  // namespace test_scratch

// The process's folder, "<temp>/<prefix>XXXXXX", made on the first call.
inline const std::string& TestScratchFolder(const char* prefix) {
    std::string& b = test_scratch::base();
    if (b.empty()) {
        std::string tmpl = std::string(::testing::TempDir()) + prefix + "XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr) {
            ADD_FAILURE() << "no scratch folder " << tmpl;
            std::abort();
        }
        b = tmpl;
        test_scratch::owner() = getpid();
        std::atexit(test_scratch::remove_base);
    }
    return b;
}
