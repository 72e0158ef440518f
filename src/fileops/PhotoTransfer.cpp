#include "fileops/PhotoTransfer.h"

#include "fileops/FileConflictResolver.h"
#include "fileops/PhotoMove.h"
#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "model/FileMatchingService.h"
#include "model/MarksKey.h"
#include "model/SidecarFiles.h"
#include "platform/Trash.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace PhotoTransfer {

namespace {

using FileConflictResolver::Files::exists;
using FileConflictResolver::Files::isRealDir;

QString absoluteFolderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

using SidecarFiles::isSidecarName;

// The files of each folder by base name, sidecars left out; a folder is read once per call, so
// gathering many photos of a large folder never compares every name for every photo.
class FolderIndex {
public:
    QStringList filesNamed(const QString& folder, const QString& base) {
        auto it = folders_.find(folder);
        if (it == folders_.end()) {
            QHash<QString, QStringList> byBase;
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                if (!isSidecarName(name)) byBase[TextCompare::baseName(name)] << folder + QLatin1Char('/') + name;
            it = folders_.insert(folder, byBase);
        }
        return it->value(base);
    }

private:
    QHash<QString, QHash<QString, QStringList>> folders_;
};

// `name` with its base replaced; its own extension, as written, stays.
QString renamed(const QString& path, const QString& base) {
    const QString ext = TextCompare::extension(path);
    return ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
}

void putBack(const QList<FileMove>& setAside) {
    for (auto it = setAside.crbegin(); it != setAside.crend(); ++it) {
        QString error;
        if (!Trash::restore(it->destURL, it->sourceURL, &error))
            AppLogger::log(LogCategory::file, QStringLiteral("Replaced file kept in the Trash: ") + it->destURL +
                                                  QStringLiteral(" (") + error + QLatin1Char(')'));
    }
}

}  // namespace

Lookup lookupFrom(const PhotoStore& store, const QStringList& only) {
    QSet<QString> wanted;
    for (const QString& path : only) wanted.insert(QDir::cleanPath(path));
    Lookup lookup;
    for (const PhotoItem& p : store.photos.get()) {
        if (p.isFolder || p.isParentFolder) continue;
        if (!wanted.isEmpty() && !wanted.contains(QDir::cleanPath(p.jpgURL)) &&
            !(p.rawURL && wanted.contains(QDir::cleanPath(*p.rawURL))))
            continue;
        Listed listed;
        listed.id = p.id;
        listed.files << QDir::cleanPath(p.jpgURL);
        if (p.rawURL && QDir::cleanPath(*p.rawURL) != listed.files.first()) listed.files << QDir::cleanPath(*p.rawURL);
        listed.marks = MarksCarry::marksOf(p);
        listed.markBase = MarksKey::of(p);
        for (const QString& f : listed.files)
            if (!lookup.contains(f)) lookup.insert(f, listed);
    }
    return lookup;
}

