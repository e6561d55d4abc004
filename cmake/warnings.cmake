# kestrum_warnings(target): the warning set every target builds with.
# KESTRUM_WERROR (on under CI) turns them into errors.

function(kestrum_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
  if(KESTRUM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
