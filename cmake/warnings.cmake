# Project code builds with full warnings; generated code is compiled without them.
function(teleop_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(TELEOP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
