#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class UserDefaults;

// A named set of the rights, instruction and place values a photographer types again and again.
// Names are unique within the list: saving replaces a template of the same name.
struct MetadataTemplate {
    QString name;
    QString creator;
    QString copyright;
    QString usageTerms;
    QString instructions;
    QString city;
    QString country;

    friend bool operator==(const MetadataTemplate&, const MetadataTemplate&) = default;
};

// The template list kept in the user default "metadataTemplates" (Data: a UTF-8 JSON array of
// objects with the seven string members "name", "creator", "copyright", "usageTerms",
// "instructions", "city", "country"). Main thread.
namespace MetadataTemplates {

inline constexpr const char* defaultsKey = "metadataTemplates";
// Where a stored value that cannot be read is kept before the list is stored again.
inline constexpr const char* unreadableKey = "metadataTemplates.unreadable";

QByteArray encode(const QList<MetadataTemplate>& templates);
// Nothing unless the bytes are a JSON array of objects that each have all seven members as
// strings (further members are ignored).
std::optional<QList<MetadataTemplate>> decode(const QByteArray& bytes);

// The stored list; empty when there is none or it cannot be read.
QList<MetadataTemplate> load(UserDefaults& defaults);
// Stores the whole list. A stored value that cannot be read is first kept under unreadableKey
// (and logged), so a save or delete never destroys templates another version wrote.
void store(UserDefaults& defaults, const QList<MetadataTemplate>& templates);

// Names are compared as typed (case and spaces count), canonically equivalent forms as equal.
bool sameName(const QString& a, const QString& b);
// The list with every template of `name` removed.
QList<MetadataTemplate> removing(const QList<MetadataTemplate>& templates, const QString& name);
// The list with templates of the same name removed and `t` appended at the end.
QList<MetadataTemplate> saving(const QList<MetadataTemplate>& templates, const MetadataTemplate& t);

}  // namespace MetadataTemplates
