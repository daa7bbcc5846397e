# The build produces the application bundle; nothing needs installing, every
# binary finds its libraries through an $ORIGIN-relative RUNPATH.
set(TM_BUNDLE ${CMAKE_BINARY_DIR}/Trovemark.app)
set(TM_CONTENTS ${TM_BUNDLE}/Contents)
set(TM_MACOS ${TM_CONTENTS}/MacOS)
set(TM_FRAMEWORKS ${TM_CONTENTS}/Frameworks)
set(TM_RESOURCES ${TM_CONTENTS}/Resources)
set(TM_AGENT_CONTENTS ${TM_RESOURCES}/TrovemarkAgent.app/Contents)
file(MAKE_DIRECTORY ${TM_MACOS} ${TM_FRAMEWORKS} ${TM_RESOURCES})

# A shared library of the bundle: Contents/Frameworks, soname .1.
function(tm_bundle_library target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${TM_FRAMEWORKS}
    VERSION 1.0.0
    SOVERSION 1
    INSTALL_RPATH "$ORIGIN"
    BUILD_WITH_INSTALL_RPATH ON)
endfunction()

# A program of a bundle: <contents>/MacOS, libraries found in the main bundle's Frameworks.
function(tm_bundle_program target contents)
  file(RELATIVE_PATH rel ${contents}/MacOS ${TM_FRAMEWORKS})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${contents}/MacOS
    BUILD_RPATH "$ORIGIN/${rel}"
    INSTALL_RPATH "$ORIGIN/${rel}"
    BUILD_WITH_INSTALL_RPATH ON)
endfunction()
