function(vantoro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor)
  if(VANTORO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The sanitizers' instrumentation makes GCC report uninitialised uses
    # in library headers (<regex>, <functional>) that cannot happen.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(VANTORO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
