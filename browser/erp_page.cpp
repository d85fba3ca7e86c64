#include "erp_page.h"

#include <QFileInfo>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "prompts.h"
#include "site_trust.h"

TErpPage::TErpPage(QWebEngineProfile* profile, TPrompts* prompts, TSiteTrust* trust, TPopupRequest onPopup, QObject* parent)
    : QWebEnginePage(profile, parent), FPrompts(prompts), FTrust(trust), FOnPopup(std::move(onPopup))
{
    // A file or link dropped on the window must not take the site away.
    settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // Only a click or a key may open a window, as browsers do: no window opened by a timer.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    connect(this, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
        QString problem;
        if (FTrust && AcceptCertificate(error, *FTrust, &problem)) {
            error.acceptCertificate();
            return;
        }
        error.rejectCertificate();
        emit CertificateRefused(problem);
    });
}

QWebEnginePage* TErpPage::createWindow(WebWindowType)
{
    return FOnPopup ? FOnPopup() : nullptr;
}

QWidget* TErpPage::Window() const
{
    QWebEngineView* view = QWebEngineView::forPage(this);
    return view ? view->window() : nullptr;
}

QStringList TErpPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList&)
{
    switch (mode) {
    case FileSelectOpen:
        return FPrompts->AskUploadPaths(Window(), TPrompts::TUpload::OneFile);
    case FileSelectOpenMultiple:
        return FPrompts->AskUploadPaths(Window(), TPrompts::TUpload::Files);
    case FileSelectUploadFolder:
        return FPrompts->AskUploadPaths(Window(), TPrompts::TUpload::Folder);
    case FileSelectSave:
        break;
    }
    // A page that saves through a file handle: the same choice as for a download.
    const QString path = FPrompts->AskSaveFileName(Window(), QFileInfo(oldFiles.value(0)).fileName());
    return path.isEmpty() ? QStringList() : QStringList{path};
}
