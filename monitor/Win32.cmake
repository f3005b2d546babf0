# The monitor's portable core for 32-bit Windows, with SQLite compiled in and
# its tests, which CTest runs under Wine (scripts/wine-test) in both families:
#
#   cmake -S . -B build-win32 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=uninstall/cmake/mingw-i686.cmake
#   cmake --build build-win32 && ctest --test-dir build-win32
# Every program of this build runs under Wine, each in a private copy of one
# prefix that the build owns.
set(BYTEWELL_WINE_TEMPLATE ${CMAKE_BINARY_DIR}/wine/template)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${BYTEWELL_ROOT}/scripts/wine-test --template ${BYTEWELL_WINE_TEMPLATE})

# SQLite's amalgamation, fetched at build time (scripts/sqlite-amalgamation)
# and compiled as it stands with its default options, as Debian's library is.
set(BYTEWELL_SQLITE_DIR ${CMAKE_BINARY_DIR}/sqlite)
add_custom_command(
  OUTPUT ${BYTEWELL_SQLITE_DIR}/sqlite3.c ${BYTEWELL_SQLITE_DIR}/sqlite3.h
  COMMAND ${BYTEWELL_ROOT}/scripts/sqlite-amalgamation ${BYTEWELL_SQLITE_DIR}
  DEPENDS ${BYTEWELL_ROOT}/scripts/sqlite-amalgamation
  COMMENT "Fetching SQLite's amalgamation"
  VERBATIM)
add_library(sqlite3_amalgamation STATIC ${BYTEWELL_SQLITE_DIR}/sqlite3.c)
target_include_directories(sqlite3_amalgamation PUBLIC ${BYTEWELL_SQLITE_DIR})
target_compile_definitions(sqlite3_amalgamation PRIVATE SQLITE_THREADSAFE=1)
set_source_files_properties(${BYTEWELL_SQLITE_DIR}/sqlite3.c PROPERTIES COMPILE_OPTIONS "-O2;-w")

add_subdirectory(${BYTEWELL_ROOT}/monitor ${CMAKE_BINARY_DIR}/monitor)
# The tests need the header before the amalgamation's library is built.
add_custom_target(sqlite3_header DEPENDS ${BYTEWELL_SQLITE_DIR}/sqlite3.h)
add_dependencies(bytewell_portable sqlite3_header)

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(${BYTEWELL_ROOT}/tests/monitor ${CMAKE_BINARY_DIR}/tests/monitor)
endif()
