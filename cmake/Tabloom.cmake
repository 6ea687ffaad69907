# One static library per source folder; sources are picked up by glob so that
# adding a unit is adding its two files.
function(tabloom_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                         -Wno-missing-field-initializers)
  if(TABLOOM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Test programs and the stand-in services compile at -O1 in optimised builds:
# three times faster than -O2, and neither needs the speed.
function(tabloom_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

# A target whose units sit in `folders` under `root` is compiled a folder to
# a batch: units of one concern share their helpers' names, not those of another.
function(tabloom_batch_by_folder target root)
  if(NOT ARGN)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  foreach(folder ${ARGN})
    file(GLOB units CONFIGURE_DEPENDS ${root}/${folder}/*.cpp)
    if(units)
      set_source_files_properties(${units} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${folder})
    endif()
  endforeach()
endfunction()

# FOLDERS: a library kept in folders of its own, whose units sit in those folders.
function(tabloom_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;FOLDERS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder ${ARG_FOLDERS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    # A folder whose units are still to come.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  tabloom_batch_by_folder(${name} ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_FOLDERS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tabloom_warnings(${name})
endfunction()

# Where each executable finds its Info.plist in the build tree: the directory it sits in.
set(TABLOOM_APP_DIR ${CMAKE_BINARY_DIR}/app)
# Where `cmake --install` puts each part, relative to the prefix, as Linux
# programs are laid out (src/platform/files/InstallLayout.h): the capture program
# is a helper, not a user's command, and the Info.plist files are data.
set(TABLOOM_INSTALL_APP_DIR bin)
set(TABLOOM_INSTALL_CAPTURE_DIR libexec/tabloom)
set(TABLOOM_INSTALL_BUNDLES_DIR share/tabloom)