QList<Unit> unitsFor(const QStringList& paths, const Lookup& lookup) {
    using FileMatchingService::FileKind;
    QList<Unit> units;
    QHash<QString, qsizetype> unitOf;  // clean path of a file already taken -> its unit
    QHash<QString, qsizetype> pairOf;  // folder + base name (any case) of a JPEG or RAW -> its unit
    const auto pairKey = [](const QString& path) {
        return absoluteFolderOf(path) + QLatin1Char('/') + TextCompare::baseName(path).toLower();
    };
    for (const QString& path : paths) {
        const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (const auto it = unitOf.constFind(clean); it != unitOf.constEnd()) {
            ++units[*it].given;
            continue;
        }
        const FileKind kind = FileMatchingService::kindOfFile(clean);
        const bool media = kind != FileKind::other && !isRealDir(clean) && exists(clean);
        // A JPEG and a RAW of one name given side by side are one photo, listed or not.
        if (media && (kind == FileKind::jpg || kind == FileKind::raw) && !lookup.contains(clean)) {
            if (const auto it = pairOf.constFind(pairKey(clean)); it != pairOf.constEnd()) {
                Unit& earlier = units[*it];
                const bool complements = std::none_of(earlier.files.cbegin(), earlier.files.cend(), [&](const QString& f) {
                    return FileMatchingService::kindOfFile(f) == kind;
                });
                if (complements && !earlier.listed) {
                    earlier.files << clean;
                    ++earlier.given;
                    unitOf.insert(clean, *it);
                    continue;
                }
            }
        }
        Unit unit;
        unit.given = 1;
        unit.files << clean;
        if (media) {
            if (const auto listed = lookup.constFind(clean); listed != lookup.constEnd()) {
                unit.listed = *listed;
                for (const QString& f : listed->files)
                    if (f != clean && QFileInfo(f).isFile() && !unitOf.contains(f)) unit.files << f;
            }
            if (kind == FileKind::jpg || kind == FileKind::raw) pairOf.insert(pairKey(clean), units.size());
        }
        for (const QString& f : std::as_const(unit.files)) unitOf.insert(f, units.size());
        units << unit;
    }

    // The sidecars, once every photo has its files.
    FolderIndex index;
    for (qsizetype u = 0; u < units.size(); ++u) {
        Unit& unit = units[u];
        const FileKind kind = FileMatchingService::kindOfFile(unit.files.first());
        if (kind == FileKind::other || isRealDir(unit.files.first()) || !exists(unit.files.first())) continue;
        const QString first = unit.files.first();
        const QString base = TextCompare::baseName(first);
        SidecarFiles::Owner owner{first};
        for (const QString& f : std::as_const(unit.files))
            if (f != first) owner.raw = f;
        // A clip keeps off the "<base>.xmp" of a photo of its name.
        const auto isPhoto = [](const QString& f) {
            const FileKind k = FileMatchingService::kindOfFile(f);
            return k != FileKind::video && k != FileKind::other;
        };
        if (kind == FileKind::video) {
            const QStringList named = index.filesNamed(absoluteFolderOf(first), base);
            owner.baseTaken = std::any_of(named.cbegin(), named.cend(), isPhoto);
        }
        for (const QString& found : SidecarFiles::existing(owner)) {
            const QString sidecar = QDir::cleanPath(found);
            if (unit.sidecars.contains(sidecar) || unitOf.contains(sidecar)) continue;
            unit.sidecars << sidecar;
            unitOf.insert(sidecar, u);
            // Another file of that base name stays behind and keeps the "<base>" sidecar it shares
            // (a clip of that name has its own).
            if (TextCompare::baseName(sidecar) != base) continue;
            const QStringList others = index.filesNamed(absoluteFolderOf(sidecar), base);
            unit.sidecarStays = unit.sidecarStays || std::any_of(others.cbegin(), others.cend(), [&](const QString& other) {
                                    return !unit.files.contains(other) && !FileMatchingService::isVideoFile(other);
                                });
        }
    }
    return units;
}

QStringList filesOf(const QList<Unit>& units) {
    QStringList out;
    for (const Unit& u : units) out << u.all();
    return out;
}

QString problemOf(const Unit& unit, const Placed& placed) {
    const QString name = unit.files.isEmpty() ? QString() : QFileInfo(unit.files.first()).fileName();
    const QString why = placed.result == Placed::Result::inPlace ? QStringLiteral("이미 그 폴더에 있습니다")
                        : placed.error.isEmpty()                 ? QStringLiteral("옮기지 못했습니다")
                                                                 : placed.error;
    return name + QStringLiteral(" — ") + why;
}

