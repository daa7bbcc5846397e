// What the tests of the built program under an X server share: its windows as xdotool finds
// them, and a preference file that keeps it from checking for updates.
#pragma once

#include <TestSupport.h>

#include <QRect>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace programtest {

inline std::string Xdotool(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testsupport::Run(argv).output;
}

inline QRect GeometryOf(const std::string &window) {
    std::istringstream lines(Xdotool({"getwindowgeometry", "--shell", window}));
    std::map<std::string, int> values;
    for (std::string line; std::getline(lines, line);)
        if (const auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

// The main window: the visible "Trovemark" window that is no message box.
inline std::string MainWindow() {
    std::istringstream ids(Xdotool({"search", "--onlyvisible", "--name", "^Trovemark$"}));
    for (std::string id; std::getline(ids, id);)
        if (!id.empty() && GeometryOf(id).width() >= 380) return id;
    return {};
}

// The preference file in the home folder turns off the update check at start-up: a test fetches
// nothing from outside.
inline void TurnOffUpdateCheck(const std::string &home) {
    testsupport::WriteItem(home + "/.local/share/Trovemark/Trovemark.xml",
                           "<xmldict version=\"1.1\"><key>checkforupdates</key><false/></xmldict>");
}

}  // namespace programtest
