#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QDialog;
class QWidget;

// One place that turns raised flags into window-modal sheets and alerts. Entries keep their chain
// order; when several flags are up, the earliest entry opens first and the next follows once it
// closes. Closing a sheet writes its flag back to false.
class SheetRegistry : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QDialog*(QWidget* parent)>;

    struct Entry {
        QString key;                       // the flag's name, e.g. "showExportSheet"
        QString title;                     // shown by the stand-in sheet
        std::function<bool()> isRaised;
        std::function<void()> lower;
        Factory make;                      // empty: the stand-in "준비 중" sheet
    };

    explicit SheetRegistry(QWidget* host, QObject* parent = nullptr);

    void add(Entry entry);
    // A subsystem's own sheet for a key registered earlier.
    void setFactory(const QString& key, Factory make);
    bool containsForTesting(const QString& key) const;
    QStringList keysForTesting() const;

    // Opens the first raised entry when nothing is open; closes the open one when its flag dropped.
    void sync();

    QDialog* currentDialog() const { return current_; }
    QString currentKey() const { return currentKey_; }

    // The stand-in for sheets whose area is not built yet.
    static QDialog* makePlaceholder(const QString& title, QWidget* parent);
    // Opens that stand-in over `parent`'s window for a command whose area is missing.
    static QDialog* showPlaceholder(const QString& title, QWidget* parent);

signals:
    void opened(const QString& key);
    void closed(const QString& key);

private:
    void open(int index);

    QWidget* host_;
    QList<Entry> entries_;
    QPointer<QDialog> current_;
    QString currentKey_;
    bool syncing_ = false;
};
