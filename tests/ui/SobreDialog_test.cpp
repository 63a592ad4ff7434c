// The About box: its texts, and a click on the maker's address opening the About box's
// own web address.
#include "WidgetsTestApp.h"
#include "app/ui/SobreDialog.h"
#include "base/VersionInfo.h"

#include <QLabel>
#include <QPushButton>

using namespace qp;

namespace {

TEST(SobreDialogTest, TextsAndTheLink)
{
    QStringList opened;
    // The dialog takes the maker's text, the address it shows and the address it opens. The
    // function records the opened address, so no browser is started.
    ui::SobreDialog about("Desenvolvido por Exemplo Sistemas Ltda.", "https://fabricante.example/",
                          "https://fabricante.example/sobre?a=1&b=2", [&](const QString &url) { opened << url; });
    EXPECT_EQ(about.windowTitle(), "Sobre");
    const auto text = [&](const char *name) {
        auto *label = about.findChild<QLabel *>(QLatin1String(name));
        EXPECT_NE(label, nullptr) << name;
        // A missing label is reported above and then compared as empty text, without a crash.
        return label ? label->text() : QString();
    };
    EXPECT_EQ(text("lblProduto"), "QuorPelmora");
    EXPECT_EQ(text("lblVersao"), "Versão " + qp::FileVersionString());
    // With an empty version the comparison above would pass all the same.
    EXPECT_FALSE(qp::FileVersionString().isEmpty());
    EXPECT_EQ(text("lblAviso"), "Desenvolvido por Exemplo Sistemas Ltda.");
    EXPECT_EQ(text("lblDescricao"), "Integrador dos Sistemas Quorvane/Pelmora");
    EXPECT_FALSE(about.findChild<QLabel *>("imgIcone")->pixmap().isNull());

    auto *site = about.findChild<QLabel *>("lblSite");
    ASSERT_NE(site, nullptr);
    EXPECT_TRUE(site->text().contains(">https://fabricante.example/<"));
    EXPECT_EQ(site->toolTip(), "Ir para o site do fabricante");
    EXPECT_EQ(site->cursor().shape(), Qt::PointingHandCursor);
    // The signal carries "#", so the address recorded must come from the dialog's third argument
    // and not from the link, with its "&" unchanged.
    emit site->linkActivated("#");
    EXPECT_EQ(opened, QStringList({"https://fabricante.example/sobre?a=1&b=2"}));

    auto *ok = about.findChild<QPushButton *>("btnOK");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(ok->toolTip(), "Fechar janela");
    EXPECT_TRUE(ok->isDefault());
    // Shown first, so that being invisible afterwards proves the button closed it.
    about.show();
    ok->click();
    EXPECT_FALSE(about.isVisible());
}

} // namespace
