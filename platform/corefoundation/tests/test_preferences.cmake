# A second process that sets and reads preferences.
add_executable(preferences_tool preferences_tool.cpp)
target_link_libraries(preferences_tool PRIVATE CoreFoundation)
set_target_properties(preferences_tool PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
  BUILD_RPATH "${TM_FRAMEWORKS}")
target_compile_definitions(cf_test_preferences PRIVATE PREFERENCES_TOOL="$<TARGET_FILE:preferences_tool>")
add_dependencies(cf_test_preferences preferences_tool)
