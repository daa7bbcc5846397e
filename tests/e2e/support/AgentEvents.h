// The two programs' bus names and the events between them, for tests that play one of them.
#pragma once

#include "BusSupport.h"

#include <string>

namespace testsupport {

inline const std::string kMainApplication = "com.quorvex.Trovemark";
inline const std::string kAgent = "com.quorvex.TrovemarkAgent";
// The agent's, to the main application.
inline const EventCode kHello{"u@25", "hllo"}, kReady{"u@25", "redy"}, kGoodbye{"u@25", "gbye"};
// The main application's, to the agent.
inline const EventCode kScan{"scan", "scan"}, kQuit{"aevt", "quit"};

}  // namespace testsupport
