# Compile time. Most of a build's time went into parsing the same headers in
# every file: the standard library's (about three of a core file's four to five
# seconds), Qt Widgets' in the window's files, Google Test's in every test
# file; and full debug information made up a third of a test file's compile.
#
# Each group of targets with the same flags shares one precompiled header,
# compiled once by a small holder library that links what the group links:
#   velun_precompile_product_headers(dir)  the core, workflows and programs
#                                          under dir; the window's library
#                                          its own (its Qt definitions are
#                                          its alone)
#   velun_speed_up_test_targets(dir)       every test target under dir; also
#                                          line tables instead of full debug
#                                          information for the tests' own code
# Both are called once after their folders are added, so that a target added
# later is covered without a line of its own. A target whose flags did not
# match would only ignore the header (-Winvalid-pch says so), never build
# differently. -DVELUN_PRECOMPILE_HEADERS=OFF builds without them (to check
# that each file includes what it uses).
option(VELUN_PRECOMPILE_HEADERS "Share precompiled headers between targets of the same flags" ON)

set(VELUN_CORE_PCH_HEADERS
    <algorithm> <chrono> <expected> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional>
    <sstream> <string> <string_view> <thread> <vector>)
set(VELUN_QT_PCH_HEADERS
    <QApplication> <QCheckBox> <QLabel> <QLineEdit> <QMessageBox> <QObject> <QPlainTextEdit> <QPushButton>
    <QString> <QTabWidget> <QWidget> <filesystem> <string> <vector>)
# What the window's files parse beside the core's: Qt Widgets' headers.
set(VELUN_WINDOW_PCH_HEADERS
    <QApplication> <QCheckBox> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit> <QPlainTextEdit> <QPushButton>
    <QString> <QStringList> <QTimer> <QVBoxLayout> <QWidget> ${VELUN_CORE_PCH_HEADERS})
set(VELUN_TEST_PCH_HEADERS <gtest/gtest.h> ${VELUN_CORE_PCH_HEADERS})

function(velun_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    velun_collect_targets(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(compiled "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      list(APPEND compiled ${target})
    endif()
  endforeach()
  set(${out} ${compiled} PARENT_SCOPE)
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

# velun_shared_pch(holder users headers libraries...): the holder compiles the
# header once with the users' flags (it links what they link, so it gets the
# same definitions, include folders and options), and every user reuses it.
function(velun_shared_pch holder users headers)
  if(NOT users OR NOT VELUN_PRECOMPILE_HEADERS)
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${holder}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Holds a precompiled header other targets share.\n")
  add_library(${holder} STATIC ${source})
  target_link_libraries(${holder} PRIVATE ${ARGN} velun_warnings)
  target_precompile_headers(${holder} PRIVATE ${headers})
  foreach(user ${users})
    target_precompile_headers(${user} REUSE_FROM ${holder})
  endforeach()
endfunction()

function(velun_precompile_product_headers dir)
  velun_collect_targets(${dir} targets)
  set(core_users "")
  foreach(target ${targets})
    velun_links_any(${target} uses_qt Qt6::Widgets velun_gui)
    if(NOT uses_qt)
      list(APPEND core_users ${target})
    endif()
  endforeach()
  # The core's flags come from the folders and velun_warnings alone; linking a
  # library of the group would make it depend on itself.
  velun_shared_pch(velun_core_pch "${core_users}" "${VELUN_CORE_PCH_HEADERS}")
  # The window's library compiles its header itself: no other target has its
  # definitions (Qt D-Bus's is its own), so a holder would serve it alone.
  if(TARGET velun_gui AND VELUN_PRECOMPILE_HEADERS)
    target_precompile_headers(velun_gui PRIVATE ${VELUN_WINDOW_PCH_HEADERS})
  endif()
endfunction()

# Only where the build asks for debug information with optimisation (a Debug
# build keeps its own); the sanitizer trees ask for line tables already.
function(velun_test_compile_flags target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-g1>")
endfunction()

function(velun_speed_up_test_targets dir)
  velun_collect_targets(${dir} targets)
  set(gtest_users "")
  set(qt_users "")
  foreach(target ${targets})
    velun_test_compile_flags(${target})
    velun_links_any(${target} uses_qt Qt6::Test gui_test_fixture)
    velun_links_any(${target} uses_gtest GTest::gtest GTest::gtest_main workflow_test_fixture)
    if(uses_qt)
      list(APPEND qt_users ${target})
    elseif(uses_gtest)
      list(APPEND gtest_users ${target})
    endif()
  endforeach()
  velun_shared_pch(velun_test_pch "${gtest_users}" "${VELUN_TEST_PCH_HEADERS}" velun_test_support GTest::gtest)
  # Not Qt Test in it: Qt Test defines the using target's own folders, which
  # would differ from the holder's and make the header unusable.
  velun_shared_pch(velun_qt_test_pch "${qt_users}" "${VELUN_QT_PCH_HEADERS}" velun_gui velun_test_support)
  foreach(holder velun_test_pch velun_qt_test_pch)
    if(TARGET ${holder})
      velun_test_compile_flags(${holder})
    endif()
  endforeach()
endfunction()
