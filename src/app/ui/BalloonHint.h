#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QTimer;

namespace qp::ui {

// A balloon hint next to a control: bold caption, text and an icon, gone after a few
// seconds or at the next click or key press. Only one shows at a time.
class BalloonHint : public QFrame {
    Q_OBJECT
public:
    enum Icon { Information, Warning, Error };

    // Hides any balloon that is showing, then shows one under `control`.
    static BalloonHint *Show(QWidget *control, const QString &caption, const QString &text, Icon icon);
    // The balloon showing now, if any.
    static BalloonHint *Current();

    QString caption() const;
    QString text() const;
    QWidget *control() const { return m_control; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BalloonHint(QWidget *control, const QString &caption, const QString &text, Icon icon);

    QPointer<QWidget> m_control;
    QLabel *m_caption = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace qp::ui
