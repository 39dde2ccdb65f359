# VANTORO_SANITIZE: "address,undefined" or "thread"; applies to every target
# defined after this file is included.
if(VANTORO_SANITIZE)
  set(_san "-fsanitize=${VANTORO_SANITIZE}" -fno-omit-frame-pointer)
  # Line tables at least, so that reports name files and lines.
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(Debug|RelWithDebInfo)$")
    list(APPEND _san -g1)
  endif()
  if(VANTORO_SANITIZE MATCHES "undefined")
    list(APPEND _san -fno-sanitize-recover=all)
  endif()
  add_compile_options(${_san})
  add_link_options("-fsanitize=${VANTORO_SANITIZE}")
endif()
