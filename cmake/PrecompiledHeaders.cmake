# Nearly every unit includes much of Qt and the standard library, which costs more to compile than
# the unit's own code. Each set below is compiled once per build and reused by every target of its
# kind: the application's areas (and the benchmarks), and the test programs (GoogleTest and QtTest
# on top). GCC ignores a precompiled header made with a macro the user lacks, or with other
# optimisation or debug options, so each owner is compiled with only the macros all its users have.
option(KORVANEL_PCH "Precompile the Qt, GoogleTest and standard headers every unit includes" ON)

set(_korvanel_std_headers
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstring> <functional> <limits>
  <map> <memory> <mutex> <optional> <set> <string> <thread> <unordered_map> <utility> <vector>)
set(_korvanel_qt_headers
  <QApplication> <QByteArray> <QCheckBox> <QColor> <QComboBox> <QCoreApplication> <QDateTime> <QDialog>
  <QDir> <QFile> <QFileDialog> <QFileInfo> <QFrame> <QGuiApplication> <QHBoxLayout> <QHash> <QImage>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QKeyEvent> <QLabel> <QLineEdit> <QList> <QMenu>
  <QMessageBox> <QMouseEvent> <QObject> <QPainter> <QPainterPath> <QPointer> <QProgressBar>
  <QPushButton> <QRegularExpression> <QScrollArea> <QSet> <QString> <QStringList> <QThread> <QTimer>
  <QToolButton> <QUrl> <QUuid> <QVBoxLayout> <QWidget>)

if(KORVANEL_PCH)
  # The application's areas: every one links Qt Core, none needs more for these headers to compile.
  add_library(korvanel_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/precompiled.cpp)
  target_link_libraries(korvanel_pch PRIVATE Qt6::Core)
  target_include_directories(korvanel_pch SYSTEM PRIVATE $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
  set_target_properties(korvanel_pch PROPERTIES AUTOMOC OFF)
  target_precompile_headers(korvanel_pch PRIVATE ${_korvanel_std_headers} ${_korvanel_qt_headers})

endif()
if(KORVANEL_PCH AND KORVANEL_BUILD_TESTS)
  # The test programs: the header that puts QtTest's waits under GoogleTest comes first, as every
  # test unit is compiled with it first.
  add_library(korvanel_testpch STATIC ${CMAKE_CURRENT_LIST_DIR}/precompiled.cpp)
  target_link_libraries(korvanel_testpch PRIVATE GTest::gtest GTest::gmock Qt6::Widgets Qt6::Test Qt6::Network)
  set_target_properties(korvanel_testpch PROPERTIES AUTOMOC OFF)
  target_compile_options(korvanel_testpch PRIVATE ${KORVANEL_TEST_OPTIMISATION})
  target_precompile_headers(korvanel_testpch PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/support/QtTestInGoogleTest.h <gtest/gtest.h> <QTest> <QSignalSpy>
    <QTemporaryDir> <QProcess> <QElapsedTimer> <QStandardPaths> <QClipboard> <QMimeData>
    ${_korvanel_std_headers} ${_korvanel_qt_headers})
endif()

# Compiles `target` with the precompiled headers of its kind (app or tests). NO_MOC_HEADERS: the
# target lists no header for moc (a test or benchmark program), so its moc unit is empty and is
# compiled without them; loading them costs more than a second a unit.
function(korvanel_precompiled target kind)
  cmake_parse_arguments(P "NO_MOC_HEADERS" "" "" ${ARGN})
  if(NOT KORVANEL_PCH)
    return()
  endif()
  if(P_NO_MOC_HEADERS)
    get_target_property(_binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${_binary_dir}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  if(kind STREQUAL "tests")
    target_precompile_headers(${target} REUSE_FROM korvanel_testpch)
  else()
    target_precompile_headers(${target} REUSE_FROM korvanel_pch)
  endif()
endfunction()
