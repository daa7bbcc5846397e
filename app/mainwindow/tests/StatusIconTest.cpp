// The status-menu box with and without a running agent: it writes "displaymenu" in the
// agent's preferences either way, and tells a running agent ("tvpf") so that it shows or
// hides its status item at once. The agent is a sleeping process of that name holding the
// agent's bus name through a recorder; the program runs in a PID namespace of its own
// (ProcessNamespace.cpp), so it sees no other agent.
#include "WindowTest.h"

#include "BusSupport.h"
#include "ProcessNamespace.h"
#include "SleepingProcess.h"

#include "model/TrovemarkAgent.h"

#include <QCheckBox>

namespace {

using namespace mainwindowtest;

const testsupport::EventCode kPreferences{"tvpf", "tvpf"};

class StatusIconTest : public WindowTest {
protected:
    static void SetUpTestSuite() {
        // The agent's bus name is this test's alone; none is started for cases that will skip.
        if (testsupport::InOwnProcessNamespace()) testsupport::SessionBus();
        WindowTest::SetUpTestSuite();
    }
};

TEST_F(StatusIconTest, TheBoxWritesDisplayMenuAndARunningAgentIsTold) {
    if (!testsupport::InOwnProcessNamespace()) GTEST_SKIP() << "needs root, for a PID namespace of its own";
    testsupport::EventRecorder agentBus(testsupport::SessionBus().Address(), "com.quorvex.TrovemarkAgent", {kPreferences});
    MainWin &window = Opened();
    QCheckBox *box = window.StatusIconBox();
    ASSERT_TRUE(box->isChecked());
    const auto click = [&] { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); };

    click();  // no agent runs: only the preference is written
    EXPECT_FALSE(model::TrovemarkAgent::DisplayStatusMenu());
    EXPECT_NE(testsupport::ReadFile(myHome.ConfigHome() + "/com.quorvex.TrovemarkAgent.plist").find("<false/>"),
              std::string::npos);

    testsupport::SleepingProcess agent("TrovemarkAgent");
    click();
    EXPECT_TRUE(model::TrovemarkAgent::DisplayStatusMenu());
    ASSERT_TRUE(agentBus.WaitFor(kPreferences));
    // Had the first change been sent with no agent running, it would have come first.
    EXPECT_EQ(agentBus.Received(), std::vector<testsupport::EventCode>{kPreferences});
}

}  // namespace
