# The files delivered in the program folder ${BYTEWELL_PROGRAM_DIR} next to the
# executable. Included by monitor/CMakeLists.txt after bytewell_windows and
# Bytewell are defined. Each deliverable is made by a target that Bytewell
# depends on, so building the program alone also brings its files.

# --- The traffic database "Bytewell.mdb" -------------------------------------
# Made from the schema script (BYTEWELL_SCHEMA_SCRIPT, which the program also
# carries) by a small build tool, and made again whenever the script changes.
# The fresh file is kept outside the program folder and is put into it only
# when the folder has none: the program writes its traffic history into that
# copy, and a rebuild must never wipe it.
set(BYTEWELL_DELIVERED_DB ${BYTEWELL_PROGRAM_DIR}/Bytewell.mdb)

add_executable(bytewell_make_db ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_db.cpp)
target_link_libraries(bytewell_make_db PRIVATE PkgConfig::SQLITE3)

add_custom_command(
  OUTPUT ${BYTEWELL_PRISTINE_DB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delivery
  COMMAND bytewell_make_db ${BYTEWELL_SCHEMA_SCRIPT} ${BYTEWELL_PRISTINE_DB}
  DEPENDS bytewell_make_db ${BYTEWELL_SCHEMA_SCRIPT}
  COMMENT "Creating the delivered database Bytewell.mdb"
  VERBATIM)
add_custom_target(bytewell_database ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${BYTEWELL_PRISTINE_DB} -DTARGET=${BYTEWELL_DELIVERED_DB}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/CopyIfAbsent.cmake
  DEPENDS ${BYTEWELL_PRISTINE_DB}
  VERBATIM)
add_dependencies(Bytewell bytewell_database)


# --- The warning sounds "15Percent.wav" and "30Percent.wav" ------------------
include(${CMAKE_CURRENT_SOURCE_DIR}/tools/WarningSounds.cmake)

# --- The help document --------------------------------------------------------
# "Bytewell.html", opened by the Help item and F1, copied from monitor/help.
set(BYTEWELL_HELP_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/help/Bytewell.html)
set(BYTEWELL_DELIVERED_HELP ${BYTEWELL_PROGRAM_DIR}/Bytewell.html)
add_custom_command(
  OUTPUT ${BYTEWELL_DELIVERED_HELP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BYTEWELL_PROGRAM_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${BYTEWELL_HELP_SOURCE} ${BYTEWELL_DELIVERED_HELP}
  DEPENDS ${BYTEWELL_HELP_SOURCE}
  COMMENT "Delivering the help document Bytewell.html"
  VERBATIM)
add_custom_target(bytewell_help ALL DEPENDS ${BYTEWELL_DELIVERED_HELP})
add_dependencies(Bytewell bytewell_help)
