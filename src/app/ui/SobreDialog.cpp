/*
 * Builds a small modal About box with an icon, the product name, the running version, a notice, a
 * link and an OK button. The constructor creates the widgets first and then arranges them in
 * nested layouts. A click on the link reaches lblSiteClick, which hands the stored address to the
 * callback given at construction, so the dialog opens no page itself.
 */
#include "app/ui/SobreDialog.h"

#include "app/ui/Icons.h"
#include "base/VersionInfo.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qp::ui {

namespace {

// Plain text is forced because QLabel would otherwise guess the format and could read a notice
// containing tags as rich text.
QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

// CustomizeWindowHint turns off the default title bar hints, so the title and the close button
// have to be requested one by one.
SobreDialog::SobreDialog(const QString &notice, const QString &makerWebAddress, const QString &aboutWebAddress, UrlOpener openUrl,
                         QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_aboutWebAddress(aboutWebAddress),
      m_openUrl(std::move(openUrl))
{
    setObjectName(QStringLiteral("frmSobre"));
    setWindowTitle(QStringLiteral("Sobre"));
    setModal(true);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("imgIcone"));
    icon->setPixmap(ProgramIcon().pixmap(64, 64));

    QLabel *product = label(QStringLiteral("lblProduto"), QStringLiteral("QuorPelmora"), this);
    QFont big = product->font();
    big.setBold(true);
    // Scales from the inherited font, so 10 pt becomes 16 pt.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    product->setFont(big);
    // The running build's own version, not a fixed text.
    QLabel *version = label(QStringLiteral("lblVersao"), QStringLiteral("Versão ") + qp::FileVersionString(), this);
    QLabel *noticeLabel = label(QStringLiteral("lblAviso"), notice, this);
    noticeLabel->setWordWrap(true);
    noticeLabel->setMinimumWidth(320);

    auto *site = new QLabel(this);
    site->setObjectName(QStringLiteral("lblSite"));
    site->setTextFormat(Qt::RichText);
    // The "#" only makes the text clickable; the real target is m_aboutWebAddress. Escaping keeps
    // an "&" or "<" in the shown address literal in this rich text label.
    site->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(makerWebAddress.toHtmlEscaped()));
    site->setToolTip(QStringLiteral("Ir para o site do fabricante"));
    site->setCursor(Qt::PointingHandCursor);
    site->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(site, &QLabel::linkActivated, this, &SobreDialog::lblSiteClick);

    QLabel *line = label(QStringLiteral("lblDescricao"), QStringLiteral("Integrador dos Sistemas Quorvane/Pelmora"), this);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setToolTip(QStringLiteral("Fechar janela"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *texts = new QVBoxLayout;
    texts->addWidget(product);
    texts->addWidget(version);
    texts->addSpacing(8);
    texts->addWidget(noticeLabel);
    texts->addWidget(site);
    texts->addSpacing(8);
    texts->addWidget(line);
    auto *top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so a longer notice makes it taller and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void SobreDialog::lblSiteClick()
{
    // Calling an empty std::function throws, so without a callback or an address the click does
    // nothing.
    if (!m_aboutWebAddress.isEmpty() && m_openUrl)
        m_openUrl(m_aboutWebAddress);
}

} // namespace qp::ui
