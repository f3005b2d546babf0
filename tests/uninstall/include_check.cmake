# The configure-time include check of uninstall/cmake/Layers.cmake, run on one made-up source file
# per case: an include that climbs a layer, or any path with "..", stops the configure step with
# the file named; an include within reach passes.
#   cmake -DLAYERS=uninstall/cmake/Layers.cmake -DWORK=<scratch folder> -P include_check.cmake
# A case is "layer|folder|include line|expected".
cmake_minimum_required(VERSION 3.25)

set(cases
  "engine|engine|#include \"wizard/kvWizard.h\"|refused"
  "engine|engine|#include \"../wizard/kvWizard.h\"|refused"
  "engine|engine|  #  include \"wizard/kvWizard.h\" // spaced|refused"
  "ground|support|#include \"engine/kvInstallLog.h\"|refused"
  "ground|kvIniFile|#include <engine/kvSections.h>|refused"
  "ground|support|#include \"../support/kvStrings.h\"|refused"
  "ground|support|#include \"..\\\\engine\\\\kvRemoval.h\"|refused"
  "ground|support|#include \"engine\\\\kvRemoval.h\"|refused"
  "engine|engine|#include \"./../wizard/kvWizard.h\"|refused"
  "wizard|wizard|#include \"program/Uninstall.h\"|refused"
  "engine|engine|#include \"support/kvFiles.h\"|allowed"
  "engine|engine|#include \"kvIniFile/kvIniFile.h\"|allowed"
  "wizard|wizard|#include \"engine/kvRemoval.h\"|allowed"
  "engine|engine|#include \"kvActions.h\"|allowed"
  "ground|support|#include <windows.h>|allowed"
  "ground|support|#include <sys/stat.h>|allowed"
  "program|program|#include \"wizard/kvWizard.h\"|allowed")

set(failures 0)
set(passed 0)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 layer)
  list(GET fields 1 folder)
  list(GET fields 2 line)
  list(GET fields 3 expected)
  math(EXPR index "${index} + 1")
  set(dir ${WORK}/case${index}/${folder})
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/Case.cpp "// case ${index}\n${line}\nint x;\n")
  file(WRITE ${WORK}/case${index}/run.cmake
       "cmake_minimum_required(VERSION 3.25)\ninclude(${LAYERS})\nuninstall_check_includes(${dir}/Case.cpp \"\${UNINSTALL_REACH_${layer}}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK}/case${index}/run.cmake
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(code EQUAL 0)
    set(got allowed)
  elseif(err MATCHES "Case\\.cpp[ \t\r\n]+includes")
    set(got refused)
  else()
    set(got "broken: ${err}")
  endif()
  if(got STREQUAL expected)
    math(EXPR passed "${passed} + 1")
  else()
    math(EXPR failures "${failures} + 1")
    message("case ${index} (${layer}: ${line}): expected ${expected}, got ${got}")
  endif()
endforeach()
message("include check: ${passed} passed, ${failures} failed")
if(failures GREATER 0)
  message(FATAL_ERROR "the include check let a climbing include through or refused a good one")
endif()
