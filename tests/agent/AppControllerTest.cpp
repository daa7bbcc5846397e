// The agent's application controller with a status bar behind the interface, real events on
// a private bus, the real coordinator and the real preference file of the agent's domain.
#include "AgentEvents.h"
#include "AgentTestSupport.h"
#include "AppController.h"
#include "BusSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace agenttest;
using namespace testsupport;
using statusitem::StatusBar;
using statusitem::StatusItem;
using statusitem::StatusMenu;

namespace {

const EventCode kRecoverPage{"tvrv", "tvrv"}, kPreferencesPage{"tvpf", "tvpf"};
const std::vector<EventCode> kApplicationEvents{kHello, kReady, kGoodbye, kRecoverPage, kPreferencesPage};

// A menu as the controller fills it: one text per item, "-" for a separator, "(off)" after a
// disabled one.
class RecordedMenu : public StatusMenu {
public:
    int NumberOfItems() const override { return int(items.size()); }
    void RemoveItemAtIndex(int index) override { items.erase(items.begin() + index); }
    void AddItem(const std::string &title, std::function<void()> action, bool enabled) override {
        items.push_back({title + (enabled ? "" : "(off)"), std::move(action)});
    }
    void AddSeparatorItem() override { items.push_back({"-", nullptr}); }

    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const auto &item : items) titles.push_back(item.title);
        return titles;
    }
    void Choose(const std::string &title) {
        for (const auto &item : items)
            if (item.title == title && item.action) item.action();
    }

    struct Item {
        std::string title;
        std::function<void()> action;
    };
    std::vector<Item> items;
};

class FakeStatusBar : public StatusBar {
public:
    struct Item : StatusItem {
        Item(FakeStatusBar &bar, std::string image, std::string title, MenuNeedsUpdate update)
            : bar(bar), image(std::move(image)), title(std::move(title)), update(std::move(update)) {}
        ~Item() override { bar.shown = nullptr; }
        FakeStatusBar &bar;
        std::string image, title;
        MenuNeedsUpdate update;
        RecordedMenu menu;
    };

    std::unique_ptr<StatusItem> AddItem(const std::string &image, const std::string &title,
                                        MenuNeedsUpdate update) override {
        ++added;
        auto item = std::make_unique<Item>(*this, image, title, std::move(update));
        shown = item.get();
        return item;
    }

    // Opens the shown item's menu.
    RecordedMenu &Open() {
        shown->update(shown->menu);
        return shown->menu;
    }

    Item *shown = nullptr;
    int added = 0;
};

class AppControllerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(agentBus.Claim(AppController::kAgentID)); }
    void TearDown() override {
        if (launched) controller.applicationWillTerminate();
    }

    void Launch() {
        controller.applicationDidFinishLaunching();
        launched = true;
    }
    void Terminate() {
        controller.applicationWillTerminate();
        launched = false;
    }

    // The preference as the main application writes it: the raw value, or none at all.
    void WritePreference(const std::string &value) {
        const std::string file = home.Home() + "/.config/com.quorvex.TrovemarkAgent.plist";
        if (value.empty())
            std::remove(file.c_str());
        else
            WriteFile(file, PlistXML({{"displaymenu", value}}));
    }

    // Sends the events to the agent. The agent handles one sender's events in order: once a
    // "scan" sent last is answered, every event before it has been handled.
    void SendToAgent(EventRecorder &application, const std::vector<EventCode> &codes) {
        for (const auto &code : codes)
            ASSERT_TRUE(application.Bus().Send(AppController::kAgentID, code.first, code.second));
    }

    const PrivateBus &bus = SessionBus();
    AgentHome home;
    events::EventBus agentBus{bus.Address()};
    FakeStatusBar bar;
    AppController controller{agentBus, &bar};
    bool launched = false;
};

