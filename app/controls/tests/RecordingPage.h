// A page record that writes its events into a log, for tests of the settings panel.
#pragma once

#include "controls/PageSettings.h"

#include <string>
#include <vector>

namespace controlstest {

using Log = std::vector<std::string>;

class RecordingPage : public controls::PageSettings {
public:
    RecordingPage(controls::SettingsPanel *panel, Log &log, std::string name)
        : PageSettings(panel), myLog(log), myName(std::move(name)) {}

    void Update() override {
        PageSettings::Update();
        myLog.push_back(myName + ".update");
    }
    int Count(const std::string &event) const {
        return int(std::count(myLog.begin(), myLog.end(), myName + "." + event));
    }

protected:
    void Event_LockControls() override { myLog.push_back(myName + ".lock"); }
    void Event_HideControls() override { myLog.push_back(myName + ".hide"); }
    void Event_ShowControls() override { myLog.push_back(myName + ".show"); }

private:
    Log &myLog;
    std::string myName;
};

}  // namespace controlstest
