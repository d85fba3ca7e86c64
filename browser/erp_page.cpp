#include "erp_page.h"

#include <QFileInfo>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "prompts.h"

TErpPage::TErpPage(QWebEngineProfile* profile, TPrompts* prompts, TPopupRequest onPopup, QObject* parent)
    : QWebEnginePage(profile, parent), FPrompts(prompts), FOnPopup(std::move(onPopup))
{
    // A file or link dropped on the window must not take the site away.
    settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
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
