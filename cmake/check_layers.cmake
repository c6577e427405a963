# Fails when a file of a layer includes a header of a layer it may not use,
# or an operating-system header where its layer may include none (see
# layers.cmake), naming each such include and the rule it breaks. Every file
# under a layer's folder counts, headers too, whichever target compiles them.
#   cmake -DWLX_SOURCE_DIR=DIR [-DWLX_STAMP=FILE] -P check_layers.cmake
# FILE is touched when all is well, for the build to know the check is done.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# A folder of the tree that is no layer of a file's own is out of its reach,
# whether the table names it or it came since.
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${WLX_SOURCE_DIR}" "${WLX_SOURCE_DIR}/*")
set(known ${WLX_LAYERS} ${WLX_NOT_LAYERS})
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${WLX_SOURCE_DIR}/${folder}")
    list(APPEND known "${folder}")
  endif()
endforeach()
string(REPLACE ";" "|" os_headers "${WLX_OS_HEADERS}")
list(TRANSFORM WLX_OS_LAYERS APPEND "/" OUTPUT_VARIABLE os_layers)
string(REPLACE ";" ", " os_layers "${os_layers}")
set(faults "")
foreach(layer IN LISTS WLX_LAYERS)
  set(allowed ${layer} ${WLX_LAYER_USES_${layer}})
  string(REPLACE ";" ", " uses "${WLX_LAYER_USES_${layer}}")
  if(uses STREQUAL "")
    set(uses "no other layer")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false
       "${WLX_SOURCE_DIR}/${layer}/*.cpp" "${WLX_SOURCE_DIR}/${layer}/*.h" "${WLX_SOURCE_DIR}/${layer}/*.S")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown "${WLX_SOURCE_DIR}" "${file}")
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*[\">]")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "[\"<]([^\">]*)[\">]" _ "${line}")
      set(header "${CMAKE_MATCH_1}")
      if(header MATCHES "^(${os_headers})$")
        if(NOT layer IN_LIST WLX_OS_LAYERS)
          list(APPEND faults
               "${shown}: includes ${header}, but only ${os_layers} may include the operating system's headers")
        endif()
        continue()
      endif()
      if(NOT header MATCHES "/")
        continue()  # beside the file itself, or the compiler's own
      endif()
      string(REGEX REPLACE "/.*" "" top "${header}")
      if(top STREQUAL ".." OR top STREQUAL ".")
        list(APPEND faults "${shown}: includes ${header}, by a relative path out of its folder")
      elseif(top IN_LIST known AND NOT top IN_LIST allowed)
        list(APPEND faults "${shown}: includes ${header}, but ${layer}/ may use ${uses}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  string(REPLACE ";" "\n  " listed "${faults}")
  message(FATAL_ERROR "includes against the layers' rules:\n  ${listed}")
endif()
if(WLX_STAMP)
  file(TOUCH "${WLX_STAMP}")
endif()
