// What a test program tells ctest: a program whose every case skipped exits with
// TM_ALL_SKIPPED, which ctest counts as skipped (SKIP_RETURN_CODE) rather than passed, and one
// whose skipped case had an X server or bus started first fails; each program writes what
// became of its cases to the file its --gtest_output names.
#pragma once

#include "ServersStarted.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

// Notes each case that skipped, and each suite whose every case skipped, after an X server or a
// message bus was started for it: what cannot run starts nothing first.
class StartsBeforeSkips : public testing::EmptyTestEventListener {
public:
    const std::vector<std::string> &Names() const { return myNames; }

private:
    void OnTestSuiteStart(const testing::TestSuite &) override {
        mySuiteFrom = ServersStarted();
        myInCases = 0;
    }
    void OnTestStart(const testing::TestInfo &) override { myCaseFrom = ServersStarted(); }
    void OnTestEnd(const testing::TestInfo &test) override {
        myInCases += ServersStarted() - myCaseFrom;
        if (test.result()->Skipped() && ServersStarted() > myCaseFrom)
            myNames.push_back(std::string(test.test_suite_name()) + "." + test.name());
    }
    // Started outside its cases: by the suite's own set-up.
    void OnTestSuiteEnd(const testing::TestSuite &suite) override {
        if (suite.skipped_test_count() > 0 && suite.skipped_test_count() == suite.test_to_run_count() &&
            ServersStarted() - mySuiteFrom > myInCases)
            myNames.push_back(suite.name());
    }

    int mySuiteFrom = 0, myCaseFrom = 0, myInCases = 0;
    std::vector<std::string> myNames;
};

// RUN_ALL_TESTS, answering TM_ALL_SKIPPED when cases ran, none failed and none passed; a failure
// when a case or suite that skipped had an X server or bus started first.
inline int RunAllTests() {
    auto *starts = new StartsBeforeSkips;  // the listeners own it
    testing::UnitTest::GetInstance()->listeners().Append(starts);
    const int status = RUN_ALL_TESTS();
    for (const std::string &name : starts->Names())
        std::fprintf(stderr, "%s skipped after an X server or message bus was started for it\n", name.c_str());
    if (!starts->Names().empty()) return 1;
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
