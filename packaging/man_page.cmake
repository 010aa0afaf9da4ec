# Writes one program's manual page with help2man from the program's own --help, so the page never
# drifts from the code; the version is the project's, the one --version prints. A program whose help lists "Subcommands:" gets a section
# COMMANDS with each subcommand's own --help (its options), in the order the help lists them.
#
#   cmake -DPROGRAM_DIR=dir -DPROGRAM=name -DVERSION=x.y -DSUMMARY=text -DOUTPUT=file.1
#         [-DEXTRA=sections.h2m] -P man_page.cmake
#
# The program is run by its bare name from PROGRAM_DIR so that its usage lines name it as a user
# types it, not by the build folder's path.
foreach(required PROGRAM_DIR PROGRAM VERSION SUMMARY OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "man_page.cmake: ${required} is not set")
  endif()
endforeach()

set(run_env ${CMAKE_COMMAND} -E env "PATH=${PROGRAM_DIR}:$ENV{PATH}" QT_QPA_PLATFORM=offscreen)

execute_process(COMMAND ${run_env} ${PROGRAM} --help
  OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()

# The subcommands are the indented first words of the lines after "Subcommands:" up to the
# next empty line.
set(subcommands "")
string(REPLACE "\n" ";" lines "${help}")
set(in_list FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Subcommands:")
    set(in_list TRUE)
  elseif(in_list AND line MATCHES "^  +([a-z][a-z0-9-]*)( |$)")
    list(APPEND subcommands ${CMAKE_MATCH_1})
  elseif(in_list)
    set(in_list FALSE)
  endif()
endforeach()

# Help text becomes literal roff: backslashes escaped, no line read as a request.
function(as_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

get_filename_component(work_dir "${OUTPUT}" DIRECTORY)
set(include_file "${work_dir}/${PROGRAM}.h2m")
set(include_text "[NAME]\n${PROGRAM} \\- ${SUMMARY}\n")
if(subcommands)
  string(APPEND include_text "[COMMANDS]\n")
  foreach(command IN LISTS subcommands)
    execute_process(COMMAND ${run_env} ${PROGRAM} ${command} --help
      OUTPUT_VARIABLE command_help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${command} --help failed (${status})")
    endif()
    as_roff("${command_help}" command_help)
    string(APPEND include_text ".SS ${command}\n.nf\n${command_help}.fi\n")
  endforeach()
endif()
if(EXISTS "${EXTRA}")
  file(READ "${EXTRA}" extra_text)
  string(APPEND include_text "${extra_text}")
endif()
file(WRITE "${include_file}" "${include_text}")

execute_process(COMMAND ${run_env} help2man --no-info --section=1 --manual "User Commands"
    --source "Harvora" --version-string "${PROGRAM} ${VERSION}" --include "${include_file}" --output "${OUTPUT}" ${PROGRAM}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}: ${errors}")
endif()
