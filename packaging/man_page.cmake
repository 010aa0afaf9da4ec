# Writes one program's manual page with help2man from the program's own --help, so the page never
# drifts from the code; the version is the project's, the one --version prints. A program whose help
# lists "Subcommands:" gets a section COMMANDS with each subcommand's own --help (its options), in
# the order the help lists them, and the same for a subcommand's own subcommands.
#
#   cmake -DPROGRAM_DIR=dir -DPROGRAM=name -DVERSION=x.y -DSUMMARY=text -DOUTPUT=file.1 -P man_page.cmake
#
# The help's own "Files:" paragraph becomes the FILES section (help2man names it so).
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

# The subcommands of a help text are the indented first words of the lines after "Subcommands:" up
# to the next empty line.
function(subcommands_of text out)
  set(found "")
  string(REPLACE "\n" ";" lines "${text}")
  set(in_list FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Subcommands:")
      set(in_list TRUE)
    elseif(in_list AND line MATCHES "^  +([a-z][a-z0-9-]*)( |$)")
      list(APPEND found ${CMAKE_MATCH_1})
    elseif(in_list)
      set(in_list FALSE)
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
subcommands_of("${help}" subcommands)

# Help text becomes literal roff: backslashes escaped, no line read as a request.
function(as_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

get_filename_component(work_dir "${OUTPUT}" DIRECTORY)
set(include_file "${work_dir}/${PROGRAM}.h2m")
set(include_text "[NAME]\n${PROGRAM} \\- ${SUMMARY}\n")
# One subcommand's section, then one for each of its own subcommands (pool list, pool stats ...),
# so that every option of every command is in the page.
function(append_command words)
  execute_process(COMMAND ${run_env} ${PROGRAM} ${words} --help
    OUTPUT_VARIABLE command_help RESULT_VARIABLE status)
  string(REPLACE ";" " " title "${words}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${title} --help failed (${status})")
  endif()
  subcommands_of("${command_help}" nested)
  as_roff("${command_help}" command_roff)
  string(APPEND include_text ".SS ${title}\n.nf\n${command_roff}.fi\n")
  set(include_text "${include_text}" PARENT_SCOPE)
  foreach(command IN LISTS nested)
    append_command("${words};${command}")
    set(include_text "${include_text}" PARENT_SCOPE)
  endforeach()
endfunction()

if(subcommands)
  string(APPEND include_text "[COMMANDS]\n")
  foreach(command IN LISTS subcommands)
    append_command("${command}")
  endforeach()
endif()
file(WRITE "${include_file}" "${include_text}")

execute_process(COMMAND ${run_env} help2man --no-info --section=1 --manual "User Commands"
    --source "Harvora" --version-string "${PROGRAM} ${VERSION}" --include "${include_file}" --output "${OUTPUT}" ${PROGRAM}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}: ${errors}")
endif()
