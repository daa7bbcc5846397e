# The agent-control module of the model: the main application's dealing with the agent
# program (processes, login item, events, its status-menu preference).
add_library(AppAgentControl STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrovemarkAgent.cpp)
target_link_libraries(AppAgentControl
  PUBLIC AppModel
  PRIVATE AppCoreFoundation TrovemarkEvents TrovemarkLockFolder TrovemarkLoginItems TrovemarkProcesses)

if(TROVEMARK_BUILD_TESTS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests/agent_control)
endif()
