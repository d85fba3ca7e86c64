#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include "sign_in.h"
#include "test_proxy.h"
#include "test_server.h"

namespace {

// A name that this machine cannot resolve: only the proxy knows it.
const QByteArray kProxyOnlyName = "erp.proxy-only.test";

struct TRun {
    QTemporaryDir Folder;                                // settings, home, runtime folder
    QProcess Client;

    // Starts the client as shipped with this site and these settings and environment.
    void Start(const QString& siteUrl, const QByteArray& settings, const QHash<QString, QString>& environment)
    {
        QDir(Folder.path()).mkpath("etc/client.conf.d");
        QDir(Folder.path()).mkpath("runtime");
        QFile::setPermissions(Folder.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile conf(Folder.filePath("etc/client.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write("SiteUrl=" + siteUrl.toUtf8() + "\n" + settings);
        conf.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "all_proxy", "ALL_PROXY"})
            env.remove(name);
        env.insert("HOME", Folder.path());
        env.remove("XDG_CACHE_HOME");
        env.insert("XDG_RUNTIME_DIR", Folder.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            env.insert(it.key(), it.value());
        Client.setProcessEnvironment(env);
        Client.start(PROBE_PATH, {"--settings=" + Folder.filePath("etc")});
    }

    ~TRun()
    {
        Client.terminate();
        Client.waitForFinished(10000);
    }
};

// The site: the sign-in answered 302 to the start page, which loads.
void Serve(TTestServer& site)
{
    site.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) {
        TTestServer::Respond(s, 302, {}, {{"Location", "/"}});
    });
    site.Page("/", "<html><body>ERP</body></html>");
}

const TRecordedRequest* EntryPage(const TTestServer& site)
{
    for (const TRecordedRequest& request : site.Requests)
        if (request.Path == "/" && request.Target.contains("sjnumber="))
            return &request;
    return nullptr;
}

} // namespace

// The way out behind a company's proxy: the sign-in goes the way the view goes.
class ProxyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signInGoesTheViewsWay_data()
    {
        QTest::addColumn<bool>("proxyOnlyName");             // the site's name only the proxy resolves
        QTest::addColumn<QByteArray>("settings");            // $P for the proxy's address
        QTest::addColumn<QStringList>("environment");        // NAME=VALUE, $P for the proxy's address
        QTest::addColumn<bool>("throughProxy");

        QTest::newRow("the session's http_proxy") << true << QByteArray() << QStringList{"http_proxy=$P"} << true;
        QTest::newRow("the administrator's proxy") << true << QByteArray("Proxy=$P\n") << QStringList{} << true;
        QTest::newRow("no_proxy names the site") << false << QByteArray()
                                                 << QStringList{"http_proxy=$P", "no_proxy=127.0.0.1"} << false;
        QTest::newRow("the administrator's direct") << false << QByteArray("Proxy=direct\n") << QStringList{"http_proxy=$P"}
                                                    << false;
    }

    void signInGoesTheViewsWay()
    {
        QFETCH(bool, proxyOnlyName);
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, environment);
        QFETCH(bool, throughProxy);

        TTestServer site;
        Serve(site);
        TTestProxy proxy;
        proxy.Resolve(kProxyOnlyName);
        const QString siteUrl = QStringLiteral("http://%1:%2/")
                                    .arg(proxyOnlyName ? QString::fromLatin1(kProxyOnlyName) : QStringLiteral("127.0.0.1"))
                                    .arg(site.Port());
        QHash<QString, QString> env;
        for (const QString& pair : environment)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1).replace("$P", proxy.Url()));
        TRun run;
        run.Start(siteUrl, settings.replace("$P", proxy.Url().toUtf8()), env);
        QTRY_VERIFY_WITH_TIMEOUT(EntryPage(site), 60000);

        // One sign-in reached the site, and the entry page has its session number.
        QCOMPARE(site.CountOf("/login_mac"), 1);
        const TRecordedRequest* signIn = nullptr;
        for (const TRecordedRequest& request : site.Requests)
            if (request.Path == "/login_mac")
                signIn = &request;
        const QString session = QUrlQuery(QString::fromLatin1(signIn->Target.mid(signIn->Target.indexOf('?') + 1))).queryItemValue("sjnumber");
        QVERIFY(EntryPage(site)->Target.endsWith("sjnumber=" + session.toLatin1()));
        const QUrl signInUrl(siteUrl + QString::fromLatin1(signIn->Target.mid(1)));

        if (throughProxy) {
            // Both went through the proxy: the sign-in as one proxied GET with exactly its own headers.
            QCOMPARE(proxy.CountOf("/login_mac"), 1);
            QByteArray sent;
            for (const QByteArray& head : proxy.Requests)
                if (head.contains("/login_mac?"))
                    sent = head;
            QCOMPARE(sent, MakeSignInRequest(signInUrl, true));
            bool entryThroughProxy = false;
            for (const QByteArray& head : proxy.Requests)
                entryThroughProxy = entryThroughProxy || head.startsWith("GET " + siteUrl.toLatin1() + "?sjnumber=" + session.toLatin1());
            QVERIFY(entryThroughProxy);
        } else {
            QCOMPARE(proxy.Requests.size(), 0);
            QCOMPARE(signIn->Raw, MakeSignInRequest(signInUrl));
        }
    }

    // The site is down behind a working proxy, which answers 502; back 5 s later, it gets the
    // sign-in once, before the entry page.
    void siteBackBehindTheProxy()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        TTestProxy proxy;
        proxy.Resolve(kProxyOnlyName);
        const QString siteUrl = QStringLiteral("http://%1:%2/").arg(QString::fromLatin1(kProxyOnlyName)).arg(port);
        TRun run;
        run.Start(siteUrl, "Proxy=" + proxy.Url().toUtf8() + "\n", {});
        QTRY_VERIFY_WITH_TIMEOUT(proxy.CountOf("/login_mac") >= 1, 30000);
        QTest::qWait(5000);
        TTestServer site(port);
        Serve(site);
        QTRY_VERIFY_WITH_TIMEOUT(EntryPage(site), 60000);
        QCOMPARE(site.CountOf("/login_mac"), 1);
        QCOMPARE(site.Requests.first().Path, QByteArray("/login_mac"));
        QVERIFY(proxy.CountOf("/login_mac") >= 2);  // sent again while the proxy could not reach the site
    }
};

QTEST_GUILESS_MAIN(ProxyTest)
#include "proxy_test.moc"
