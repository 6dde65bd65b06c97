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
