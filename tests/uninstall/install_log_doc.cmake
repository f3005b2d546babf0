# The example log of docs/install-log.md is the fixture the end-to-end test runs: the text in the
# document after its "<!-- example: FILE -->" line must be FILE, line for line.
#   cmake -DDOC=docs/install-log.md -DROOT=<repository> -P install_log_doc.cmake
file(READ ${DOC} doc)
string(REGEX MATCH "<!-- example: ([^ ]+) -->\n```ini\n" marker "${doc}")
if(NOT marker)
  message(FATAL_ERROR "${DOC} has no example block")
endif()
set(fixture ${CMAKE_MATCH_1})
string(FIND "${doc}" "${marker}" start)
string(LENGTH "${marker}" length)
math(EXPR start "${start} + ${length}")
string(SUBSTRING "${doc}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} example)
file(READ ${ROOT}/${fixture} expected)
string(REPLACE "\r\n" "\n" expected "${expected}")
if(NOT example STREQUAL expected)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/install_log_doc_example.txt "${example}")
  message(FATAL_ERROR "The example in ${DOC} differs from ${fixture} "
                      "(the document's text is in install_log_doc_example.txt)")
endif()
message("install log document: 1 passed, 0 failed")
