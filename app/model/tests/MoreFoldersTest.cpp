// The bundle's folders are found from the running executable, wherever the bundle lies.
#include "model/MoreFolders.h"

#include "TestSupport.h"

#include <Errors.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace testsupport;

// Copies a helper tool into a fake bundle at Contents/MacOS and runs it there; it must print the
// bundle's Resources and Frameworks folders, even for a bundle path that has a space and non-ASCII
// letters.
TEST(MoreFolders, TwoLevelsAboveTheExecutable) {
    TempDir dir;
    for (const std::string &bundle : {dir / "X.app", dir / "Some where/Grüße.app"}) {
        const std::string executable = bundle + "/Contents/MacOS/X";
        MakeDirs(bundle + "/Contents/MacOS");
        std::filesystem::copy_file(TM_BINARY_DIR "/tests/model_folders_tool", executable);
        const CommandResult result = testsupport::Run({executable});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output, bundle + "/Contents/Resources\n" + bundle + "/Contents/Frameworks\n");
    }
}

TEST(MoreFolders, NoApplicationObjectIsANilObject) {
    // This test creates no application object, and both lookups must throw NilObjectException.
    EXPECT_THROW(model::MoreFolders::ResourcesFolder(), framework::NilObjectException);
    EXPECT_THROW(model::MoreFolders::FrameworksFolder(), framework::NilObjectException);
}
