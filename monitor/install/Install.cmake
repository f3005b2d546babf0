# What `cmake --install` puts under the prefix, and the Debian package made
# from it (`cpack -G DEB`). Included by monitor/CMakeLists.txt once the program
# and its delivered files are defined.
#
#   bin/bytewell                               the program
#   lib/<multiarch>/bytewell/Bytewell-windows.so
#                                              its windows, loaded when shown
#   share/bytewell/                            the delivered database, help
#                                              document and warning sounds
#   share/applications/bytewell.desktop        the menu entry
#   share/icons/hicolor/*/apps/bytewell.*      the icon, SVG and PNG sizes
#   share/metainfo/                            the AppStream description
#   share/man/man1/bytewell.1.gz               the manual page
#   share/doc/bytewell/                        copyright (machine-readable) and
#                                              changelog.gz
#   lib/systemd/user/bytewell-headless.service the headless user unit
#
# Everything installed is made by a target that Bytewell depends on, so that
# building the program alone (scripts/run) is enough for `cmake --install`
# and `cpack`.
include(GNUInstallDirs)

set(BYTEWELL_INSTALL_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/install)
set(BYTEWELL_APPSTREAM_ID example.bytewell.Bytewell)
# The module's place is private to the program; the program finds it by this
# path relative to its own folder. On Debian it is the multiarch folder's
# (lib/x86_64-linux-gnu/bytewell), where a program's private libraries go:
# no library path, so the package runs no ldconfig for it.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(BYTEWELL_MODULE_INSTALL_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/bytewell)
else()
  set(BYTEWELL_MODULE_INSTALL_DIR lib/bytewell)
endif()
file(RELATIVE_PATH BYTEWELL_MODULE_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${BYTEWELL_MODULE_INSTALL_DIR})
target_compile_definitions(Bytewell PRIVATE
  BYTEWELL_MODULE_FROM_BIN="${BYTEWELL_MODULE_FROM_BIN}")

