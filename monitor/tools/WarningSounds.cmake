# The two warning sounds, made by the build with our own tone generator and put
# in the program folder: two beeps at 30 % left, three higher beeps at 15 %.
add_executable(make_wav ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_wav.cpp)

add_custom_command(
  OUTPUT ${BYTEWELL_PROGRAM_DIR}/30Percent.wav
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BYTEWELL_PROGRAM_DIR}
  COMMAND make_wav ${BYTEWELL_PROGRAM_DIR}/30Percent.wav 880 2
  DEPENDS make_wav
  COMMENT "Making 30Percent.wav")
add_custom_command(
  OUTPUT ${BYTEWELL_PROGRAM_DIR}/15Percent.wav
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BYTEWELL_PROGRAM_DIR}
  COMMAND make_wav ${BYTEWELL_PROGRAM_DIR}/15Percent.wav 1320 3
  DEPENDS make_wav
  COMMENT "Making 15Percent.wav")
add_custom_target(bytewell_warning_sounds ALL
  DEPENDS ${BYTEWELL_PROGRAM_DIR}/30Percent.wav ${BYTEWELL_PROGRAM_DIR}/15Percent.wav)
add_dependencies(Bytewell bytewell_warning_sounds)
