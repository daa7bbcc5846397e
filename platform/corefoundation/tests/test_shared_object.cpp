// Core Foundation is one shared object for every library and program of a process: two
// libraries that link it see the same constants and the same CFSTR strings as the program.
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#define DECLARE_PROBE(prefix)                                       \
    extern "C" const CFBooleanRef *prefix##TrueAddress();           \
    extern "C" CFBooleanRef prefix##True();                         \
    extern "C" const CFRunLoopMode *prefix##DefaultModeAddress();   \
    extern "C" CFStringRef prefix##Literal();

DECLARE_PROBE(ProbeA)
DECLARE_PROBE(ProbeB)

namespace {

TEST(SharedObject, EveryLibrarySeesTheSameConstants) {
    EXPECT_EQ(ProbeATrueAddress(), &kCFBooleanTrue);
    EXPECT_EQ(ProbeBTrueAddress(), &kCFBooleanTrue);
    EXPECT_EQ(ProbeATrue(), kCFBooleanTrue);
    EXPECT_EQ(ProbeBTrue(), kCFBooleanTrue);
    EXPECT_EQ(ProbeADefaultModeAddress(), &kCFRunLoopDefaultMode);
    EXPECT_EQ(ProbeBDefaultModeAddress(), &kCFRunLoopDefaultMode);
}

TEST(SharedObject, EveryLibrarySeesTheSameConstantStrings) {
    CFStringRef literal = CFSTR("one literal for the whole process");
    EXPECT_EQ(ProbeALiteral(), literal);
    EXPECT_EQ(ProbeBLiteral(), literal);
}

TEST(SharedObject, TheProcessMapsOneCoreFoundationLibrary) {
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (auto at = line.find('/'); at != std::string::npos && line.find("libCoreFoundation", at) != std::string::npos)
            files.insert(line.substr(at));
    ASSERT_EQ(files.size(), 1u);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&CFRetain), &info), 0);
    EXPECT_EQ(std::filesystem::canonical(info.dli_fname), *files.begin());
}

}  // namespace
