// Mount and unmount events from the real mount table: ext4 images loop-mounted in a private
// mount namespace, beside mounts that are no volumes.
#include "MountWatcher.h"

#include "ChildProcess.h"
#include "TestSupport.h"

#include <glib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace testsupport;

namespace {

// Dispatches GLib's default main context for a while.
void Pump(std::chrono::milliseconds time) {
    const gint64 end = g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(time).count();
    while (g_get_monotonic_time() < end) {
        // When no source was ready, it sleeps 2 ms instead of spinning, and events that arrive
        // meanwhile are handled on the next pass.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
}

TEST(MountWatcherTest, ReportsEachVolumeThatComesAndGoes) {
    if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const Report report = RunInChild([&] {
        // The namespace is entered before the watcher is made, so the watcher's table is the
        // child's own.
        EnterPrivateMountNamespace();
        std::string events;
        volumeevents::MountWatcher watcher([&](FSVolumeRefNum volume) { events += "mounted " + std::to_string(volume) + "\n"; },
                                           [&](FSVolumeRefNum volume) { events += "unmounted " + std::to_string(volume) + "\n"; });
        Report r;
        MountExt4(dir / "a.img", dir / "a");
        Pump(std::chrono::milliseconds(300));
        r["after mounting"] = events;
        MakeDirs(dir / "memory");
        // A tmpfs and a bind mount of the ext4 volume change the table but are expected to add no
        // volume, so the events must stay as they were.
        RunOrThrow({"mount", "-t", "tmpfs", "tmpfs", dir / "memory"});
        MakeDirs(dir / "bind");
        RunOrThrow({"mount", "--bind", dir / "a", dir / "bind"});
        Pump(std::chrono::milliseconds(300));
        r["after mounts that are no volumes"] = events;
        RunOrThrow({"umount", dir / "bind"});
        RunOrThrow({"umount", dir / "a"});
        Pump(std::chrono::milliseconds(300));
        r["after unmounting"] = events;
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    const std::string mounted = report.at("after mounting");
    ASSERT_TRUE(mounted.starts_with("mounted -")) << mounted;
    EXPECT_EQ(mounted.find('\n'), mounted.size() - 1) << "one event: " << mounted;
    // Drops "mounted " (8 characters) and the newline: "mounted -101\n" is 13 characters, and 13 -
    // 9 leaves the 4 characters "-101".
    const std::string refNum = mounted.substr(std::string("mounted ").size(), mounted.size() - 9);
    EXPECT_EQ(report.at("after mounts that are no volumes"), mounted);
    // Removing the bind mount must report nothing, and removing the ext4 mount must report the
    // same number once.
    EXPECT_EQ(report.at("after unmounting"), mounted + "unmounted " + refNum + "\n");
}

}  // namespace
