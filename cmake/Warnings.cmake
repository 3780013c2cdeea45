# Our own targets build with strict warnings, as errors with QUORVEL_WERROR; Qt's
# headers are system headers.
function(quorvel_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${QUORVEL_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
      -Wconversion -Wsign-conversion -Wnon-virtual-dtor $<$<BOOL:${QUORVEL_WERROR}>:-Werror>)
  endif()
endfunction()
