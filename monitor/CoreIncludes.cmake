# The core includes no window header. A core file that includes one would not
# compile for lack of Qt Gui and Widgets; one that includes a window header
# without them (forward declarations alone) is refused at configure time.
#
# A window header is one under live/, options/, stats/ or graph/, or under a
# folder named gui/, however the path reaches it: "live/Forms.h" from the
# monitor's root as well as "../live/Forms.h" or "./../stats/FrmStats.h" from
# a file's own folder.
set(BYTEWELL_WINDOW_INCLUDE
  "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?((live|options|stats|graph)/|([^\">]*/)?gui/)")

# Sets out to the lines of source that include a window header; empty if none.
function(bytewell_window_includes source out)
  file(STRINGS ${source} lines REGEX "${BYTEWELL_WINDOW_INCLUDE}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Stops the configure step at the first core file that includes a window header.
function(bytewell_refuse_window_includes)
  foreach(source ${ARGN})
    bytewell_window_includes(${source} window_includes)
    if(window_includes)
      message(FATAL_ERROR "${source} belongs to the core but includes a window header: ${window_includes}")
    endif()
  endforeach()
endfunction()
