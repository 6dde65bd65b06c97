# The window library: the shared window helpers, the main window, the code dialogs, their form
# descriptions and pictures.
add_library(tolvaran_gui STATIC
    widgets/AccessibleNames.cpp widgets/AccessibleNames.h
    widgets/ErrorReport.cpp widgets/ErrorReport.h
    widgets/FormScale.cpp widgets/FormScale.h
    widgets/Messages.cpp widgets/Messages.h
    widgets/ScreenCentre.cpp widgets/ScreenCentre.h
    widgets/QtGerman.cpp widgets/QtGerman.h
    widgets/WindowSystem.cpp widgets/WindowSystem.h
    mainwindow/DepthSpinBox.cpp mainwindow/DepthSpinBox.h
    mainwindow/EditorView.cpp mainwindow/EditorView.h
    mainwindow/FileDrop.cpp mainwindow/FileDrop.h
    mainwindow/FileErrors.h
    mainwindow/InterruptedRun.cpp mainwindow/InterruptedRun.h
    mainwindow/RunPainter.cpp mainwindow/RunPainter.h
    mainwindow/TfrmMainWin.cpp mainwindow/TfrmMainWin.h
    mainwindow/TfrmMainWinCommands.cpp
    mainwindow/TfrmMainWinFiles.cpp
    dialogs/CodeRun.cpp dialogs/CodeRun.h
    dialogs/frmNo.cpp dialogs/frmNo.h
    resources/TfrmMainWin.ui resources/frmNo.ui
    resources/tolvaran.qrc resources/dialogs.qrc)
set_target_properties(tolvaran_gui PROPERTIES
    AUTOMOC ON AUTOUIC ON AUTORCC ON
    AUTOUIC_SEARCH_PATHS ${PROJECT_SOURCE_DIR}/resources)
target_include_directories(tolvaran_gui PUBLIC ${PROJECT_SOURCE_DIR})
# The generated ui_*.h headers, so that window tests can reach the controls by name.
target_include_directories(tolvaran_gui PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/tolvaran_gui_autogen/include)
target_link_libraries(tolvaran_gui PUBLIC tolvaran_engine Qt6::Widgets)
# The code dialogs tell an X11 window manager their frame themselves (widgets/WindowSystem).
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(tolvaran_gui PRIVATE PkgConfig::XCB)
target_compile_options(tolvaran_gui PRIVATE ${TOLVARAN_WARNINGS})
target_compile_definitions(tolvaran_gui PUBLIC QT_NO_KEYWORDS)
