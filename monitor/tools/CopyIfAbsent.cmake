# Copies SOURCE to TARGET unless TARGET already exists (it then holds the
# user's own data). The copy is the user's alone: it is the program folder's
# traffic database, which the monitor counts into.
if(NOT EXISTS "${TARGET}")
  get_filename_component(target_dir "${TARGET}" DIRECTORY)
  file(MAKE_DIRECTORY "${target_dir}")
  file(COPY_FILE "${SOURCE}" "${TARGET}")
  file(CHMOD "${TARGET}" PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
