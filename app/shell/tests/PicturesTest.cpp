// The built-in pictures as the controls get them: drawn by the build into the bundle, each at
// its size, masked where it has a mask; a missing file answers null until it is there.
#include <shell/Pictures.h>

#include <QtTestApplication.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using framework::PicturePtr;
// The Resources folder of the bundle that the build fills; TM_BUNDLE_DIR comes from the build.
const QString kBundleResources = TM_BUNDLE_DIR "/Contents/Resources";

// `accessor` is the function the controls call; `masked` is what HasMask must answer.
struct PictureCase {
    const char *name;
    PicturePtr (*accessor)();
    int width, height;
    bool masked;  // its corner is hidden by its mask
};

// The mask files themselves (DotMask, refreshbuttonmask, refreshpressedmask, cautionmask and the
// pill masks) report no mask of their own.
const PictureCase kPictures[] = {
    {"RedDot", shell::RedDot, 16, 16, true},
    {"GreenDot", shell::GreenDot, 16, 16, true},
    {"YellowDot", shell::YellowDot, 16, 16, true},
    {"DotMask", shell::DotMask, 16, 16, false},
    {"protecticon", shell::protecticon, 32, 32, false},
    {"recovericon", shell::recovericon, 32, 32, false},
    {"prefsicon", shell::prefsicon, 32, 32, false},
    {"enabledicon", shell::enabledicon, 16, 16, false},
    {"disabledicon", shell::disabledicon, 16, 16, false},
    {"refreshbuttonregular", shell::refreshbuttonregular, 14, 14, true},
    {"refreshbuttonmask", shell::refreshbuttonmask, 14, 14, false},
    {"refreshbuttonpressed", shell::refreshbuttonpressed, 14, 14, true},
    {"refreshpressedmask", shell::refreshpressedmask, 14, 14, false},
    {"appicon", shell::appicon, 64, 64, false},
    {"cautionicon", shell::cautionicon, 16, 16, true},
    {"cautionmask", shell::cautionmask, 16, 16, false},
    {"popnormleft", shell::popnormleft, 14, 19, false},
    {"popnormmid", shell::popnormmid, 10, 19, false},
    {"popnormrightnomenu", shell::popnormrightnomenu, 18, 19, false},
    {"popnormright", shell::popnormright, 18, 19, false},
    {"popdisright", shell::popdisright, 18, 19, false},
    {"maskleft", shell::maskleft, 14, 19, false},
    {"maskmid", shell::maskmid, 10, 19, false},
    {"maskright", shell::maskright, 18, 19, false},
    {"popclickleft", shell::popclickleft, 14, 19, false},
    {"popclickmid", shell::popclickmid, 10, 19, false},
    {"popclickrightnomenu", shell::popclickrightnomenu, 18, 19, false},
    {"popclickright", shell::popclickright, 18, 19, false},
};

class PicturesTest : public ::testing::Test {
protected:
    // Points picture lookup at the bundle's generated files; the tests that read from myFolder
    // switch it themselves, and TearDown clears it with an empty path.
    void SetUp() override {
        testsupport::QtTestApplication();
        shell::testing::UseResourcesFolder(kBundleResources);
    }
    void TearDown() override { shell::testing::UseResourcesFolder({}); }

    // Copies one generated file into the test's own Resources folder.
    void Provide(const char *file) {
        // Uses the default copy options, so copying a file that is already in the folder throws;
        // each file can be provided once per test.
        std::filesystem::copy_file((kBundleResources + "/" + file).toStdString(), myFolder / file);
    }

    // A temporary folder for each test, used as a Resources folder that starts empty.
    testsupport::TempDir myFolder{"trovemark-resources"};
};

