// Bad input answers null: never a crash, a hang, a fetch from outside or an expansion.
#include "BinaryPlist.h"
#include "CFTestHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <random>

using namespace cftest;
namespace b = cftest::bplist;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Each XML document written to a file below starts with this declaration, so the reader meets a
// well-formed header before reaching the broken part.
const std::string kPlistHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Every case must make ReadPlist answer null, from an empty file through a directory and a path
// that was never created; the streamed name labels the failing case.
TEST(BadInput, FilesThatHoldNoPropertyList) {
    TempDir dir("cf-bad");
    WriteFile(dir / "empty.plist", "");
    WriteFile(dir / "text.plist", "just some text");
    WriteFile(dir / "truncated.plist", kPlistHead + "<plist version=\"1.0\"><dict><key>a</key>");
    WriteFile(dir / "mismatched.plist", "<plist><dict></array></plist>");
    WriteFile(dir / "two-roots.plist", "<plist><true/></plist><plist><true/></plist>");
    WriteFile(dir / "empty-plist.plist", "<plist version=\"1.0\"></plist>");
    // A directory under a plist name must be refused instead of being opened and read as a file.
    mkdir((dir / "folder.plist").c_str(), 0700);
    for (const char *name : {"empty.plist", "text.plist", "truncated.plist", "mismatched.plist", "two-roots.plist",
                             "empty-plist.plist", "folder.plist", "missing.plist"})
        EXPECT_FALSE(ReadPlist(dir / name)) << name;
}

// A root that is not a dictionary is still a valid list and reads with its own type, so the
// refusals above do not reject every non-dictionary root.
TEST(BadInput, AnArrayRootReadsAsAnArray) {
    TempDir dir("cf-bad");
    WriteFile(dir / "array.plist", "<plist version=\"1.0\"><array><string>x</string></array></plist>");
    Ref<> plist = ReadPlist(dir / "array.plist");
    ASSERT_TRUE(plist);
    EXPECT_EQ(CFGetTypeID(plist), CFArrayGetTypeID());
}