# --- The icon ------------------------------------------------------------------
# Rendered by a build tool from the geometry the tray icon is painted with.
set(BYTEWELL_ICON_SIZES 16 22 24 32 48 64 128 256)
set(BYTEWELL_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
add_executable(bytewell_make_icons ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_icons.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/live/ProgramIcon.cpp)
target_include_directories(bytewell_make_icons PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(bytewell_make_icons PRIVATE Qt6::Gui)
set(BYTEWELL_ICON_FILES ${BYTEWELL_ICON_DIR}/bytewell.svg)
foreach(size ${BYTEWELL_ICON_SIZES})
  list(APPEND BYTEWELL_ICON_FILES ${BYTEWELL_ICON_DIR}/bytewell-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${BYTEWELL_ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BYTEWELL_ICON_DIR}
  COMMAND bytewell_make_icons ${BYTEWELL_ICON_DIR} ${BYTEWELL_ICON_SIZES}
  DEPENDS bytewell_make_icons
  COMMENT "Rendering the program icon"
  VERBATIM)
add_custom_target(bytewell_icons ALL DEPENDS ${BYTEWELL_ICON_FILES})
add_dependencies(Bytewell bytewell_icons)

# --- The manual page and the changelog, compressed as Debian wants them ---------
# gzip -9n: the best compression, and no name or time stamp in the file, so
# the same source always gives the same bytes.
find_program(BYTEWELL_GZIP gzip REQUIRED)
set(BYTEWELL_INSTALL_BUILD_DIR ${CMAKE_BINARY_DIR}/install)
# The changelog's latest entry is the version being built.
file(STRINGS ${BYTEWELL_INSTALL_SOURCE}/changelog BYTEWELL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT BYTEWELL_CHANGELOG_TOP MATCHES "^bytewell \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "monitor/install/changelog begins with '${BYTEWELL_CHANGELOG_TOP}', "
                      "not with an entry for version ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BYTEWELL_INSTALL_SOURCE}/changelog)
set(BYTEWELL_COMPRESSED_FILES)
foreach(file bytewell.1 changelog)
  set(compressed ${BYTEWELL_INSTALL_BUILD_DIR}/${file}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BYTEWELL_INSTALL_BUILD_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${BYTEWELL_INSTALL_SOURCE}/${file}
            ${BYTEWELL_INSTALL_BUILD_DIR}/${file}
    COMMAND ${BYTEWELL_GZIP} -9nf ${BYTEWELL_INSTALL_BUILD_DIR}/${file}
    DEPENDS ${BYTEWELL_INSTALL_SOURCE}/${file}
    COMMENT "Compressing ${file}"
    VERBATIM)
  list(APPEND BYTEWELL_COMPRESSED_FILES ${compressed})
endforeach()
add_custom_target(bytewell_compressed ALL DEPENDS ${BYTEWELL_COMPRESSED_FILES})
add_dependencies(Bytewell bytewell_compressed)

# --- The headless user unit ------------------------------------------------------
# The unit in monitor/dist serves a copied program folder; the installed one
# names the installed program by its full path, which is known only when the
# install runs (the package installs under /usr whatever the build chose).
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/dist/bytewell-headless.service BYTEWELL_UNIT)
string(FIND "${BYTEWELL_UNIT}" "[Unit]" BYTEWELL_UNIT_START)
string(SUBSTRING "${BYTEWELL_UNIT}" ${BYTEWELL_UNIT_START} -1 BYTEWELL_UNIT)
string(REGEX REPLACE "ExecStart=[^\n ]*" "ExecStart=@BYTEWELL_PROGRAM@" BYTEWELL_UNIT
  "${BYTEWELL_UNIT}")
file(WRITE ${CMAKE_BINARY_DIR}/install/bytewell-headless.service.in
  "# The headless Bytewell monitor as a systemd user service:\n"
  "#   systemctl --user enable --now bytewell-headless\n"
  "# Its messages: journalctl --user -u bytewell-headless\n\n${BYTEWELL_UNIT}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/dist/bytewell-headless.service)

# --- Install rules -------------------------------------------------------------
install(PROGRAMS $<TARGET_FILE:Bytewell> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME bytewell)
install(FILES $<TARGET_FILE:BytewellWindows> DESTINATION ${BYTEWELL_MODULE_INSTALL_DIR})
# `cmake --install --strip` and the package strip what install(TARGETS) would;
# both files are installed under names of their own, so that is done here.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(file ${CMAKE_INSTALL_BINDIR}/bytewell ${BYTEWELL_MODULE_INSTALL_DIR}/$<TARGET_FILE_NAME:BytewellWindows>)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\")
    endforeach()
  endif()")
# The database as the build made it, never the program folder's copy that a
# developer's runs have written to.
install(FILES ${BYTEWELL_PRISTINE_DB} ${BYTEWELL_PROGRAM_DIR}/30Percent.wav
              ${BYTEWELL_PROGRAM_DIR}/15Percent.wav ${BYTEWELL_DELIVERED_HELP}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bytewell)
install(FILES ${BYTEWELL_INSTALL_SOURCE}/bytewell.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${BYTEWELL_ICON_DIR}/bytewell.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${BYTEWELL_ICON_SIZES})
  install(FILES ${BYTEWELL_ICON_DIR}/bytewell-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME bytewell.png)
endforeach()
install(FILES ${BYTEWELL_INSTALL_SOURCE}/${BYTEWELL_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${BYTEWELL_INSTALL_BUILD_DIR}/bytewell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${BYTEWELL_INSTALL_SOURCE}/copyright ${BYTEWELL_INSTALL_BUILD_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bytewell)
install(CODE "
  set(BYTEWELL_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/bytewell\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/bytewell-headless.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${CMAKE_BINARY_DIR}/install/bytewell-headless.service.in\" \"\${unit}\" @ONLY)")
