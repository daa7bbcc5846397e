// What a test program tells ctest: a program whose every case skipped exits with
// TM_ALL_SKIPPED, which ctest counts as skipped (SKIP_RETURN_CODE) rather than passed; each
// program writes what became of its cases to the file its --gtest_output names.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testsupport {

// RUN_ALL_TESTS, answering TM_ALL_SKIPPED when cases ran, none failed and none passed.
inline int RunAllTests() {
    const int status = RUN_ALL_TESTS();
    const testing::UnitTest &run = *testing::UnitTest::GetInstance();
    if (status == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) return TM_ALL_SKIPPED;
    return status;
}

// For a program that becomes another user before its cases end: the results file is written
// last, as that user, so it is made now and given to the user.
inline void GiveResultsFileTo(uid_t uid, gid_t gid) {
    const std::string output = GTEST_FLAG_GET(output);
    if (output.rfind("xml:", 0) != 0 || output.back() == '/') return;
    const std::filesystem::path file = output.substr(4);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream{file};
    if (chown(file.c_str(), uid, gid) != 0) throw std::system_error(errno, std::generic_category(), "giving " + file.string());
}

}  // namespace testsupport
