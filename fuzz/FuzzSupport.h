// What the fuzz targets share: a scratch folder of their own, made once per process, and a
// stop that libFuzzer reports as a crash with the input that led to it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

// A fresh folder under $TMPDIR for this process; the fuzzer never removes it (scripts/fuzz points
// TMPDIR into build-fuzz/ and removes the folder once the target has stopped).
inline const std::string &ScratchFolder() {
    static const std::string folder = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trovemark-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return folder;
}

inline void WriteBytes(const std::string &path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string_view Bytes(const uint8_t *data, size_t size) {
    return {reinterpret_cast<const char *>(data), size};
}

// An invariant of the reader failed: abort so that the input is kept as a crash.
[[noreturn]] inline void Broken(const char *what) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz
