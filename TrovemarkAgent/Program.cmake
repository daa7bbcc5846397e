# The agent program: its controller and coordinator in a library that the tests link too,
# the executable in the agent bundle, the bundle's Info.plist and its status-bar picture.
add_library(TrovemarkAgentApp STATIC AppController.cpp NotifyingObject.cpp TrashManager.cpp)
target_include_directories(TrovemarkAgentApp PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(TrovemarkAgentApp
  PUBLIC TrovemarkAgentCore TrovemarkEvents TrovemarkStatusItem TrovemarkWorkspace CoreFoundation
  PRIVATE PkgConfig::GLIB)

add_executable(TrovemarkAgent main.cpp)
target_link_libraries(TrovemarkAgent PRIVATE TrovemarkAgentApp Qt6::Widgets PkgConfig::GLIB)
tm_bundle_program(TrovemarkAgent ${TM_AGENT_CONTENTS})

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/Info.plist.in ${TM_AGENT_CONTENTS}/Info.plist @ONLY)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TM_AGENT_MENUICON ${TM_AGENT_CONTENTS}/Resources/menuicon.png)
add_custom_command(OUTPUT ${TM_AGENT_MENUICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TM_AGENT_CONTENTS}/Resources
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/resources/menuicon.py ${TM_AGENT_MENUICON}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/menuicon.py
  COMMENT "Drawing the agent's status-bar picture")
add_custom_target(TrovemarkAgentResources ALL DEPENDS ${TM_AGENT_MENUICON})
add_dependencies(TrovemarkAgent TrovemarkAgentResources)
