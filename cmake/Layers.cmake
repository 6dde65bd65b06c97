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
endfunction()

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
