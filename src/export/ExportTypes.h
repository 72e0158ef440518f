#pragma once

#include <QList>
#include <QString>

// The export sheet's choices. Each label is also the case's raw value; lists are in picker order.
enum class ExportTarget { folder, lightroom, rawToJpg };
enum class ExportMode { selected, rated, filtered, all };
enum class ContentChoice { all, mediaOnly, rawOnly };
enum class FolderLayout { separate, singleSubfolder };

namespace ExportTypes {

QString label(ExportTarget v);
QString label(ExportMode v);
QString label(ContentChoice v);
QString label(FolderLayout v);
const QList<ExportTarget>& targets();
const QList<ExportMode>& modes();
const QList<ContentChoice>& contentChoices();
const QList<FolderLayout>& folderLayouts();

// What a folder export copies and where.
inline bool exportJPG(ContentChoice c) { return c == ContentChoice::all || c == ContentChoice::mediaOnly; }
inline bool exportRAW(ContentChoice c) { return c == ContentChoice::all || c == ContentChoice::rawOnly; }
inline bool singleFolder(ContentChoice c, FolderLayout l) {
    return c != ContentChoice::all || l == FolderLayout::singleSubfolder;
}

}  // namespace ExportTypes