Placed place(const Unit& unit, const QString& folder, Mode mode, Naming naming, const QSet<QString>& reserved) {
    Placed out;
    const QString dest = QDir::cleanPath(folder);
    const QStringList items = unit.all();
    if (items.isEmpty()) return out;
    // A photo copied into its own folder becomes a second photo under a free name; moved there,
    // it stays as it is.
    const bool ontoItself = std::all_of(items.cbegin(), items.cend(), [&](const QString& f) { return absoluteFolderOf(f) == dest; });
    if (ontoItself && mode == Mode::move) {
        out.result = Placed::Result::inPlace;
        return out;
    }
    if (!isRealDir(dest)) {
        out.error = QStringLiteral("대상 폴더가 없습니다");
        return out;
    }
    for (const QString& f : unit.files) {
        if (!exists(f)) {
            out.error = QStringLiteral("원본 파일이 없습니다");
            return out;
        }
    }

    const QString ownBase = TextCompare::baseName(unit.files.first());
    const auto targetsFor = [&](const QString& base) {
        QStringList targets;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString& f = items.at(i);
            const QString name = base.isEmpty()              ? QFileInfo(f).fileName()
                                 : i >= unit.files.size() ? SidecarFiles::renamed(QFileInfo(f).fileName(), ownBase, base)
                                                          : renamed(f, base);
            targets << dest + QLatin1Char('/') + name;
        }
        return targets;
    };
    const auto taken = [&](const QString& t) { return exists(t) || reserved.contains(t); };
    const auto anyTaken = [&](const QStringList& targets) { return std::any_of(targets.cbegin(), targets.cend(), taken); };
    // The first free "<base> (n)" / "<base>_n" for every file of the photo.
    const auto freeNames = [&](bool underscore) -> QStringList {
        const QString base = TextCompare::baseName(unit.files.first());
        const int limit = underscore ? 9999 : 999;
        for (int n = 1; n <= limit; ++n) {
            const QString candidate = underscore ? base + QStringLiteral("_%1").arg(n) : base + QStringLiteral(" (%1)").arg(n);
            const QStringList targets = targetsFor(candidate);
            if (!anyTaken(targets)) return targets;
        }
        return {};
    };

    QStringList targets = targetsFor(QString());
    const bool ownName =
        ontoItself || std::any_of(targets.cbegin(), targets.cend(), [&](const QString& t) { return reserved.contains(t); });
    if (ownName && naming != Naming::refuse) {
        // A name this job placed itself, or the photo's own, is never skipped or replaced: the
        // photo gets a free name.
        targets = freeNames(naming != Naming::numbered);
        if (targets.isEmpty()) {
            out.error = QStringLiteral("비어 있는 이름을 찾지 못했습니다");
            return out;
        }
    } else if (anyTaken(targets)) {
        switch (naming) {
        case Naming::refuse:
            // Named by the file that is in the way (often only the sidecar's name is taken).
            for (const QString& t : std::as_const(targets))
                if (taken(t)) {
                    out.error = QStringLiteral("대상 폴더에 %1 파일이 이미 있습니다").arg(QFileInfo(t).fileName());
                    break;
                }
            return out;
        case Naming::skip:
            out.result = Placed::Result::skipped;
            return out;
        case Naming::numbered:
        case Naming::underscored:
            targets = freeNames(naming == Naming::underscored);
            break;
        case Naming::replace:
            for (const QString& t : std::as_const(targets)) {
                if (!exists(t)) continue;
                const QString trashed = FileConflictResolver::Files::setAside(t);
                if (trashed.isEmpty()) {
                    putBack(out.setAside);
                    out.setAside.clear();
                    out.error = QStringLiteral("같은 이름의 파일을 휴지통으로 옮기지 못했습니다");
                    return out;
                }
                out.setAside << FileMove{t, trashed};
            }
            break;
        }
        if (targets.isEmpty()) {
            out.error = QStringLiteral("비어 있는 이름을 찾지 못했습니다");
            return out;
        }
    }

    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& from = items.at(i);
        const QString& to = targets.at(i);
        const bool sidecar = i >= unit.files.size();
        const bool copy = mode == Mode::copy || (sidecar && unit.sidecarStays);
        QString error;
        const bool ok = copy ? PhotoMove::copyFileNoReplace(from, to, &error) : PhotoMove::moveFileNoReplace(from, to, &error);
        if (!ok) {
            // Never half a photo: what was placed goes back, what was set aside returns.
            takeBack(out);
            putBack(out.setAside);
            out.files.clear();
            out.copied.clear();
            out.setAside.clear();
            out.error = error;
            AppLogger::log(LogCategory::info, QStringLiteral("Photo not placed: ") + QFileInfo(from).fileName() +
                                                  QStringLiteral(" → ") + error);
            return out;
        }
        out.files << FileMove{from, to};
        if (copy) out.copied.insert(to);
    }
    out.result = Placed::Result::placed;

    QList<FileMove> own = out.files.mid(0, unit.files.size());
    out.carries = MarksCarry::carriesFor(own);
    for (MarksCarry::Carry& c : out.carries) {
        c.moved = mode == Mode::move;
        if (unit.listed && c.fromBase == unit.listed->markBase) c.known = unit.listed->marks;
    }
    return out;
}

void takeBack(const Placed& placed) {
    for (auto it = placed.files.crbegin(); it != placed.files.crend(); ++it) {
        if (!exists(it->destURL)) continue;
        bool ok = false;
        if (placed.copied.contains(it->destURL) && exists(it->sourceURL)) {
            ok = QFile::remove(it->destURL);
        } else if (!placed.copied.contains(it->destURL) && !exists(it->sourceURL)) {
            ok = PhotoMove::moveFileNoReplace(it->destURL, it->sourceURL);
        } else {
            // A copy whose original is gone, or a moved file whose old place is taken: it may be
            // the only one left, so it goes to the Trash rather than away.
            ok = !FileConflictResolver::Files::setAside(it->destURL).isEmpty();
        }
        if (!ok) AppLogger::log(LogCategory::file, QStringLiteral("Could not take back ") + it->destURL);
    }
}

void carryMarks(const QList<Placed>& placed, UserDefaults& defaults) {
    QList<MarksCarry::Carry> carries;
    for (const Placed& p : placed)
        if (p.ok()) carries << p.carries;
    MarksCarry::carry(carries, defaults);
}

}  // namespace PhotoTransfer
