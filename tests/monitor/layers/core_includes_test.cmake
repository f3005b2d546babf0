# Runs the configure-time check of the core's includes on one-line sources:
#   cmake -DMONITOR=<monitor folder> -DWORK=<scratch folder> -P core_includes_test.cmake
include(${MONITOR}/CoreIncludes.cmake)

# Each case: the include line, then whether the check refuses it.
set(cases
  "#include \"live/Forms.h\"|refused"
  "#include \"../live/Forms.h\"|refused"
  "#include \"./../stats/chart/Chart.h\"|refused"
  "#include \"../../monitor/options/FrmOptions.h\"|refused"
  "  #  include <graph/Throughput.h>|refused"
  "#include \"platform/gui/MessageBox.h\"|refused"
  "#include \"../platform/gui/Sound.h\"|refused"
  "#include \"gui/MainMdl.h\"|refused"
  "#include \"startup/MonitorState.h\"|allowed"
  "#include \"../store/TrafficDb.h\"|allowed"
  "#include \"store/Statistics.h\"|allowed"
  "#include <QString>|allowed"
  "// #include \"live/Forms.h\" was here once|allowed")

set(failed 0)
set(passed 0)
file(MAKE_DIRECTORY ${WORK})
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 line)
  list(GET parts 1 expected)
  file(WRITE ${WORK}/Source.cpp "${line}\nint x;\n")
  bytewell_window_includes(${WORK}/Source.cpp found)
  if(found)
    set(actual refused)
  else()
    set(actual allowed)
  endif()
  if(actual STREQUAL expected)
    math(EXPR passed "${passed} + 1")
  else()
    math(EXPR failed "${failed} + 1")
    message("FAILED: '${line}' was ${actual}, expected ${expected}")
  endif()
endforeach()

# The configure step itself stops at such a file and names it.
file(WRITE ${WORK}/Core.cpp "#include \"startup/Settings.h\"\n#include \"../live/Forms.h\"\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DMONITOR=${MONITOR} -DSOURCE=${WORK}/Core.cpp
          -P ${CMAKE_CURRENT_LIST_DIR}/refuse_one.cmake
  RESULT_VARIABLE status ERROR_VARIABLE output)
# CMake wraps the message; the words are what counts.
string(REGEX REPLACE "[ \t\n]+" " " output "${output}")
if(status EQUAL 0 OR NOT output MATCHES "Core.cpp belongs to the core but includes a window header: #include \"../live/Forms.h\"")
  math(EXPR failed "${failed} + 1")
  message("FAILED: the refusal ended with ${status}: ${output}")
else()
  math(EXPR passed "${passed} + 1")
endif()

message("core includes: ${passed} passed, ${failed} failed")
if(failed GREATER 0)
  message(FATAL_ERROR "the core's include check let a case through")
endif()
