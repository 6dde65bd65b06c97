# Refuses every include whose path goes up with "..": such a path reaches a header past the
# layer guard, which only sees "folder/X.h". Names each offending file and line, then fails.
#
#     cmake -DFILES=<list file> -DROOT=<source folder> [-DSTAMP=<file>] -P IncludeCheck.cmake
#
# FILES names a file that lists the sources to read, one a line (a source itself may be given
# instead); ROOT shortens the names in the message; STAMP is touched when all is well.
cmake_minimum_required(VERSION 3.25)

set(include_up "#[ \t]*include[ \t]*[<\"]([^>\"\n]*/)?\\.\\.[/>\"]")
if(FILES MATCHES "\\.(h|cpp)$")
    set(sources ${FILES})
else()
    file(STRINGS ${FILES} sources)
endif()
set(refused "")
foreach(source IN LISTS sources)
    file(READ ${source} text)
    if(NOT text MATCHES "${include_up}")
        continue()
    endif()
    # Only a file with a hit is read line by line; brackets and semicolons would split a list.
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "[" "<open>" text "${text}")
    string(REPLACE "]" "<close>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    file(RELATIVE_PATH shown ${ROOT} ${source})
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(line MATCHES "^[ \t]*${include_up}")
            string(STRIP "${line}" line)
            string(APPEND refused "\n  ${shown}:${number}: ${line}")
        endif()
    endforeach()
endforeach()
if(refused)
    message(FATAL_ERROR "Includes that go up with \"..\" are refused; "
                        "reach a header as \"folder/X.h\":${refused}")
endif()
if(STAMP)
    file(TOUCH ${STAMP})
endif()
