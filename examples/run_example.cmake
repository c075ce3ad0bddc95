# Runs one example program in a fresh folder of its own and checks the files
# it leaves there:
#   cmake -DPROGRAM=path -DWORK=folder [-DEMULATOR=wine] [-DSTORE=settings]
#         [-DEXPECT=NAME=HEX[=SIZE]|...] -P run_example.cmake
# The program gets the folder as its working folder and "." as its argument.
# STORE is the settings store of KYMLOR_REGISTRY: under an emulator a key
# below HKEY_CURRENT_USER, removed before the run, else a file in WORK.
cmake_minimum_required(VERSION 3.22)
if(NOT PROGRAM OR NOT WORK)
  message(FATAL_ERROR "run_example.cmake needs PROGRAM and WORK")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(EMULATOR AND STORE)
  # A run starts from the settings a first use on a machine has.
  execute_process(COMMAND ${EMULATOR} reg delete "HKCU\\${STORE}" /f OUTPUT_QUIET ERROR_QUIET)
endif()

execute_process(COMMAND ${EMULATOR} "${PROGRAM}" . WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}")
endif()

string(REPLACE "|" ";" expected "${EXPECT}")
foreach(entry IN LISTS expected)
  string(REPLACE "=" ";" parts "${entry}")
  list(LENGTH parts count)
  list(GET parts 0 name)
  set(file "${WORK}/${name}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${name} was not written")
  endif()
  if(count GREATER 1)
    list(GET parts 1 magic)
    string(LENGTH "${magic}" digits)
    if(digits GREATER 0)
      math(EXPR bytes "${digits} / 2")
      file(READ "${file}" head LIMIT ${bytes} HEX)
      string(TOUPPER "${head}" head)
      if(NOT head STREQUAL magic)
        message(FATAL_ERROR "${name} starts with ${head}, not ${magic}")
      endif()
    endif()
  endif()
  if(count GREATER 2)
    list(GET parts 2 size)
    file(SIZE "${file}" actual)
    if(NOT actual EQUAL size)
      message(FATAL_ERROR "${name} has ${actual} bytes, not ${size}")
    endif()
  endif()
  message(STATUS "${name}: as expected")
endforeach()
