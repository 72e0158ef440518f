#include "tether/TetherNaming.h"

#include "fileops/FileConflictResolver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace TetherNaming {

namespace {

using FileConflictResolver::Files::exists;
using FileConflictResolver::Files::renameNoReplace;

// A single safe component of user or camera text: path separators and control characters out.
QString cleanComponent(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'/' || c == u'\\') continue;
        out.append(c);
    }
    return out;
}

// File systems take at most 255 bytes per name.
QString fitLength(QString name) {
    while (QFile::encodeName(name).size() > 240) {
        const QString ext = extensionOf(name);
        QString base = baseOf(name);
        base.chop(1);
        name = withExtension(base, ext);
        if (base.isEmpty()) break;
    }
    return name;
}

}  // namespace

QString baseOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString withExtension(const QString& base, const QString& ext) {
    return ext.isEmpty() ? base : base + u'.' + ext;
}

QString safeCameraName(const QString& cameraName) {
    QString name = cameraName;
    name.replace(u'\\', u'/');
    name = name.mid(name.lastIndexOf(u'/') + 1);
    name = cleanComponent(name);
    while (name.startsWith(u'.')) name.remove(0, 1);
    name = name.trimmed();
    if (name.isEmpty()) return QStringLiteral("unknown");
    return fitLength(name);
}

QString buildFilename(const QString& originalName, const QString& prefix, qint64 sequenceNumber) {
    const QString camera = safeCameraName(originalName);
    const QString cleanPrefix = cleanComponent(prefix);
    if (prefix.isEmpty()) return camera;
    QString base = cleanPrefix + QString::asprintf("%04lld", static_cast<long long>(sequenceNumber));
    while (base.startsWith(u'.')) base.remove(0, 1);
    return fitLength(withExtension(base, extensionOf(camera)));
}

std::optional<Placed> place(const QString& folder, const Downloaded& frame, const QList<Downloaded>& sidecars,
                            const QString& prefix, qint64 sequenceNumber, QString* error) {
    const QDir dir(folder);
    QStringList exts{extensionOf(frame.cameraName)};
    for (const Downloaded& s : sidecars) exts << extensionOf(s.cameraName);

    auto discard = [&] {
        QFile::remove(frame.tempPath);
        for (const Downloaded& s : sidecars) QFile::remove(s.tempPath);
    };

    // A base is free when none of the shot's names is taken.
    auto isFree = [&](const QString& base) {
        for (const QString& ext : exts)
            if (exists(dir.filePath(withExtension(base, ext)))) return false;
        return true;
    };

    const QString prefixed = baseOf(buildFilename(frame.cameraName, prefix, sequenceNumber));
    const QString cameraBase = baseOf(frame.cameraName);
    QStringList wanted;
    if (!prefix.isEmpty()) wanted << prefixed;
    wanted << cameraBase;

    int lastErr = 0;
    for (int w = 0; w < wanted.size(); ++w) {
        const QString& wantedBase = wanted[w];
        // A few rounds: another program may take a name between the look and the rename.
        for (int n = 1; n < 10000; ++n) {
            const QString base = n == 1 ? wantedBase : wantedBase + QStringLiteral("_%1").arg(n);
            if (!isFree(base)) continue;
            const QString target = dir.filePath(withExtension(base, exts.first()));
            const int err = renameNoReplace(frame.tempPath, target);
            if (err == EEXIST) continue;
            if (err != 0) {
                lastErr = err;
                break;  // try the next wanted base, then give up
            }
            Placed placed;
            placed.path = target;
            placed.usedPrefix = !prefix.isEmpty() && w == 0;
            for (int i = 0; i < sidecars.size(); ++i) {
                QString sidecarTarget = dir.filePath(withExtension(base, exts[i + 1]));
                // A sidecar never replaces anything: it waits under a numbered name instead.
                for (int k = 2; renameNoReplace(sidecars[i].tempPath, sidecarTarget) == EEXIST && k < 1000; ++k)
                    sidecarTarget = dir.filePath(withExtension(base + QStringLiteral("_%1").arg(k), exts[i + 1]));
                if (exists(sidecarTarget) && !exists(sidecars[i].tempPath)) placed.sidecars << sidecarTarget;
                QFile::remove(sidecars[i].tempPath);  // only when it could not be placed
            }
            return placed;
        }
    }
    if (error) *error = lastErr ? QString::fromLocal8Bit(std::strerror(lastErr)) : QStringLiteral("no free name");
    discard();
    return std::nullopt;
}

}  // namespace TetherNaming
