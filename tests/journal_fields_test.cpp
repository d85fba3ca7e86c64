#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "event_log.h"
#include "fake_prompts.h"
#include "printing.h"
#include "serial_lines.h"
#include "window_fixture.h"

namespace {
struct TLine {
    TEvent Event;
    QString Text;
    QMap<QString, QString> Fields;
};
} // namespace

// The journal by field: each kind of line has its MESSAGE_ID, explained in the package's catalog,
// and names what it is about in fields beside its sentence.
class JournalFieldsTest : public QObject {
    Q_OBJECT

    QList<TLine> FLines;
    int FListener = 0;

    // The first line of `event` whose sentence holds `part`, or none.
    std::optional<TLine> LineOf(TEvent event, const QString& part) const
    {
        for (const TLine& line : FLines)
            if (line.Event == event && line.Text.contains(part))
                return line;
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        FListener = AddEventListener([this](TEventLevel, TEvent event, const QString& text, const QList<TEventField>& fields) {
            TLine line{event, text, {}};
            for (const TEventField& field : fields)
                line.Fields.insert(QString::fromLatin1(field.Name), field.Value);
            FLines.append(line);
        });
    }
    void cleanupTestCase() { RemoveEventListener(FListener); }
    void init() { FLines.clear(); }

    // Every kind the code writes has its entry in the catalog, and the catalog no other.
    void catalogExplainsEveryKind()
    {
        QFile catalog(QStringLiteral(SOURCE_DIR "/packaging/quorvel-erp.catalog"));
        QVERIFY(catalog.open(QIODevice::ReadOnly));
        QStringList listed;
        for (const QString& line : QString::fromUtf8(catalog.readAll()).split(u'\n'))
            if (line.startsWith(QStringLiteral("-- ")))
                listed.append(line.mid(3).trimmed());
        QStringList used;
        for (const TEvent event : EventKinds()) {
            const QString id = QString::fromLatin1(EventMessageId(event));
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch(), qPrintable(id));
            used.append(id);
        }
        QCOMPARE(QSet<QString>(used.begin(), used.end()).size(), used.size());
        listed.sort();
        used.sort();
        QCOMPARE(listed, used);
    }

    // Lines as real parts of the client write them: their kind and the fields they carry.
    void linesCarryTheirFields()
    {
        // A scanner's port that is not there.
        {
            TSerialLines port(QStringLiteral("/dev/quorvel-no-such-port"), QStringLiteral("scanner port"), TEvent::Scanner, TSerialFraming(),
                              QIODevice::ReadOnly);
            const auto line = LineOf(TEvent::Scanner, QStringLiteral("not open"));
            QVERIFY(line);
            QCOMPARE(line->Fields.value("QUORVEL_PORT"), QStringLiteral("/dev/quorvel-no-such-port"));
            QCOMPARE(line->Fields.value("QUORVEL_STATE"), QStringLiteral("missing"));
        }
        // A print its queue refused: here no print server answers at all.
        {
            qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
            TFakePrompts prompts;
            TPrinting printing(&prompts, {{QStringLiteral("/labels"), QStringLiteral("Labels")}}, nullptr);
            bool ended = false;
            printing.PrintRaw(QStringLiteral("http://erp.example.com/labels/1"), QStringLiteral("label"), "^XA^XZ",
                              [&ended](const QString&) { ended = true; });
            QTRY_VERIFY_WITH_TIMEOUT(ended, 15000);
            const auto line = LineOf(TEvent::Print, QStringLiteral("print failed"));
            QVERIFY(line);
            QCOMPARE(line->Fields.value("QUORVEL_QUEUE"), QStringLiteral("Labels"));
            QCOMPARE(line->Fields.value("QUORVEL_RESULT"), QStringLiteral("refused"));
            QVERIFY(!line->Fields.value("QUORVEL_REASON").isEmpty());
        }
        // The sign-in, and the site's page that could not be reached after it.
        {
            TTestServer server;
            server.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Respond(s, 302, {}, {{"Location", "/"}}); });
            server.Route("/", [](QTcpSocket* s, const TRecordedRequest&) { s->abort(); });
            TWindowFixture f;
            f.Open(f.Setup(server.Url()));
            QTRY_VERIFY_WITH_TIMEOUT(LineOf(TEvent::SiteUnreachable, QStringLiteral("site not reachable")), 20000);
            const auto signIn = LineOf(TEvent::SignIn, QStringLiteral("sign-in answered"));
            QVERIFY(signIn);
            QCOMPARE(signIn->Fields.value("QUORVEL_RESULT"), QStringLiteral("answered"));
            QCOMPARE(signIn->Fields.value("QUORVEL_STATUS"), QStringLiteral("302"));
            QCOMPARE(signIn->Fields.value("QUORVEL_MAC"), kTestMac);
            QCOMPARE(signIn->Fields.value("QUORVEL_SESSION"), f.Window->SessionNumber());
            const auto unreachable = LineOf(TEvent::SiteUnreachable, QStringLiteral("site not reachable"));
            QCOMPARE(unreachable->Fields.value("QUORVEL_URL"), server.Url());
            QVERIFY(!unreachable->Fields.value("QUORVEL_REASON").isEmpty());
        }
        // A sign-in nobody answers: its cause.
        {
            TWindowFixture f;
            f.Open(f.Setup(QStringLiteral("http://127.0.0.1:%1/").arg(FreePort())));
            QTRY_VERIFY_WITH_TIMEOUT(LineOf(TEvent::SignIn, QStringLiteral("sign-in failed")), 20000);
            const auto signIn = LineOf(TEvent::SignIn, QStringLiteral("sign-in failed"));
            QCOMPARE(signIn->Fields.value("QUORVEL_RESULT"), QStringLiteral("failed"));
            QCOMPARE(signIn->Fields.value("QUORVEL_CAUSE"), QStringLiteral("refused"));
            QCOMPARE(signIn->Fields.value("QUORVEL_STATUS"), QStringLiteral("0"));
        }
    }
};

QTEST_MAIN(JournalFieldsTest)
#include "journal_fields_test.moc"
