// File streams: a property list reaches its file whole or not at all; a failed write is
// reported and leaves the old file as it was.
#include "CFTestHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

using namespace cftest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::vector<std::string> Names(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

Ref<CFMutableDictionaryRef> Record(const std::string &name) {
    Ref<CFMutableDictionaryRef> dict = NewDictionary();
    CFDictionarySetValue(dict, CFSTR("name"), Str(name));
    CFDictionarySetValue(dict, CFSTR("size"), Double(1024));
    return dict;
}

mode_t Mode(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(WriteStreams, TheFileIsReplacedWholeAndNothingElseIsLeft) {
    TempDir dir("cf-streams");
    std::string path = dir / "record.plist";
    mode_t old = umask(022);
    auto [written, committed] = WritePlist(Record("first"), path);
    umask(old);
    EXPECT_GT(written, 0);
    EXPECT_TRUE(committed);
    EXPECT_EQ(ReadFile(path), XML(Record("first")));
    EXPECT_EQ(Mode(path), 0644u) << "a new file gets the mode open() would give it";
    chmod(path.c_str(), 0640);
    EXPECT_TRUE(WritePlist(Record("second"), path).second);
    EXPECT_TRUE(CFEqual(ReadPlist(path), Record("second")));
    EXPECT_EQ(Mode(path), 0640u) << "a replaced file keeps its mode";
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"record.plist"}) << "no temporary file is left";
}

TEST(WriteStreams, AMissingFolderFailsAtOpen) {
    TempDir dir("cf-streams");
    Ref<CFWriteStreamRef> stream(CFWriteStreamCreateWithFile(nullptr, FileURL(dir / "missing/record.plist")));
    ASSERT_TRUE(stream);
    EXPECT_FALSE(CFWriteStreamOpen(stream));
    EXPECT_EQ(CFPropertyListWriteToStream(Record("x"), stream, kCFPropertyListXMLFormat_v1_0, nullptr), 0);
    EXPECT_FALSE(CFWriteStreamCloseAndCommit(stream));
}

TEST(WriteStreams, AnInvalidPropertyListLeavesTheOldFile) {
    TempDir dir("cf-streams");
    std::string path = dir / "record.plist";
    WriteFile(path, "old contents");
    Ref<CFMutableDictionaryRef> bad = NewDictionary();
    CFDictionarySetValue(bad, Int64(1), CFSTR("a key that is no string"));
    Ref<CFWriteStreamRef> stream(CFWriteStreamCreateWithFile(nullptr, FileURL(path)));
    ASSERT_TRUE(CFWriteStreamOpen(stream));
    CFStringRef error = nullptr;
    EXPECT_EQ(CFPropertyListWriteToStream(bad, stream, kCFPropertyListXMLFormat_v1_0, &error), 0);
    EXPECT_TRUE(error);
    if (error) CFRelease(error);
    EXPECT_FALSE(CFWriteStreamCloseAndCommit(stream));
    EXPECT_EQ(ReadFile(path), "old contents");
    EXPECT_EQ(Names(dir.Path()).size(), 1u);
}

TEST(WriteStreams, AFailedRenameIsReported) {
    TempDir dir("cf-streams");
    std::string path = dir / "occupied";
    testsupport::MakeDirs(path + "/inside");
    auto [written, committed] = WritePlist(Record("x"), path);
    EXPECT_GT(written, 0);
    EXPECT_FALSE(committed) << "a folder of that name cannot be replaced";
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"occupied"});
}

// A real full disk: a 64 KiB tmpfs in a private mount namespace (needs root; skipped otherwise).
TEST(WriteStreams, AFullDiskLeavesTheOldFile) {
    TempDir dir("cf-streams");
    std::string volume = dir / "volume";
    testsupport::MakeDirs(volume);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=64k") != 0) {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, for a mount namespace of its own";
        GTEST_SKIP() << "no private mount namespace here: " << strerror(errno);
    }
    struct Unmount {
        std::string where;
        ~Unmount() { umount2(where.c_str(), MNT_DETACH); }
    } unmount{volume};
    std::string path = volume + "/record.plist";
    ASSERT_TRUE(WritePlist(Record("old"), path).second);
    std::string before = ReadFile(path);
    {
        std::ofstream filler(volume + "/filler", std::ios::binary);
        std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) filler.flush();
    }
    auto [written, committed] = WritePlist(Record(std::string(20000, 'n')), path);
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(committed);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(Names(volume).size(), 2u) << "no temporary file is left";
}

TEST(ReadStreams, AStreamLengthReadsOnlyThatMuch) {
    TempDir dir("cf-streams");
    std::string path = dir / "record.plist";
    std::string xml = *XML(Record("first"));
    WriteFile(path, xml + "trailing garbage");
    EXPECT_FALSE(ReadPlist(path));
    Ref<CFReadStreamRef> stream(CFReadStreamCreateWithFile(nullptr, FileURL(path)));
    ASSERT_TRUE(CFReadStreamOpen(stream));
    CFPropertyListFormat format = 0;
    Ref<> plist(CFPropertyListCreateFromStream(nullptr, stream, CFIndex(xml.size()), kCFPropertyListImmutable, &format,
                                               nullptr));
    EXPECT_TRUE(CFEqual(plist, Record("first")));
    EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
    CFReadStreamClose(stream);
    UInt8 byte;
    EXPECT_EQ(CFReadStreamRead(stream, &byte, 1), -1) << "a closed stream reads nothing";
}

}  // namespace
