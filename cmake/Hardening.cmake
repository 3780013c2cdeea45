# Release builds carry the hardening Debian builds its own packages with (dpkg-buildflags,
# hardening=+all): position-independent executables, a strong stack protector with stack
# clash protection, fortified library calls, format checks, and relocations made
# read-only and bound at start-up.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(release "$<CONFIG:Release>")
  add_compile_options(
    "$<${release}:-fstack-protector-strong>"
    "$<${release}:-fstack-clash-protection>"
    "$<${release}:-Wformat>"
    "$<${release}:-Werror=format-security>")
  add_compile_definitions("$<${release}:_FORTIFY_SOURCE=2>")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
    add_compile_options("$<${release}:-fcf-protection>")
  endif()
  add_link_options("$<${release}:LINKER:-z,relro>" "$<${release}:LINKER:-z,now>")
endif()
