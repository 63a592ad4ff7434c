#pragma once

#include <QDialog>
#include <functional>

class QLabel;

namespace qp::ui {

// TfrmSobre: the About box of the tray menu.
class SobreDialog : public QDialog {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QString &)>;

    // `makerWebAddress` is the link's text, `aboutWebAddress` where a click on it leads
    // (through `openUrl`); `notice` is the installation's notice naming the maker.
    SobreDialog(const QString &notice, const QString &makerWebAddress, const QString &aboutWebAddress, UrlOpener openUrl,
                QWidget *parent = nullptr);

    void lblSiteClick();

private:
    QString m_aboutWebAddress;
    UrlOpener m_openUrl;
};

} // namespace qp::ui
