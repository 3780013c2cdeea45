# Qt's headers and the standard library's, parsed once a build instead of once a file:
# parsing them is about 40 % of a file's compile time, and CI builds the project six
# times. Every target that reaches Qt takes its precompiled headers from a holder.
#
# The holders are compiled with the fewest macros any such target has (QtCore's own):
# GCC refuses a precompiled header built with a macro the user lacks, while one the
# user adds is harmless unless these headers test it, and QtCore's do not test the
# other modules' macros. A target they do not fit would compile as before, reading
# the headers, and say so: CMake adds -Winvalid-pch, which CI's -Werror turns into a
# failure rather than a quietly slower build.
#
# GCC only (MinGW and the arm64 cross-compiler are GCC too): clang rejects a header
# precompiled with other code-generation options outright, and the fuzzers build few
# files with it.

set(quorvel_precompiled_headers
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <deque> <functional> <map>
  <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread>
  <unordered_map> <utility> <variant> <vector>
  <QByteArray> <QCoreApplication> <QDeadlineTimer> <QDir> <QElapsedTimer> <QFile>
  <QFileInfo> <QJsonArray> <QJsonDocument> <QJsonObject> <QLocale> <QLoggingCategory>
  <QObject> <QProcess> <QRegularExpression> <QString> <QStringList> <QTemporaryDir>
  <QThread> <QTimer>)

# Whether TARGET links a Qt module, itself or through the project's libraries.
function(quorvel_reaches_qt target result)
  get_target_property(direct ${target} LINK_LIBRARIES)
  get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
  foreach(library IN LISTS direct passed)
    set(reaches FALSE)
    if(library MATCHES "^Qt6::")
      set(reaches TRUE)
    elseif(TARGET ${library})
      get_target_property(imported ${library} IMPORTED)
      if(NOT imported)
        quorvel_reaches_qt(${library} reaches)
      endif()
    endif()
    if(reaches)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

function(quorvel_targets_under directory result)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    quorvel_targets_under(${subdirectory} more)
    list(APPEND targets ${more})
  endforeach()
  set(${result} ${targets} PARENT_SCOPE)
endfunction()

# The holder for KIND, library or program, compiled as that kind's code is: GCC refuses
# headers precompiled as position-independent code in a position-independent
# executable, and where Qt adds no -fPIC of its own (arm64) programs are only that.
function(quorvel_precompiled_holder kind)
  set(holder quorvel_precompiled_${kind})
  add_library(${holder} OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/precompiled.cpp)
  if(kind STREQUAL "program")
    set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${holder} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  target_link_libraries(${holder} PRIVATE Qt6::Core)
  quorvel_warnings(${holder})
  target_precompile_headers(${holder} PRIVATE ${quorvel_precompiled_headers})
endfunction()

# Call once every target is made.
function(quorvel_precompile_qt_headers)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  quorvel_targets_under(${PROJECT_SOURCE_DIR} targets)
  quorvel_precompiled_holder(library)
  quorvel_precompiled_holder(program)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(kind program)
    elseif(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      set(kind library)
    else()
      continue()
    endif()
    quorvel_reaches_qt(${target} reaches)
    if(reaches)
      target_precompile_headers(${target} REUSE_FROM quorvel_precompiled_${kind})
    endif()
  endforeach()
endfunction()