// A listening socket that tells whether anyone connected to it.
class Listener {
public:
    // Binding to port 0 of the loopback address lets the system pick a free port, which
    // getsockname then reports; the socket is nonblocking so that Connected never waits.
    Listener() {
        myFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(myFd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(myFd, reinterpret_cast<sockaddr *>(&address), &length);
        myPort = ntohs(address.sin_port);
        // Once the socket listens, the system queues a connection attempt even though nothing
        // accepts it until Connected is called.
        listen(myFd, 8);
    }
    ~Listener() { close(myFd); }
    std::string URL(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(myPort) + path; }
    // On the nonblocking socket, accept fails at once when nothing is queued, so this answers
    // whether any connection has arrived so far; each success takes one queued connection off.
    bool Connected() const {
        int client = accept(myFd, nullptr, nullptr);
        if (client >= 0) close(client);
        return client >= 0;
    }

private:
    int myFd = -1;
    int myPort = 0;
};

// The documents try an external DTD, an external general entity, an external parameter entity, a
// local file entity, an internal entity and a nested expansion. In the nested one each level
// repeats the one before ten times: a is 10 characters, b is 100, and h is 10^8.
TEST(BadInput, NoDTDOrEntityIsFetchedOrExpanded) {
    TempDir dir("cf-bad");
    WriteFile(dir / "secret", "SECRET-CONTENTS");
    Listener listener;
    const std::string documents[] = {
        "<!DOCTYPE plist SYSTEM \"" + listener.URL("/dtd") + "\"><plist><string>&remote;</string></plist>",
        "<!DOCTYPE plist [<!ENTITY remote SYSTEM \"" + listener.URL("/entity") +
            "\">]><plist><string>&remote;</string></plist>",
        "<!DOCTYPE plist [<!ENTITY % pe SYSTEM \"" + listener.URL("/pe") + "\"> %pe;]><plist><true/></plist>",
        "<!DOCTYPE plist [<!ENTITY file SYSTEM \"file://" + (dir / "secret") +
            "\">]><plist><string>&file;</string></plist>",
        "<!DOCTYPE plist [<!ENTITY word \"expanded\">]><plist><string>&word;</string></plist>",
        "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
        "<plist><string>&h;</string></plist>",
    };
    for (const std::string &document : documents) {
        WriteFile(dir / "entity.plist", kPlistHead + document);
        Ref<> plist = ReadPlist(dir / "entity.plist");
        // A document must either be refused or, as with the parameter entity whose root is
        // <true/>, read as a boolean; any string result would mean an entity was expanded, which
        // is why even the harmless internal one may not give a string.
        EXPECT_TRUE(!plist || CFGetTypeID(plist) == CFBooleanGetTypeID()) << document;
    }
    // Checked once after all the documents, since a fetch by any of them leaves a connection
    // queued.
    EXPECT_FALSE(listener.Connected()) << "the reader reached the network";
    // The external DTD of every platform-written file is named, never loaded.
    Ref<> ordinary = Parse(kPlistHead + "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"" +
                           listener.URL("/dtd") + "\">\n<plist version=\"1.0\"><string>ok</string></plist>");
    // The DOCTYPE here names the listener as its DTD location, so a fetch would show up, while the
    // value must still read.
    EXPECT_EQ(Text(ordinary), "ok");
    // Checking again catches a fetch made only for the ordinary document.
    EXPECT_FALSE(listener.Connected());
}

// Both the XML form and the binary form nest 100000 arrays, and the reader must refuse them
// instead of recursing that deep.
TEST(BadInput, DeepNestingIsRefused) {
    const int depth = 100000;
    std::string xml = "<plist>";
    for (int i = 0; i < depth; ++i) xml += "<array>";
    for (int i = 0; i < depth; ++i) xml += "</array>";
    EXPECT_FALSE(Parse(xml + "</plist>"));
    std::vector<std::string> objects;
    // Object i holds one reference to object i + 1 and the last object is empty, so the chain
    // nests depth arrays through references rather than text.
    for (int i = 0; i < depth - 1; ++i) objects.push_back(b::Array({uint64_t(i + 1)}));
    objects.push_back(b::Array({}));
    EXPECT_FALSE(Parse(b::File(objects)));
    // Nesting well inside the limit reads.
    objects.erase(objects.begin(), objects.end() - 50);
    std::vector<std::string> shallow;
    // The same chain rebuilt from scratch with 50 levels, which must read.
    for (int i = 0; i < 49; ++i) shallow.push_back(b::Array({uint64_t(i + 1)}));
    shallow.push_back(b::Array({}));
    EXPECT_TRUE(Parse(b::File(shallow)));
}

// Each case breaks one rule of the binary format, named by its label, and every one must be
// refused.
TEST(BadInput, BinaryFilesThatBreakTheirOwnRules) {
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"array holding itself", b::File({b::Array({0})})},
        {"cycle through a dictionary", b::File({b::Dict({1}, {2}), b::Ascii("k"), b::Array({0})})},
        {"reference past the objects", b::File({b::Array({7})})},
        {"top object past the objects", b::File({b::Int(1)}, 3)},
        {"count past the end", b::File({"\xAF\x13" + b::BigEndian(UINT64_MAX / 2, 8)})},
        {"string past the end", b::File({"\x5F\x13" + b::BigEndian(1000, 8) + "abc"})},
        {"negative length", b::File({"\x4F\x13" + b::BigEndian(uint64_t(-5), 8)})},
        {"non-ASCII in an ASCII string", b::File({b::Ascii("caf\xe9")})},
        {"key that is no string", b::File({b::Dict({1}, {1}), b::Int(5)})},
        {"UID", b::File({std::string("\x80\x01", 2)})},
        {"set", b::File({"\xC1" + b::Refs({0})})},
        {"3-byte real", b::File({std::string("\x21\x00\x00", 3)})},
        {"32-byte integer", b::File({"\x15" + std::string(32, '\0')})},
        {"16-byte integer past 64 bits", b::File({"\x14" + b::BigEndian(1, 8) + b::BigEndian(0, 8)})},
        {"16-byte integer below 64 bits", b::File({"\x14" + b::BigEndian(UINT64_MAX - 1, 8) + b::BigEndian(0, 8)})},
        {"fill byte", b::File({"\x0F"})},
        {"null", b::File({b::Array({1}), std::string(1, '\0')})},
        {"date that is no number", b::File({b::Date(NAN)})},
        {"date at infinity", b::File({b::Date(INFINITY)})},
        {"date past year 99999", b::File({b::Date(3092549673600)})},
        {"date before year -99999", b::File({b::Date(-3218809104001)})},
        {"wrong version", "bplist01" + b::File({b::Int(1)}).substr(8)},
        {"header only", "bplist00"},
    };
    for (const Case &c : cases) EXPECT_FALSE(Parse(c.bytes)) << c.what;
    // Of the 16-byte integers, the one with eight zero high bytes and eight all-ones low bytes is
    // accepted, as the unsigned value 2^64 - 1.
    EXPECT_TRUE(Parse(b::File({"\x14" + b::BigEndian(0, 8) + b::BigEndian(UINT64_MAX, 8)}))) << "an unsigned 64-bit value";
    // Offsets and sizes in the trailer that point outside the file.
    std::string good = b::File({b::Array({1, 1}), b::Ascii("shared")});
    ASSERT_TRUE(Parse(good));
    // Each position is a byte of the 32-byte trailer at the end of the file; setting it to 0xFF
    // makes a size, count or offset too large for so small a file.
    for (size_t at : {good.size() - 26, good.size() - 25, good.size() - 17, good.size() - 9, good.size() - 1}) {
        std::string bad = good;
        bad[at] = char(0xFF);
        EXPECT_FALSE(Parse(bad)) << "trailer byte " << at;
    }
    std::string badOffset = good;
    // The offset table sits just before the 32-byte trailer, so its last byte is at size - 33.
    badOffset[good.size() - 32 - 1] = char(0xF0);  // the last object's offset, into the table
    EXPECT_FALSE(Parse(badOffset));
    // Every proper prefix down to the empty string must be refused, so no read may run past a
    // shortened buffer.
    for (size_t length = 0; length < good.size(); ++length)
        EXPECT_FALSE(Parse(good.substr(0, length))) << "truncated to " << length;
}

