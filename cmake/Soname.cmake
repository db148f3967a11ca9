# cascade_library_soname(<out-var> <library file>): the SONAME recorded in a shared library, for a
# module that opens the library with dlopen on first use by the name the program was built against.
function(cascade_library_soname out file)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND dump MATCHES "SONAME[ \t]+([^ \t\r\n]+)")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "cannot read the soname of ${file} (objdump: ${CMAKE_OBJDUMP})")
  endif()
endfunction()
