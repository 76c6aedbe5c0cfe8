# How the tests' own code is compiled. Most of a test build's time goes into
# the test files themselves: every one parses Google Test (or Qt Widgets and
# Qt Test) and the standard headers again, and the assertion macros expand to
# much code, whose full debug information costs a third of the compile.
#
# velun_speed_up_test_targets(dir): for every target defined under dir,
#  - line tables instead of full debug information for the tests' own code: a
#    crash's backtrace still names file and line, and the code under test is
#    built by its own targets with the build's flags (-O1 would save more, but
#    GCC 12 then warns falsely about std::string's bounds in test code);
#  - one precompiled header of Google Test and the standard headers shared by
#    every target that uses Google Test, and one of Qt shared by the window's
#    tests. A target whose flags did not match would only ignore the header
#    (-Winvalid-pch says so), never build differently.
# Called once after the tests' folders are added, so that a test target added
# later is covered without a line of its own.

set(VELUN_TEST_PCH_HEADERS
    <gtest/gtest.h> <algorithm> <chrono> <filesystem> <fstream> <functional> <map> <optional> <sstream>
    <string> <string_view> <thread> <vector>)
set(VELUN_QT_TEST_PCH_HEADERS
    <QApplication> <QCheckBox> <QLabel> <QLineEdit> <QMessageBox> <QObject> <QPlainTextEdit> <QPushButton>
    <QString> <QTabWidget> <QWidget> <filesystem> <string> <vector>)

# Only where the build asks for debug information with optimisation (a Debug
# build keeps its own).
function(velun_test_compile_flags target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-g1>")
endfunction()

function(velun_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    velun_collect_targets(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# True when target links one of the libraries named (directly).
function(velun_links_any target out)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  set(found FALSE)
  foreach(library ${ARGN})
    if(library IN_LIST libraries)
      set(found TRUE)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(velun_speed_up_test_targets dir)
  velun_collect_targets(${dir} targets)
  set(gtest_users "")
  set(qt_users "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    velun_test_compile_flags(${target})
    velun_links_any(${target} uses_qt Qt6::Test gui_test_fixture)
    velun_links_any(${target} uses_gtest GTest::gtest GTest::gtest_main workflow_test_fixture)
    if(uses_qt)
      list(APPEND qt_users ${target})
    elseif(uses_gtest)
      list(APPEND gtest_users ${target})
    endif()
  endforeach()
  velun_shared_pch(velun_test_pch "${gtest_users}" "${VELUN_TEST_PCH_HEADERS}"
                   velun_test_support GTest::gtest)
  # Not Qt Test: it defines the using target's own folders, which would differ
  # from the holder's and make the header unusable.
  velun_shared_pch(velun_qt_test_pch "${qt_users}" "${VELUN_QT_TEST_PCH_HEADERS}"
                   velun_gui velun_test_support)
endfunction()

# velun_shared_pch(holder users headers libraries...): a small library that
# compiles the header once with the users' flags (it links what they link),
# and every user reuses it.
function(velun_shared_pch holder users headers)
  if(NOT users)
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${holder}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Holds the precompiled header the tests share.\n")
  add_library(${holder} STATIC ${source})
  target_link_libraries(${holder} PRIVATE ${ARGN} velun_warnings)
  velun_test_compile_flags(${holder})
  target_precompile_headers(${holder} PRIVATE ${headers})
  foreach(user ${users})
    target_precompile_headers(${user} REUSE_FROM ${holder})
  endforeach()
endfunction()
