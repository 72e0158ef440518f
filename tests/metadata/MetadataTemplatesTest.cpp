#include "metadata/MetadataTemplates.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

MetadataTemplate t(const QString& name, const QString& creator = QStringLiteral("Kim")) {
    return MetadataTemplate{name, creator, QStringLiteral("© Kim"), QStringLiteral("terms"), QStringLiteral("i"),
                            QStringLiteral("Seoul"), QStringLiteral("KR")};
}

TEST(MetadataTemplates, DecodeAcceptsOnlyCompleteObjects) {
    const QByteArray full =
        R"([{"name":"A","creator":"c","copyright":"r","usageTerms":"u","instructions":"i","city":"s","country":"k","extra":1}])";
    const auto list = MetadataTemplates::decode(full);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->first().name, QStringLiteral("A"));
    EXPECT_EQ(list->first().country, QStringLiteral("k"));

    for (const QByteArray bad : {QByteArray(R"([{"name":"A","creator":"c","copyright":"r","usageTerms":"u","instructions":"i","country":"k"}])"),
                                 QByteArray(R"([{"name":1,"creator":"c","copyright":"r","usageTerms":"u","instructions":"i","city":"s","country":"k"}])"),
                                 QByteArray("not json"), QByteArray(R"({"name":"A"})"), QByteArray("[1]")}) {
        SCOPED_TRACE(bad.constData());
        EXPECT_FALSE(MetadataTemplates::decode(bad));
    }
    EXPECT_EQ(MetadataTemplates::decode("[]")->size(), 0);
    const QList<MetadataTemplate> round{t("가"), t("B")};
    EXPECT_EQ(MetadataTemplates::decode(MetadataTemplates::encode(round)), round);
}

TEST(MetadataTemplates, SavingReplacesByExactNameAndMovesToTheEnd) {
    QList<MetadataTemplate> list{t("A"), t("B")};
    list = MetadataTemplates::saving(list, t("A", "Lee"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].name, QStringLiteral("B"));
    EXPECT_EQ(list[1].creator, QStringLiteral("Lee"));
    list = MetadataTemplates::saving(list, t("a"));    // case counts
    list = MetadataTemplates::saving(list, t("A "));   // so do spaces
    EXPECT_EQ(list.size(), 4);
    // Canonically equivalent forms name one template: "é" composed and decomposed.
    list = MetadataTemplates::saving({t(QString::fromUtf8("caf\u00e9"))}, t(QString::fromUtf8("cafe\u0301")));
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(MetadataTemplates::removing({t("A"), t("B"), t("A")}, "A"), QList<MetadataTemplate>{t("B")});
}

TEST(MetadataTemplates, AnUnreadableStoredValueIsKeptAsideBeforeItIsReplaced) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
    EXPECT_TRUE(MetadataTemplates::load(defaults).isEmpty());

    defaults.setData(MetadataTemplates::defaultsKey, QByteArray("[{\"name\":\"old\"}]"));
    EXPECT_TRUE(MetadataTemplates::load(defaults).isEmpty());
    MetadataTemplates::store(defaults, {t("new")});
    EXPECT_EQ(defaults.data(MetadataTemplates::unreadableKey), QByteArray("[{\"name\":\"old\"}]"));
    EXPECT_EQ(MetadataTemplates::load(defaults), QList<MetadataTemplate>{t("new")});

    // A readable value is simply replaced; what was set aside stays.
    MetadataTemplates::store(defaults, {});
    EXPECT_TRUE(MetadataTemplates::load(defaults).isEmpty());
    EXPECT_EQ(defaults.data(MetadataTemplates::unreadableKey), QByteArray("[{\"name\":\"old\"}]"));

    // A value of another type counts as unreadable too.
    defaults.setString(MetadataTemplates::defaultsKey, QStringLiteral("text"));
    MetadataTemplates::store(defaults, {t("x")});
    EXPECT_EQ(defaults.string(MetadataTemplates::unreadableKey), QStringLiteral("text"));
}

}  // namespace
