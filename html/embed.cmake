# Writes the files given in INPUTS (a list of NAME=PATH) into OUTPUT as C++
# character arrays named NAME, so that the program carries the HTML log's style
# and script. Run as: cmake -DINPUTS=... -DOUTPUT=... -P embed.cmake
set(text "// Made at build time from the html/ folder; do not edit.\n")
foreach(input ${INPUTS})
  string(REPLACE "=" ";" pair "${input}")
  list(GET pair 0 name)
  list(GET pair 1 path)
  file(READ "${path}" content)
  string(FIND "${content}" ")embedded\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds the closing mark of the embedded text")
  endif()
  string(APPEND text "const char ${name}[] = R\"embedded(${content})embedded\";\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
