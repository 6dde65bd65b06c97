# The window library: the main window, the code dialogs, their form descriptions and pictures.
# Sources are picked up by folder so that new forms need no edit here.
file(GLOB TOLVARAN_GUI_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/mainwindow/*.cpp ${PROJECT_SOURCE_DIR}/mainwindow/*.h
    ${PROJECT_SOURCE_DIR}/dialogs/*.cpp ${PROJECT_SOURCE_DIR}/dialogs/*.h
    ${PROJECT_SOURCE_DIR}/app/ErrorReport.cpp ${PROJECT_SOURCE_DIR}/app/ErrorReport.h
    ${PROJECT_SOURCE_DIR}/app/Messages.cpp ${PROJECT_SOURCE_DIR}/app/Messages.h
    ${PROJECT_SOURCE_DIR}/app/FormScale.cpp ${PROJECT_SOURCE_DIR}/app/FormScale.h)
file(GLOB TOLVARAN_GUI_FORMS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*.ui)
file(GLOB TOLVARAN_GUI_QRC CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*.qrc)

add_library(tolvaran_gui STATIC ${TOLVARAN_GUI_SOURCES} ${TOLVARAN_GUI_FORMS} ${TOLVARAN_GUI_QRC})
set_target_properties(tolvaran_gui PROPERTIES
    AUTOMOC ON AUTOUIC ON AUTORCC ON
    AUTOUIC_SEARCH_PATHS ${PROJECT_SOURCE_DIR}/resources)
target_include_directories(tolvaran_gui PUBLIC ${PROJECT_SOURCE_DIR})
# The generated ui_*.h headers, so that window tests can reach the controls by name.
target_include_directories(tolvaran_gui PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/tolvaran_gui_autogen/include)
target_link_libraries(tolvaran_gui PUBLIC tolvaran_engine Qt6::Widgets)
target_compile_options(tolvaran_gui PRIVATE ${TOLVARAN_WARNINGS})
target_compile_definitions(tolvaran_gui PUBLIC QT_NO_KEYWORDS)