TEST_F(PicturesTest, EachPictureHasItsSizeAndItsMask) {
    for (const auto &c : kPictures) {
        SCOPED_TRACE(c.name);
        const PicturePtr picture = c.accessor();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Width(), c.width);
        EXPECT_EQ(picture->Height(), c.height);
        EXPECT_EQ(picture->HasMask(), c.masked);
        // Equal pointers show that the accessor keeps the loaded picture and answers it again.
        EXPECT_EQ(c.accessor(), picture) << "every call answers the same picture";
        const QImage shown = picture->Composed();
        // A masked picture has its corner pixel fully transparent and its centre pixel fully
        // opaque; for a 16 by 16 dot the centre is (8, 8).
        if (c.masked) {
            EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0) << "a masked corner is transparent";
            EXPECT_EQ(qAlpha(shown.pixel(c.width / 2, c.height / 2)), 255);
        }
    }
}

TEST_F(PicturesTest, PillMasksShowTheMiddleAndHideTheCorners) {
    // Black shows: the middle's inside is black, the ends' outer corners are white.
    EXPECT_LT(qGray(shell::maskmid()->Colour().pixel(5, 9)), 16);
    EXPECT_GT(qGray(shell::maskleft()->Colour().pixel(0, 0)), 240);
    EXPECT_GT(qGray(shell::maskright()->Colour().pixel(17, 0)), 240);
}

// A null answer is not kept: once the file is copied in, the next call loads it, and later calls
// answer that same picture.
TEST_F(PicturesTest, MissingFileAnswersNullUntilItIsThere) {
    shell::testing::UseResourcesFolder(QString::fromStdString(myFolder.Path()));
    EXPECT_FALSE(shell::appicon());
    EXPECT_FALSE(shell::appicon()) << "still missing";
    Provide("appicon.png");
    // Two misses before the copy do not stop this call from finding the file.
    const PicturePtr icon = shell::appicon();
    ASSERT_TRUE(icon) << "tried again and found";
    EXPECT_EQ(shell::appicon(), icon);
}

// The dot loads without its mask when DotMask is absent, and keeps that state once loaded; RedDot
// stays null because its own file was never provided.
TEST_F(PicturesTest, PictureWhoseMaskIsMissingShowsWithoutMask) {
    shell::testing::UseResourcesFolder(QString::fromStdString(myFolder.Path()));
    Provide("GreenDot.tiff");
    const PicturePtr dot = shell::GreenDot();
    ASSERT_TRUE(dot);
    EXPECT_FALSE(dot->HasMask());
    // The mask arrives only after the dot has loaded, so the cached dot does not pick it up.
    Provide("DotMask.tiff");
    EXPECT_EQ(shell::GreenDot(), dot) << "a loaded picture is kept";
    EXPECT_FALSE(dot->HasMask()) << "its mask is drawn only when it loads";
    EXPECT_TRUE(shell::RedDot() == nullptr);
}

TEST_F(PicturesTest, FilesAreFoundByTheirExactNames) {
    shell::testing::UseResourcesFolder(QString::fromStdString(myFolder.Path()));
    // A copy under a similar name is not found: the lookup uses the exact file name.
    std::filesystem::copy_file((kBundleResources + "/YellowDot.tif").toStdString(), myFolder / "YellowDot.tiff");
    EXPECT_FALSE(shell::YellowDot()) << "the yellow dot's file ends in .tif";
    // A link of the file's name is followed to its picture.
    std::filesystem::create_symlink((kBundleResources + "/YellowDot.tif").toStdString(), myFolder / "YellowDot.tif");
    // The link carries the exact name, and the lookup follows it to the bundle's file.
    EXPECT_TRUE(shell::YellowDot());
}

// A folder that does not exist and a file that is not an image both answer null rather than
// failing.
TEST_F(PicturesTest, NoResourcesFolderOrUnreadableFileAnswersNull) {
    shell::testing::UseResourcesFolder(QString::fromStdString(myFolder / "none"));
    EXPECT_FALSE(shell::prefsicon());
    shell::testing::UseResourcesFolder(QString::fromStdString(myFolder.Path()));
    testsupport::WriteFile(myFolder / "prefsicon.png", "not a picture");
    EXPECT_FALSE(shell::prefsicon());
}

}  // namespace
