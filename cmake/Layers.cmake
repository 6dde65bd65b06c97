# Every layer reaches headers as "folder/X.h", but only those of its own folder and of the
# layers it links: its include folder holds a single link, to its own source folder. An include
# of a layer above (or beside) it is not found, so the build refuses it.
#
#     tolvaran_expose(TARGET PUBLIC|PRIVATE|INTERFACE FOLDER)
function(tolvaran_expose target scope folder)
    set(dir ${CMAKE_BINARY_DIR}/exposed/${target})
    # A build folder made before a folder was split may hold a link where a folder goes now:
    # the link is taken away, never what it leads to.
    string(REPLACE "/" ";" above ${folder})
    list(POP_BACK above)
    set(at ${dir})
    foreach(part IN LISTS above)
        string(APPEND at /${part})
        if(IS_SYMLINK ${at})
            file(REMOVE ${at})
        endif()
    endforeach()
    get_filename_component(parent ${dir}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
    target_include_directories(${target} ${scope} ${dir})
    # A layer's own folder (not one that tests share) is checked once every source of the
    # target is known, that is at the end of the configure. A deferred call reads its
    # arguments only then: they are written into it now.
    if(CMAKE_CURRENT_SOURCE_DIR STREQUAL "${PROJECT_SOURCE_DIR}/${folder}")
        cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
            CALL tolvaran_check_headers [[${target}]] [[${folder}]])")
    endif()
    if(TARGET tolvaran_include_check)
        add_dependencies(${target} tolvaran_include_check)
    endif()
endfunction()

# Every header of a layer's folder is one of its target's sources: a header outside its target
# is missed by whoever reads the target to learn what the layer holds. A new header makes
# CMake run again, so the check sees it.
function(tolvaran_check_headers target folder)
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    get_target_property(sources ${target} SOURCES)
    get_target_property(base ${target} SOURCE_DIR)
    set(listed "")
    foreach(source IN LISTS sources)
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${base})
        list(APPEND listed ${source})
    endforeach()
    foreach(header IN LISTS headers)
        if(NOT header IN_LIST listed)
            file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${header})
            message(FATAL_ERROR "${shown} is not among the sources of ${target}: "
                                "list it in ${folder}/CMakeLists.txt")
        endif()
    endforeach()
endfunction()

# No source of ours reaches a header with "..": a build step that reads them all again when
# one changes, before any layer is compiled (cmake/IncludeCheck.cmake).
function(tolvaran_include_check)
    set(sources "")
    foreach(folder app bench cli dialogs engine mainwindow testsupport tests widgets)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
            ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/tests/build/fixtures/")
    set(list ${CMAKE_BINARY_DIR}/include-check/sources.txt)
    string(REPLACE ";" "\n" lines "${sources}")
    file(CONFIGURE OUTPUT ${list} CONTENT "${lines}\n")
    set(stamp ${CMAKE_BINARY_DIR}/include-check/checked)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DFILES=${list} -DROOT=${PROJECT_SOURCE_DIR} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/IncludeCheck.cmake
        DEPENDS ${sources} ${list} ${PROJECT_SOURCE_DIR}/cmake/IncludeCheck.cmake
        COMMENT "Includes that go up with \"..\"" VERBATIM)
    add_custom_target(tolvaran_include_check ALL DEPENDS ${stamp})
endfunction()
tolvaran_include_check()

# A layer of the window program: moc and resource files, its forms (from resources/) made into
# ui_*.h headers in its own build folder, which only it sees, its own folder exposed, the
# targets below linked, and our warnings.
#
#     tolvaran_window_layer(TARGET FOLDER [FORMS NAME.ui...] LINKS TARGET...)
function(tolvaran_window_layer target folder)
    cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "FORMS;LINKS")
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
    if(layer_FORMS)
        list(TRANSFORM layer_FORMS PREPEND ${PROJECT_SOURCE_DIR}/resources/)
        qt6_wrap_ui(headers ${layer_FORMS})
        target_sources(${target} PRIVATE ${headers})
        target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    tolvaran_expose(${target} PUBLIC ${folder})
    target_link_libraries(${target} PUBLIC ${layer_LINKS})
    target_compile_options(${target} PRIVATE ${TOLVARAN_WARNINGS})
endfunction()