// Random damage to a valid file may give a value or null, but never a crash.
TEST(BadInput, DamagedBinaryFilesNeverCrash) {
    std::string good = b::File({b::Dict({1, 2, 3}, {4, 5, 6}), b::Ascii("a"), b::Ascii("b"), b::Ascii("c"),
                                b::Array({5, 6, 1}), b::Real(1.5), b::Data(std::string("abc\0def", 7))});
    ASSERT_TRUE(Parse(good));
    // A fixed seed makes every round the same from run to run, so a crash can be replayed.
    std::mt19937 random(12345);
    for (int round = 0; round < 5000; ++round) {
        std::string bad = good;
        // One to three bytes at random positions are replaced by random values; a replacement may
        // happen to equal the old byte.
        for (int flips = 1 + int(random() % 3); flips > 0; --flips) bad[random() % bad.size()] = char(random());
        // The result is dropped because only finishing without a crash is tested; alternating the
        // options runs both the immutable and the fully mutable build.
        Parse(bad, round % 2 ? kCFPropertyListImmutable : kCFPropertyListMutableContainersAndLeaves);
    }
}

// Shared objects may be referenced many times, but a file whose sharing would multiply into
// billions of mutable copies is refused.
TEST(BadInput, SharingThatWouldMultiplyIsBounded) {
    std::vector<std::string> objects;
    const int levels = 64;
    // Each of the 64 arrays names the next object twice, so the leaf is reached by 2^64 paths;
    // sharing keeps one object per entry, while copying each reference would build that many.
    for (int i = 0; i < levels; ++i) objects.push_back(b::Array({uint64_t(i + 1), uint64_t(i + 1)}));
    objects.push_back(b::Ascii("leaf"));
    std::string file = b::File(objects);
    Ref<> shared = Parse(file, kCFPropertyListImmutable);
    EXPECT_TRUE(shared) << "immutable objects are shared as in the file";
    // Mutable containers would make each reference a separate copy, so the reader must refuse
    // rather than multiply.
    EXPECT_FALSE(Parse(file, kCFPropertyListMutableContainers));
}

// Opening a FIFO for reading blocks until a writer opens it, and none ever does here, so a reader
// that opened it as a plain file would wait forever.
TEST(BadInput, AFIFOInPlaceOfTheFileDoesNotHang) {
    TempDir dir("cf-bad");
    ASSERT_EQ(mkfifo((dir / "fifo.plist").c_str(), 0600), 0);
    EXPECT_FALSE(ReadPlist(dir / "fifo.plist"));
}

// Each file starts the way a real XML or binary list does, so refusal cannot come from a bad first
// byte alone.
TEST(BadInput, HugeInputIsRefusedBySize) {
    TempDir dir("cf-bad");
    std::mt19937_64 random(100);
    for (const std::string &head : {kPlistHead + "<plist><string>", std::string("bplist00")}) {
        // 100 MB: a plausible start, then random bytes.
        std::string garbage = head;
        // 100 << 20 is 104857600 bytes.
        garbage.resize(100 << 20);
        for (size_t i = head.size(); i < garbage.size(); i += 8) {
            const uint64_t word = random();
            // The last word is cut to the bytes that remain, since the space after the head need
            // not be a multiple of eight.
            std::memcpy(&garbage[i], &word, std::min<size_t>(8, garbage.size() - i));
        }
        WriteFile(dir / "huge.plist", garbage);
        EXPECT_FALSE(ReadPlist(dir / "huge.plist")) << head;
    }
    // A well-formed document of 17 << 20 characters, about 17.8 million, is refused through Parse
    // as well, so refusal does not depend on garbage bytes or on reading from a file.
    std::string big = "<plist><string>" + std::string(17 << 20, 'x') + "</string></plist>";
    EXPECT_FALSE(Parse(big));
}

}  // namespace