TEST_F(AppControllerTest, LaunchShowsTheItemUnlessThePreferenceIsFalseAndSaysHello) {
    const struct {
        std::string preference;
        bool shown;
    } cases[] = {
        {"", true}, {"<true/>", true}, {"<false/>", false}, {"<array/>", true},
    };
    for (const auto &c : cases) {
        {
            EventRecorder application(bus.Address(), kMainApplication, kApplicationEvents);
            WritePreference(c.preference);
            Launch();
            EXPECT_EQ(bar.shown != nullptr, c.shown) << c.preference;
            if (bar.shown) {
                EXPECT_EQ(bar.shown->image, "menuicon.png");
                EXPECT_EQ(bar.shown->title, "Trovemark");
            }
            EXPECT_TRUE(application.WaitFor(kHello)) << c.preference;
        }
        Terminate();
        EXPECT_EQ(bar.shown, nullptr) << "the item goes at termination";
    }
}

TEST_F(AppControllerTest, TvpfShowsOrHidesTheItemAsThePreferenceSays) {
    EventRecorder application(bus.Address(), kMainApplication, kApplicationEvents);
    Launch();
    const struct {
        std::string preference;
        bool shown;
        int added;  // items made so far: each showing makes a new one, with a new menu
    } steps[] = {
        {"<false/>", false, 1}, {"<false/>", false, 1}, {"<true/>", true, 2}, {"<true/>", true, 2}, {"", true, 2},
    };
    for (const auto &step : steps) {
        WritePreference(step.preference);
        SendToAgent(application, {kPreferencesPage, {"scan", "scan"}});
        const size_t ready = application.Count(kReady) + 1;
        ASSERT_TRUE(application.WaitFor(kReady, ready));
        EXPECT_EQ(bar.shown != nullptr, step.shown) << step.preference;
        EXPECT_EQ(bar.added, step.added) << step.preference;
    }
}

TEST_F(AppControllerTest, TheMenuOffersTheSameItemsEachTimeItOpens) {
    Launch();
    ASSERT_NE(bar.shown, nullptr);
    const std::vector<std::string> items{"Trash Protection Enabled(off)", "-", "Recover Deleted Items...", "-",
                                         "Trovemark Preferences..."};
    EXPECT_EQ(bar.Open().Titles(), items);
    EXPECT_EQ(bar.Open().Titles(), items);
}

TEST_F(AppControllerTest, AMenuItemShowsItsPageInTheMainApplication) {
    Launch();
    const struct {
        std::string item;
        EventCode page;
    } cases[] = {{"Recover Deleted Items...", kRecoverPage}, {"Trovemark Preferences...", kPreferencesPage}};
    for (const auto &c : cases) {
        {
            EventRecorder running(bus.Address(), kMainApplication, kApplicationEvents);
            bar.Open().Choose(c.item);
            EXPECT_TRUE(running.WaitFor(c.page)) << "running: " << c.item;
        }
        // Not running: nothing to launch here, but the page waits for the application.
        bar.Open().Choose(c.item);
        PumpUntil([] { return false; }, std::chrono::milliseconds(200));
        EventRecorder starting(bus.Address(), kMainApplication, kApplicationEvents);
        EXPECT_TRUE(starting.WaitFor(c.page)) << "starting: " << c.item;
    }
}

TEST_F(AppControllerTest, OnlyScanAndTvpfAreHandled) {
    EventRecorder application(bus.Address(), kMainApplication, kApplicationEvents);
    WritePreference("<false/>");
    Launch();
    SendToAgent(application, {{"scan", "tvpf"}, {"u@25", "scan"}, {"scan", "hllo"}, {"tvpf", "scan"}, {"scan", "scan"}});
    ASSERT_TRUE(application.WaitFor(kReady));
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(application.Count(kReady), 1u);
    EXPECT_EQ(bar.added, 0) << "no event but tvpf touches the item";
}

// The application's answer to "gbye" cannot come while the agent, in this same thread, waits
// for it: this test takes the agent's full wait of a few seconds.
TEST_F(AppControllerTest, GoodbyeIsTheLastEventAndTheAgentThenHandlesNoMore) {
    EventRecorder application(bus.Address(), kMainApplication, kApplicationEvents);
    home.WriteSettings();
    Launch();
    SendToAgent(application, {{"scan", "scan"}});
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));  // the scan's check may be running
    Terminate();
    ASSERT_TRUE(application.WaitFor(kGoodbye));
    SendToAgent(application, {{"scan", "scan"}});
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(application.Received().back(), kGoodbye);
}

}  // namespace
