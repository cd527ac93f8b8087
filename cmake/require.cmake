# What a configure step needs and lacks is named with the one command that
# installs it for the workflow being configured (each preset sets
# VANTO_INSTALL_WORKFLOW), never only as a missing file. Included by the
# toolchain files too, before any project.
include_guard(GLOBAL)
set(VANTO_INSTALL_WORKFLOW "" CACHE STRING
    "The workflow whose packages scripts/install-deps.sh installs, named when a tool is missing")

# The command that installs what this workflow needs.
function(vanto_install_command out)
  set(command "sh scripts/install-deps.sh")
  if(VANTO_INSTALL_WORKFLOW)
    string(APPEND command " ${VANTO_INSTALL_WORKFLOW}")
  endif()
  set(${out} "${command}" PARENT_SCOPE)
endfunction()

# vanto_missing(WHAT): stops, naming WHAT and the command.
function(vanto_missing what)
  vanto_install_command(command)
  message(FATAL_ERROR "This build needs ${what}, which this machine lacks. "
                      "What it needs is installed by: ${command}")
endfunction()

# vanto_require_program(VAR NAMES name... [PATHS ...]): find_program, and
# stop when it finds nothing.
function(vanto_require_program var)
  find_program(${var} ${ARGN})
  if(NOT ${var})
    list(GET ARGN 1 name)
    vanto_missing("the program ${name}")
  endif()
endfunction()

# vanto_require_compiler(NAME): a compiler a toolchain file names, which
# CMake would otherwise report only as not found in the PATH.
function(vanto_require_compiler name)
  find_program(VANTO_COMPILER_${name} ${name})
  if(NOT VANTO_COMPILER_${name})
    vanto_missing("the compiler ${name}")
  endif()
endfunction()
