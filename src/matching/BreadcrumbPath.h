#pragma once

#include <QString>
#include <QStringList>

// The names of the folder path bar: "~" and the rest inside the home folder, else every folder
// from the top of the disk; each name stands for the ancestor folder it ends.
namespace BreadcrumbPath {

QStringList components(const QString& path, const QString& home);
// The folder the name at `index` stands for.
QString folderAt(const QString& path, const QString& home, int index);
// False for system folders, the folders that hold mount points and folders that are gone.
bool isOpenable(const QString& folder, const QString& userName);

}  // namespace BreadcrumbPath
