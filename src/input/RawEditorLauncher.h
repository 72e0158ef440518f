#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class PhotoStore;
class UserDefaults;
struct PhotoItem;

// Opens the RAW files of chosen photos in the RAW editor the user picked (a desktop entry or a
// program, kept in the settings). Without one the files go to their default application.
// Reports through the store's toast. Main thread.
namespace RawEditorLauncher {

// Settings key: path of the chosen .desktop file or program (String; missing or empty: none).
inline constexpr const char* editorKey = "rawEditorApplication";

// The entry's RAW file: its RAW partner, else its own file when that is a RAW; folders have none.
std::optional<QString> rawFileOf(const PhotoItem& item);

// True when one of the ids in the list has a RAW file.
bool hasAnyRAW(const PhotoStore& store, const QSet<QUuid>& ids);
// The RAW files of the ids in the list, in the set's order.
QStringList rawFiles(const PhotoStore& store, const QSet<QUuid>& ids);

std::optional<QString> editorPath(const UserDefaults& defaults);
void setEditorPath(UserDefaults& defaults, const std::optional<QString>& path);

void openInRawEditor(PhotoStore& store, const QSet<QUuid>& ids);
// Opens files in the chosen editor; nothing when it started, else why not (none chosen, not
// found, failed to start). Never falls back to the default application.
std::optional<QString> openInEditor(const UserDefaults& defaults, const QStringList& files);
QString noEditorText();

QString noRawToast();
QString defaultAppToast(int count);
QString failedToast(const QString& reason);
QString openedToast(int count, const QString& editorName);

} // namespace RawEditorLauncher
