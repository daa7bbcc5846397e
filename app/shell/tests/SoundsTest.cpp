// The built-in sounds: the generated AIFF files decode, playing hands the sound to the worker
// and returns, the worker plays to ALSA's null device or stays silent without a device, and a
// sound missing at its first call stays missing for the run.
#include <shell/Pictures.h>
#include <shell/Sounds.h>

#include <QtTestApplication.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const QString kBundleResources = TM_BUNDLE_DIR "/Contents/Resources";

class SoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::QtTestApplication();
        shell::testing::UseResourcesFolder(kBundleResources);
    }
    void TearDown() override {
        shell::testing::UseResourcesFolder({});
        shell::testing::UseSoundDevice("default");
    }

    // Plays and waits until the worker has finished that play one way or the other.
    static shell::testing::PlayCounts PlayAndWait(const shell::Sound &sound) {
        const auto before = shell::testing::FinishedPlays();
        sound.Play();
        shell::testing::PlayCounts after;
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            after = shell::testing::FinishedPlays();
            return after.played + after.silent > before.played + before.silent;
        }));
        return {after.played - before.played, after.silent - before.silent};
    }
};

TEST_F(SoundsTest, GeneratedSoundsDecode) {
    for (auto accessor : {shell::ItemTrashedSound, shell::ItemMovedSound, shell::ItemRecoveredSound}) {
        const shell::SoundPtr sound = accessor();
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->Channels(), 1);
        EXPECT_EQ(sound->Rate(), 44100);
        EXPECT_GT(sound->Frames(), 4410) << "longer than a tenth of a second";
        EXPECT_EQ(accessor(), sound) << "every call answers the same sound";
    }
}

TEST_F(SoundsTest, PlaysOnTheNullDeviceAndIsSilentWithoutDevice) {
    const shell::SoundPtr sound = shell::ItemRecoveredSound();
    ASSERT_TRUE(sound);
    shell::testing::UseSoundDevice("null");
    EXPECT_EQ(PlayAndWait(*sound).played, 1);
    shell::testing::UseSoundDevice("trovemark_no_such_device");
    EXPECT_EQ(PlayAndWait(*sound).silent, 1);
    // A newer play cuts the one before short; both end, and the worker stops with the run.
    shell::testing::UseSoundDevice("null");
    sound->Play();
    sound->Play();
    shell::ReleaseSounds();
    EXPECT_EQ(PlayAndWait(*shell::ItemMovedSound()).played, 1) << "a play after the stop starts the worker again";
}

TEST_F(SoundsTest, SoundMissingAtFirstCallStaysMissing) {
    testsupport::TempDir folder("trovemark-resources");
    shell::testing::UseResourcesFolder(QString::fromStdString(folder.Path()));
    EXPECT_FALSE(shell::ItemMovedSound());
    std::filesystem::copy_file((kBundleResources + "/ItemMovedSound.aif").toStdString(), folder / "ItemMovedSound.aif");
    EXPECT_FALSE(shell::ItemMovedSound()) << "not tried again in the same run";
    testsupport::WriteFile(folder / "ItemTrashedSound.aif", "FORM garbage");
    EXPECT_FALSE(shell::ItemTrashedSound()) << "a file that is no sound";
}

}  // namespace
