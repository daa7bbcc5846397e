// The reveal in the file manager: one ShowItems call per request on the session bus, with the
// item's file URI, sent without waiting for the file manager.
#include "BusSupport.h"
#include "FileManager.h"
#include "FileManagerStandIn.h"

#include <gtest/gtest.h>

using namespace testsupport;
using events::RevealInFileManager;

namespace {

using Calls = std::vector<std::vector<std::string>>;

TEST(FileManagerTest, EachRevealIsOneShowItemsCallWithTheItemsURI) {
    FileManagerStandIn fileManager(SessionBus().Address());
    ASSERT_TRUE(RevealInFileManager("/tmp/Trash/files/report 1.txt"));
    ASSERT_TRUE(RevealInFileManager("/tmp/100%/é"));
    // A name's bytes, UTF-8 or not, control characters too, each percent-encoded.
    ASSERT_TRUE(RevealInFileManager("/tmp/caf\xe9\n\t\x80.txt"));
    EXPECT_TRUE(PumpUntil([&] { return fileManager.Calls().size() == 3; }));
    EXPECT_EQ(fileManager.Calls(), (Calls{{"file:///tmp/Trash/files/report%201.txt"},
                                          {"file:///tmp/100%25/%C3%A9"},
                                          {"file:///tmp/caf%E9%0A%09%80.txt"}}));
}

TEST(FileManagerTest, APathThatIsNotAbsoluteIsNotSent) {
    FileManagerStandIn fileManager(SessionBus().Address());
    for (const char *path : {"", "relative/item"}) EXPECT_FALSE(RevealInFileManager(path)) << path;
    ASSERT_TRUE(RevealInFileManager("/marker"));
    EXPECT_TRUE(PumpUntil([&] { return !fileManager.Calls().empty(); }));
    EXPECT_EQ(fileManager.Calls(), (Calls{{"file:///marker"}}));
}

}  // namespace
