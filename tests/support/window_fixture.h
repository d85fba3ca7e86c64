#pragma once

#include <QTemporaryDir>
#include <QtTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

#include "browser_form.h"
#include "download_form.h"
#include "erp_view.h"
#include "fake_prompts.h"
#include "test_server.h"

inline const QString kTestMac = QStringLiteral("02-00-00-00-00-01");

// A main window pointed at a test server, with answered prompts and its own progress window.
struct TWindowFixture {
    QTemporaryDir Cache;                                 // the site's cache of this test alone
    TFakePrompts Prompts;
    TFrmDownLoad Progress;
    std::unique_ptr<TFrmBrowser> Window;

    TBrowserSetup Setup(const QString& siteUrl)
    {
        TBrowserSetup setup;
        setup.SiteUrl = siteUrl;
        setup.Prompts = &Prompts;
        setup.FrmDownLoad = &Progress;
        setup.MacSource = [] { return kTestMac.toStdString(); };
        setup.CacheFolder = Cache.path();
        return setup;
    }

    TFrmBrowser& Open(const TBrowserSetup& setup)
    {
        Window = std::make_unique<TFrmBrowser>(setup);
        Window->show();
        return *Window;
    }

    // Opens the window on the server's site, the sign-in answered 302, and waits for the page.
    TFrmBrowser& OpenSite(TTestServer& server, const QByteArray& startPage)
    {
        server.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) {
            TTestServer::Respond(s, 302, {}, {{"Location", "/"}});
        });
        server.Page("/", startPage);
        auto& window = Open(Setup(server.Url()));
        QSignalSpy loaded(window.Chromium1, &QWebEngineView::loadFinished);
        if (!loaded.wait(20000))
            QTest::qFail("the start page did not load", __FILE__, __LINE__);  // the test fails, whatever it checks next
        return window;
    }
};
