# Every layer reaches headers as "folder/X.h", but only those of its own folder and of the
# layers it links: its include folder holds a single link, to its own source folder. An include
# of a layer above (or beside) it is not found, so the build refuses it.
#
#     tolvaran_expose(TARGET PUBLIC|PRIVATE|INTERFACE FOLDER)
function(tolvaran_expose target scope folder)
    set(dir ${CMAKE_BINARY_DIR}/exposed/${target})
    get_filename_component(parent ${dir}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
    target_include_directories(${target} ${scope} ${dir})
endfunction()

# A layer of the window program: Qt's generated code (moc, the forms found in resources/, the
# resource files), its own folder exposed, the layers below linked, and our warnings. A form
# header that AUTOUIC makes stays in the target's own include path.
#
#     tolvaran_window_layer(TARGET FOLDER BELOW...)
function(tolvaran_window_layer target folder)
    set_target_properties(${target} PROPERTIES
        AUTOMOC ON AUTOUIC ON AUTORCC ON
        AUTOUIC_SEARCH_PATHS ${PROJECT_SOURCE_DIR}/resources)
    tolvaran_expose(${target} PUBLIC ${folder})
    target_link_libraries(${target} PUBLIC ${ARGN})
    target_compile_options(${target} PRIVATE ${TOLVARAN_WARNINGS})
endfunction()
