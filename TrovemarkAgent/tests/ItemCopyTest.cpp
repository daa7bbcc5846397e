// A copy, made where no hard link is allowed (a file of someone else's), costs what the file
// costs: it shares the file's blocks where the file system offers it (btrfs, XFS), and keeps
// its holes everywhere else. On real loop-mounted volumes, as an ordinary user.
#include "ChildProcess.h"
#include "ItemCopy.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using testsupport::Report;

namespace {

constexpr off_t kSize = off_t{2} << 30;
constexpr off_t kPiece = off_t{1} << 20;
// Where the sparse file has data: its start, its middle and its end.
const off_t kPieces[] = {0, kSize / 2, kSize - kPiece};

struct VolumeCase {
    const char *what;
    std::vector<std::string> mkfs;
    int megabytes;
    bool shares;
};

const VolumeCase kVolumes[] = {
    {"ext4", {"mkfs.ext4", "-q", "-F", "-m", "0"}, 64, false},
    {"btrfs", {"mkfs.btrfs", "-q", "-f"}, 256, true},
    {"xfs", {"mkfs.xfs", "-q", "-f", "-m", "reflink=1"}, 320, true},
};

void Check(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A file of kSize bytes with data only at kPieces, each piece a pattern of its own.
void MakeSparseFile(const std::string &path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0 && ftruncate(fd, kSize) == 0, "making " + path);
    std::vector<char> piece(static_cast<size_t>(kPiece));
    for (const off_t at : kPieces) {
        for (size_t i = 0; i < piece.size(); ++i)
            piece[i] = static_cast<char>((i * 7 + static_cast<size_t>(at >> 20)) | 1);
        Check(pwrite(fd, piece.data(), piece.size(), at) == static_cast<ssize_t>(piece.size()), "writing " + path);
    }
    Check(fsync(fd) == 0 && close(fd) == 0, "closing " + path);
}

// The ranges that hold data, as SEEK_DATA and SEEK_HOLE tell them.
std::vector<std::pair<off_t, off_t>> DataRanges(int fd) {
    std::vector<std::pair<off_t, off_t>> ranges;
    for (off_t data = 0; (data = lseek(fd, data, SEEK_DATA)) >= 0;) {
        const off_t hole = lseek(fd, data, SEEK_HOLE);
        ranges.emplace_back(data, hole);
        data = hole;
    }
    return ranges;
}

// Whether the files hold the same bytes: both hold zeros outside their data, so only the data
// of either is read.
bool SameBytes(int a, int b) {
    auto ranges = DataRanges(a);
    for (const auto &range : DataRanges(b)) ranges.push_back(range);
    std::vector<char> x(static_cast<size_t>(kPiece)), y(x.size());
    for (const auto &[from, to] : ranges)
        for (off_t at = from; at < to; at += kPiece) {
            const size_t want = static_cast<size_t>(std::min(kPiece, to - at));
            if (pread(a, x.data(), want, at) != static_cast<ssize_t>(want) ||
                pread(b, y.data(), want, at) != static_cast<ssize_t>(want) || memcmp(x.data(), y.data(), want) != 0)
                return false;
        }
    return true;
}

// How many of the file's extents are shared with another file, and how many there are.
std::pair<size_t, size_t> SharedExtents(int fd) {
    constexpr size_t kMost = 256;
    std::vector<char> buffer(sizeof(fiemap) + kMost * sizeof(fiemap_extent));
    auto *map = reinterpret_cast<fiemap *>(buffer.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kMost;
    Check(ioctl(fd, FS_IOC_FIEMAP, map) == 0, "FIEMAP");
    size_t shared = 0;
    for (size_t i = 0; i < map->fm_mapped_extents; ++i)
        shared += (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
    return {shared, map->fm_mapped_extents};
}

class ItemCopy : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(ItemCopy, ACopyOfAnotherUsersSparseFileCostsWhatTheFileCosts) {
    if (std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    const VolumeCase &c = GetParam();
    testsupport::TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const std::string volume = dir / "volume";
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const std::string image = dir / "image";
        const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        Check(fd >= 0 && ftruncate(fd, off_t{c.megabytes} << 20) == 0 && close(fd) == 0, "making the image");
        std::vector<std::string> mkfs = c.mkfs;
        mkfs.push_back(image);
        testsupport::RunOrThrow(mkfs);
        testsupport::MakeDirs(volume);
        testsupport::RunOrThrow({"mount", "-o", "loop", image, volume});
        // Root's file, which the throw-away user may read but not link.
        testsupport::MakeDirs(volume + "/theirs");
        testsupport::MakeDirs(volume + "/mine");
        MakeSparseFile(volume + "/theirs/sparse");
        Check(chown((volume + "/mine").c_str(), 65534, 65534) == 0, "giving the user a folder");
        testsupport::BecomeUser(65534, 65534);

        const int from = open((volume + "/theirs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int to = open((volume + "/mine").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        Check(from >= 0 && to >= 0 && fstatat(from, "sparse", &st, AT_SYMLINK_NOFOLLOW) == 0, "opening");
        const Utility::Kept kept =
            Utility::PreserveFile(from, "sparse", to, st, {to, Utility::TemporaryPrefix("test")}, false);
        const std::optional<bool> takesLinks = Utility::TakesLinks(to);
        const int source = openat(from, "sparse", O_RDONLY | O_CLOEXEC);
        const int copy = openat(to, "sparse", O_RDONLY | O_CLOEXEC);
        struct stat copied;
        Check(source >= 0 && copy >= 0 && fstat(copy, &copied) == 0, "opening the copy");
        const auto [shared, extents] = SharedExtents(copy);
        // Refused for the file's sake: the volume still makes links.
        return Report{{"copied", kept == Utility::Kept::Copied ? "yes" : "no"},
                      {"volume takes links", takesLinks ? (*takesLinks ? "yes" : "no") : "untold"},
                      {"same bytes", SameBytes(source, copy) && copied.st_size == kSize ? "yes" : "no"},
                      {"allocated MiB", std::to_string((copied.st_blocks * 512) >> 20)},
                      {"shared extents", std::to_string(shared) + " of " + std::to_string(extents)},
                      {"extents", std::to_string(extents)}};
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("copied"), "yes") << "a copy, not a link";
    EXPECT_EQ(report.at("volume takes links"), "yes") << "refused for the file's sake alone";
    EXPECT_EQ(report.at("same bytes"), "yes");
    EXPECT_LE(std::stoi(report.at("allocated MiB")), 4) << "the holes stay holes";
    const std::string extents = report.at("extents");
    EXPECT_EQ(report.at("shared extents"), (c.shares ? extents : "0") + " of " + extents);
}

INSTANTIATE_TEST_SUITE_P(Volumes, ItemCopy, ::testing::ValuesIn(kVolumes),
                         [](const auto &info) { return std::string(info.param.what); });

}  // namespace
