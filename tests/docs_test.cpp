#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "settings.h"

namespace {

QString SourcePath(const QString& relative)
{
    return QDir(QStringLiteral(SOURCE_DIR)).filePath(relative);
}

QString Read(const QString& relative)
{
    QFile file(SourcePath(relative));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The documents a reader moves between.
const QStringList kDocuments{QStringLiteral("README.md"), QStringLiteral("docs/administrators.md"),
                             QStringLiteral("docs/developers.md")};

// A heading's anchor as the forges make it: lower case, punctuation dropped, spaces as '-'.
QString Anchor(const QString& heading)
{
    QString anchor;
    for (const QChar c : heading.toLower()) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_')
            anchor += c;
        else if (c == u' ')
            anchor += u'-';
    }
    return anchor;
}

// The text outside fenced code blocks.
QStringList ProseLines(const QString& text)
{
    QStringList prose;
    bool fenced = false;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(QStringLiteral("```")))
            fenced = !fenced;
        else if (!fenced)
            prose << line;
    }
    return prose;
}

QSet<QString> Anchors(const QString& text)
{
    QSet<QString> anchors;
    for (const QString& line : ProseLines(text))
        if (line.startsWith(u'#'))
            anchors.insert(Anchor(line.section(u' ', 1)));
    return anchors;
}

// The keys a document names, by the form it names them in.
QSet<QString> Named(const QString& text, const QString& pattern)
{
    QSet<QString> keys;
    const QRegularExpression form(pattern, QRegularExpression::MultilineOption);
    for (auto match = form.globalMatch(text); match.hasNext();)
        keys.insert(match.next().captured(1));
    return keys;
}

} // namespace

// The administrator's documents agree with the client: every setting the client knows is in the
// guide's table, the man page and client.conf, and none of them names one it does not know; and
// every link between the documents leads somewhere.
class DocsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settingsEverywhere_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("pattern");            // captures a key the document names
        QTest::newRow("the guide's table") << "docs/administrators.md" << "^\\| `([A-Za-z]+)` \\|";
        // The man page's FILES section lists each setting as a bold word of its own.
        QTest::newRow("the man page") << "packaging/quorvel-erp.1" << "^\\.B ([A-Z][a-z]+[A-Za-z]*)$";
        QTest::newRow("client.conf") << "packaging/client.conf" << "^#?([A-Z][A-Za-z]+)=";
    }
    void settingsEverywhere()
    {
        QFETCH(QString, document);
        QFETCH(QString, pattern);
        QString text = Read(document);
        QVERIFY2(!text.isEmpty(), qPrintable(document + QStringLiteral(" cannot be read")));
        if (document.endsWith(QStringLiteral(".1")))
            text = text.section(QStringLiteral("\n.SH FILES"), 1).section(QStringLiteral("\n.SH "), 0, 0);
        const QSet<QString> named = Named(text, pattern);
        QStringList missing, unknown;
        for (const QString& key : SettingKeys())
            if (!named.contains(key))
                missing << key;
        for (const QString& key : named)
            if (!SettingKeys().contains(key))
                unknown << key;
        unknown.sort();
        QCOMPARE(missing.join(QStringLiteral(", ")), QString());
        QCOMPARE(unknown.join(QStringLiteral(", ")), QString());
    }

    void linksLeadSomewhere()
    {
        static const QRegularExpression link(QStringLiteral("\\]\\(([^)\\s]+)\\)"));
        QStringList broken;
        for (const QString& document : kDocuments) {
            const QString text = Read(document);
            QVERIFY2(!text.isEmpty(), qPrintable(document + QStringLiteral(" cannot be read")));
            const QString folder = QFileInfo(document).path();
            for (const QString& line : ProseLines(text)) {
                for (auto match = link.globalMatch(line); match.hasNext();) {
                    const QString target = match.next().captured(1);
                    if (target.startsWith(QStringLiteral("http://")) || target.startsWith(QStringLiteral("https://")))
                        continue;
                    const QString file = target.section(u'#', 0, 0);
                    const QString anchor = target.section(u'#', 1);
                    const QString path = file.isEmpty() ? document : QDir::cleanPath(folder + u'/' + file);
                    if (!QFileInfo::exists(SourcePath(path)))
                        broken << QStringLiteral("%1: %2 (no such file)").arg(document, target);
                    else if (!anchor.isEmpty() && !Anchors(Read(path)).contains(anchor))
                        broken << QStringLiteral("%1: %2 (no such heading)").arg(document, target);
                }
            }
        }
        QCOMPARE(broken.join(QStringLiteral("; ")), QString());
    }
};

QTEST_GUILESS_MAIN(DocsTest)
#include "docs_test.moc"
