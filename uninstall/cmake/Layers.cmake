# The uninstaller's layers, lowest first, and the folders each one holds.
set(UNINSTALL_LAYER_ground support kvIniFile)
set(UNINSTALL_LAYER_engine engine)
set(UNINSTALL_LAYER_wizard wizard)
set(UNINSTALL_LAYER_program program)
set(UNINSTALL_FOLDERS support kvIniFile engine wizard program)
# The folders a layer's files may include from: its own and those below it.
set(UNINSTALL_REACH_ground support kvIniFile)
set(UNINSTALL_REACH_engine ${UNINSTALL_REACH_ground} engine)
set(UNINSTALL_REACH_wizard ${UNINSTALL_REACH_engine} wizard)
set(UNINSTALL_REACH_program ${UNINSTALL_REACH_wizard} program)

# Refuses, at configure time, an include that climbs out of its layer: every quoted include of an
# uninstaller file names a header by its folder ("engine/kvRemoval.h") or a header beside it
# ("kvStrings.h"), and the folder must be one the file's layer may reach. A path with ".." in it
# is refused too, whatever it leads to, since it would get round the folder test.
function(uninstall_check_includes sources reach)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
      if(header MATCHES "(^|[/\\\\])\\.\\.([/\\\\]|$)")
        message(FATAL_ERROR "${source} includes ${header}: a relative path that climbs; "
                            "name the header by its folder instead")
      endif()
      if(NOT header MATCHES "[/\\\\]")
        continue()
      endif()
      string(REGEX REPLACE "[/\\\\].*$" "" folder "${header}")
      if(folder IN_LIST UNINSTALL_FOLDERS AND NOT folder IN_LIST reach)
        message(FATAL_ERROR "${source} includes ${header}, a layer above its own "
                            "(it may include from: ${reach})")
      endif()
    endforeach()
  endforeach()
endfunction()
