# What a build needs and cannot find stops its configure with one message
# that names the missing part and the command installing it, instead of the
# finder's own error. Toolchain files, read before any project, include it
# too.
#
# tf_require_found(<setup set> <what> <found>...): when any <found> variable
# is false, fails naming <what> and `scripts/setup.sh <setup set>`.
function(tf_require_found set what)
  foreach(found ${ARGN})
    if(NOT ${found})
      message(FATAL_ERROR
        "Not found: ${what}. `scripts/setup.sh ${set}` installs it (run it as root, or as a user "
        "with sudo); then configure again.")
    endif()
  endforeach()
endfunction()

# tf_require_program(<variable> <setup set> <what> <name>): the program's full
# path in <variable>, or the same failure.
function(tf_require_program variable set what name)
  find_program(${variable} ${name})
  tf_require_found(${set} "${what} (${name})" ${variable})
endfunction()
