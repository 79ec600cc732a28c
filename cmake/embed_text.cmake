# Writes a C++ source that holds text files as string constants, so that
# files such as a page's style sheet and script are edited as what they are
# and built into the program:
#
#   cmake -DOUT=file.cpp -DHEADER=name.h "-DFILES=a.css=kA|b.js=kB" -P embed_text.cmake
#
# Each constant is `extern const char *const NAME`, declared in HEADER. The
# text goes in as a raw string literal, byte for byte; a file that holds the
# literal's closing sequence is refused.
set(delimiter "EMBED")
set(body "// Generated from the files named below; edit those, not this.\n#include \"${HEADER}\"\n")
string(REPLACE "|" ";" files "${FILES}")
foreach(pair IN LISTS files)
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 path)
  list(GET parts 1 name)
  file(READ "${path}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds )${delimiter}\", which would end its literal")
  endif()
  get_filename_component(file_name "${path}" NAME)
  string(APPEND body "\n// ${file_name}\nextern const char *const ${name} = R\"${delimiter}(${text})${delimiter}\";\n")
endforeach()
# Written only when it changed, so that an unchanged text compiles nothing.
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL body)
  file(WRITE "${OUT}" "${body}")
endif()
